/*
 * Checks how catalog XML becomes entries that are found by level and code, from the parser's rules
 * up to the rendered message. One group of tests reads the built-in catalog through Shipped(),
 * which loads and parses it once and shares the result, and compares it with the table and with
 * literals. The other group feeds small documents made by Catalog() and Message() into a fresh
 * Scheme, so that duplicates, missing attributes and broken texts cannot disturb each other.
 * Entries hold their text as pieces, which TextOf() joins again for comparison.
 */
#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Files/Resources.h"
#include "foundation/Syslog/MessageCodes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Piece = CMsgDiagElem::Piece;
using Scheme = CSyslog::CSyslogScheme;

// Plain integers, because Entries() takes the bare level while Find() wants it shifted into an id
// by Id().
constexpr uint32_t ErrorLevel = 1, InfoLevel = 2, WarningLevel = 3, DebugLevel = 4;

// Builds the key that Find() takes: the level in the top byte and the code in the lower 24 bits,
// so Id(2, 146) is 0x02000092. A code of 1 << 24 or more would spill into the level.
uint32_t Id(uint32_t level, uint32_t code)
{
    return level << 24 | code;
}

// A catalog document with the given group content.
std::string Catalog(const std::string& groups)
{
    // The groups go in as they are, so a caller must pass complete elements; a mismatched tag
    // would make Parse() fail for the whole document.
    return "<?xml version=\"1.0\"?>\n<Diagnostics Version=\"2.0\">\n" + groups + "</Diagnostics>\n";
}

// One Message element. The attributes are inserted unescaped and unchecked, which lets a test
// leave out Desc, repeat a Code or vary the case of a name.
std::string Message(const std::string& attributes)
{
    return "\t\t<Message " + attributes + "/>\n";
}

// The built-in catalog read through the real path: resource lookup, text load, parse.
const Scheme& Shipped()
{
    // The lambda runs on the first call only. The scheme is released from its unique_ptr and never
    // deleted, so the reference and the entry pointers taken from it hold until the process ends.
    static const Scheme* scheme = []
    {
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which does not compile
        // in a lambda that returns a pointer.
        EXPECT_TRUE(Library::Utils::ResourceExists(SyslogCatalogResourceType, SyslogCatalogResourceId));
        std::vector<char> text;
        EXPECT_TRUE(
            Library::Utils::LoadResourceText(SyslogCatalogResourceType, SyslogCatalogResourceId, text));
        auto s = std::make_unique<Scheme>();
        // The string is built up to the first NUL, so this relies on the loaded text ending with
        // one.
        EXPECT_TRUE(s->Parse(std::string(text.data())));
        return s.release();
    }();
    return *scheme;
}

// Reverses the split of a Desc: pieces {"A", 1}, {"B", 2}, {"C", 0} give "A{1}B{2}C". Lets a test
// compare an entry with the text as it is written in the catalog.
std::string TextOf(const CMsgDiagElem& entry)
{
    std::string text;
    for (const auto& piece : entry.pieces)
    {
        text += piece.text;
        // Number 0 marks a piece with no placeholder after it, so nothing is added for it.
        if (piece.placeholder > 0)
            text += "{" + std::to_string(piece.placeholder) + "}";
    }
    return text;
}
} // namespace

// Compares the parsed catalog with the table row by row, in both directions: the counts catch an
// entry too many, the look-ups a row that is missing or altered.
TEST(MessageCatalog, ShippedCatalogHasEveryEntryUnchanged)
{
    const Scheme& scheme = Shipped();
    EXPECT_EQ(scheme.Version(), "1.0.0.+");
    struct Group
    {
        uint32_t level;
        std::size_t count;
    };
    const Group groups[] = {{ErrorLevel, 100}, {InfoLevel, 146}, {WarningLevel, 47}, {DebugLevel, 1}};
    EXPECT_EQ(Syslog::ErrorCount, 100u);
    EXPECT_EQ(Syslog::InfoCount, 146u);
    EXPECT_EQ(Syslog::WarningCount, 47u);
    EXPECT_EQ(Syslog::DebugCount, 1u);
    for (const auto& g : groups)
    {
        const auto& entries = scheme.Entries(g.level);
        // The codes are distinct keys in ascending order, so n entries that begin at 1 and end at
        // n leave no gap. ASSERT guards the begin() and rbegin() below, which must not be read on
        // an empty group.
        ASSERT_EQ(entries.size(), g.count) << g.level;
        EXPECT_EQ(entries.begin()->first, 1u);
        EXPECT_EQ(entries.rbegin()->first, g.count);
    }
    // Every row of the table comes back with its code, name, severity and text.
    std::size_t rows = 0;
    for (const auto& row : BuiltInSyslogCatalog())
    {
        ++rows;
        const CMsgDiagElem* entry = scheme.Find(Id(static_cast<uint32_t>(row.level), row.code));
        ASSERT_NE(entry, nullptr) << row.shortName;
        EXPECT_EQ(entry->code, row.code);
        EXPECT_EQ(entry->level, static_cast<uint32_t>(row.level));
        EXPECT_EQ(entry->shortName, row.shortName);
        EXPECT_EQ(entry->severity, static_cast<uint32_t>(row.severity)) << row.shortName;
        EXPECT_EQ(TextOf(*entry), row.text) << row.shortName;
    }
    // 100 + 146 + 47 + 1. Without this an empty table would pass, since the loop would check
    // nothing.
    EXPECT_EQ(rows, 294u);
}

// The expectations here are literals, whereas the test above takes them from the table itself; a
// row changed in the table is noticed only if something outside the table states its text.
TEST(MessageCatalog, ShippedSpotEntries)
{
    struct Case
    {
        uint32_t level;
        uint32_t code;
        const char* name;
        SyslogSeverity severity;
        const char* text;
    };
    const Case cases[] = {
        {ErrorLevel, 1, "UnableSendInfo", SyslogSeverity::High,
         "Error in data portal '{1}' connection. Unable to send {2} info."},
        {ErrorLevel, 22, "PushZeroAllTradeNum", SyslogSeverity::Low,
         "[ERROR] Detected attempt to push all-trade with zero trade num "
         "[alltradenum:{1}][class:{2}][seccode:{3}]."},
        {ErrorLevel, 36, "GeneralExceptionCaught", SyslogSeverity::High,
         "General exception caught [method='{1}', desc='{2}']"},
        {ErrorLevel, 55, "AssertionFailed", SyslogSeverity::High, "Assertion Failed: {1}"},
        {ErrorLevel, 63, "ErrorFreeText", SyslogSeverity::High, "[ERROR] {1}"},
        {ErrorLevel, 64, "ErrorFreeTextNormal", SyslogSeverity::Normal, "[ERROR] {1}"},
        {ErrorLevel, 100, "FailedReadPriceRangesFromFile", SyslogSeverity::High,
         "[ERROR] Failed to read price ranges from file.{1}"},
        {InfoLevel, 1, "GWVersion", SyslogSeverity::High, "Current TARVEX version is {1}."},
        {InfoLevel, 38, "InfoTradeSynchronized", SyslogSeverity::Normal,
         "Trade synchronized [trdnum {1}][ordnum {2}][trdid {3}][ordid {4}][class {5}][seccode {5}][prc "
         "{7}][qty "
         "{8}][trdacc {9}]"},
        {InfoLevel, 49, "DataPortalRegisteredInContainer", SyslogSeverity::Low,
         "[INFO] Data portal '{1}' is registered in container '{2}' [Slot={3}]."},
        {InfoLevel, 55, "InfoThreadStarted", SyslogSeverity::Normal, "Thread {1} has been started."},
        {InfoLevel, 56, "InfoThreadStopped", SyslogSeverity::Normal, "Thread {1} has been stopped."},
        {InfoLevel, 73, "RZEncodeValue", SyslogSeverity::Normal,
         "Value of setting [{1}].[{2}] has been encoded [new value: {3}]"},
        {InfoLevel, 92, "RenamingKey", SyslogSeverity::High,
         "[UPD][INFO] {1}: Renaming key [{2}].{3} -> {4}"},
        {InfoLevel, 95, "RenamingSectionNotRequired", SyslogSeverity::High,
         "[UPD][INFO] {1}: Renaming section not required: {1}"},
        {InfoLevel, 146, "LoadingMSEPR", SyslogSeverity::Normal, "[INFO] Loading MSE price ranges."},
        {WarningLevel, 1, "SendingProblemContainer", SyslogSeverity::Low,
         "Possible sending problems for container '{1}' [size={2}]"},
        {WarningLevel, 40, "RecordIncorrectDateFormat", SyslogSeverity::High,
         "[CRITICAL] Skip security: [{1}][{2}]. Record has an incorrect date format in the field [{3}] in "
         "line {4}. "
         "Expected date format is DD.MM.YYYY, current value is [{5}]. "},
        {WarningLevel, 47, "SkipDuplicateSecurity", SyslogSeverity::Normal,
         "[Warning] Skip duplicate security: [{1}][{2}]."},
        {DebugLevel, 1, "DebugFreeText", SyslogSeverity::High, "[DEBUG] {1}"},
    };
    for (const auto& c : cases)
    {
        const CMsgDiagElem* entry = Shipped().Find(Id(c.level, c.code));
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->shortName, c.name);
        EXPECT_EQ(entry->severity, static_cast<uint32_t>(c.severity)) << c.name;
        EXPECT_EQ(TextOf(*entry), c.text) << c.name;
    }
    // The named codes come from the same table.
    EXPECT_EQ(Syslog::Error::GeneralExceptionCaught, 36u);
    EXPECT_EQ(Syslog::Error::AssertionFailed, 55u);
    EXPECT_EQ(Syslog::Error::ErrorFreeText, 63u);
    EXPECT_EQ(Syslog::Info::InfoThreadStarted, 55u);
    EXPECT_EQ(Syslog::Info::DataPortalRegisteredInContainer, 49u);
    // RZSetPath is 71 among the Info codes and 57 among the Error codes: a name or a code is
    // unique within its level only, so the level must go along with it.
    EXPECT_EQ(Syslog::Info::RZSetPath, 71u);
    EXPECT_EQ(Syslog::Error::RZSetPath, 57u);
    EXPECT_EQ(Syslog::Warning::SkipDuplicateSecurity, 47u);
    EXPECT_EQ(Syslog::Debug::DebugFreeText, 1u);
}

// Rendering picks a parameter by the number in the braces, not by the position of the placeholder
// in the text.
TEST(MessageCatalog, ShippedPlaceholderOddities)
{
    // Info 38 names {5} twice and {6} never; Info 36 starts with {23} and places 26 and 27 in between.
    const CMsgDiagElem* trade = Shipped().Find(Id(InfoLevel, 38));
    ASSERT_NE(trade, nullptr);
    CSyslogData message(SyslogLevel::Info, 38);
    // Each value names its own number, so the output shows which parameter was used: p5 appears
    // twice and p6 not at all.
    for (int i = 1; i <= 9; ++i)
        message.AddString(("p" + std::to_string(i)).c_str());
    EXPECT_EQ(
        [&]
        {
            std::string out;
            CSyslog::AppendParams(*trade, message, out);
            return out;
        }(),
        "Trade synchronized [trdnum p1][ordnum p2][trdid p3][ordid p4][class p5][seccode p5][prc p7][qty "
        "p8][trdacc p9]");

    const CMsgDiagElem* update = Shipped().Find(Id(InfoLevel, 36));
    ASSERT_NE(update, nullptr);
    ASSERT_FALSE(update->pieces.empty());
    // A text that begins with a placeholder still yields a first piece, with empty text in front
    // of the number.
    EXPECT_EQ(update->pieces[0], (Piece{"", 23}));
    CSyslogData security(SyslogLevel::Info, 36);
    // Parameter n has the value n, so "ccy1=14(scale:26)" reads directly as placeholders 14 and
    // 26. 29 values are needed because the text goes up to {29}.
    for (int i = 1; i <= 29; ++i)
        security.AddInt32(i);
    std::string out;
    CSyslog::AppendParams(*update, security, out);
    // rfind from position 0 can match only at the start, so this tests the prefix; the leading 23
    // comes from the empty first piece.
    EXPECT_EQ(out.rfind("23Update security [class=1, seccode=2,", 0), 0u) << out;
    EXPECT_NE(out.find("ccy1=14(scale:26), ccy2=15(scale:27)"), std::string::npos) << out;
    EXPECT_NE(out.find("settleDate=28, settleCode=29]"), std::string::npos) << out;
}

TEST(MessageCatalog, CatalogTextIsPlainXmlWithTabsAndLineFeeds)
{
    const std::string& text = BuiltInSyslogCatalogText();
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n<Diagnostics Version=\"1.0.0.+\">\n\t<Error>\n", 0), 0u);
    EXPECT_NE(
        text.find(
            "\t\t<Message ShortName=\"GeneralExceptionCaught\" Severity=\"High\" Desc=\"General exception "
            "caught [method='{1}', desc='{2}']\"/>\n"),
        std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // With no Code attributes the codes follow from the order of the rows, so a row inserted in
    // the middle of a group would renumber those after it.
    EXPECT_EQ(text.find(" Code=\""), std::string::npos);
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // pass the comparison.
    for (const char c : text)
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_LT(text.find("</Error>"), text.find("<Info>"));
    EXPECT_LT(text.find("</Info>"), text.find("<Warning>"));
    EXPECT_LT(text.find("</Warning>"), text.find("<Debug>"));
}

// A piece is the text before a placeholder plus its number, and text left at the end gets number
// 0. Nothing is added when the text ends in a placeholder: "A{2}" is one piece. Braces that are
// unclosed, hold 0 or hold no number stay ordinary text, so "x{0}y{z}w{3}" is a single piece with
// number 3.
TEST(MessageCatalog, SplitDescPieces)
{
    struct Case
    {
        const char* desc;
        std::vector<Piece> pieces;
    };
    const std::vector<Case> cases = {
        {"A{1}B{2}C", {{"A", 1}, {"B", 2}, {"C", 0}}},
        {"A{2}", {{"A", 2}}},
        {"{1}", {{"", 1}}},
        {"A{1", {{"A{1", 0}}},
        {"plain", {{"plain", 0}}},
        {"x{0}y{z}w{3}", {{"x{0}y{z}w", 3}}},
        {"{12}{3}", {{"", 12}, {"", 3}}},
        {"a}b{1}", {{"a}b", 1}}},
    };
    for (const auto& c : cases)
    {
        std::vector<Piece> pieces;
        Scheme::CSyslogDiagParser::SplitDescText(c.desc, pieces);
        EXPECT_EQ(pieces, c.pieces) << c.desc;
    }
}

// The first message keeps its code or name and later ones give way. The second code 5 ends up as
// 105 and the third as 305, while the second "Abc" gets its code appended and becomes "Abc8".
// Messages whose Code is 0 or not a number are dropped.
TEST(MessageCatalog, DuplicateCodesAndNamesAreMadeUnique)
{
    Scheme scheme;
    ASSERT_TRUE(scheme.Parse(Catalog(
        "\t<Error>\n" + Message("ShortName=\"One\" Code=\"5\" Desc=\"one\"") +
        Message("ShortName=\"Two\" Code=\"5\" Desc=\"two\"") +
        Message("ShortName=\"Three\" Code=\"5\" Desc=\"three\"") +
        Message("ShortName=\"Abc\" Code=\"7\" Desc=\"abc7\"") +
        Message("ShortName=\"Abc\" Code=\"8\" Desc=\"abc8\"") +
        Message("ShortName=\"Zero\" Code=\"0\" Desc=\"dropped\"") +
        Message("ShortName=\"Junk\" Code=\"x1\" Desc=\"dropped too\"") + "\t</Error>\n" + "\t<Info>\n" +
        Message("ShortName=\"Abc\" Desc=\"same name, other group\"") + "\t</Info>\n")));
    const auto& errors = scheme.Entries(ErrorLevel);
    std::vector<uint32_t> codes;
    for (const auto& [code, entry] : errors)
        codes.push_back(code);
    // The list is in order of code, not of the document: 105 and 305 come last although their
    // messages stand before 7 and 8.
    EXPECT_EQ(codes, (std::vector<uint32_t>{5, 7, 8, 105, 305}));
    EXPECT_EQ(errors.at(5)->shortName, "One");
    EXPECT_EQ(errors.at(105)->shortName, "Two");
    EXPECT_EQ(errors.at(305)->shortName, "Three");
    EXPECT_EQ(errors.at(7)->shortName, "Abc");
    EXPECT_EQ(errors.at(8)->shortName, "Abc8");
    // Names and positions are counted for each group apart: "Abc" stays unchanged here, and a
    // message without Code gets 1 although seven messages precede it in the Error group.
    ASSERT_NE(scheme.Find(Id(InfoLevel, 1)), nullptr);
    EXPECT_EQ(scheme.Find(Id(InfoLevel, 1))->shortName, "Abc");
}

// Messages without Code are numbered by their place in the group, and a group whose element is not
// a known level adds no entries to the levels checked here.
TEST(MessageCatalog, PositionalCodesSeverityAndSkippedGroups)
{
    Scheme scheme;
    ASSERT_TRUE(scheme.Parse(Catalog(
        "\t<Fatal>\n" + Message("ShortName=\"Lost\" Desc=\"never read\"") + "\t</Fatal>\n" + "\t<Warning>\n" +
        Message("ShortName=\"Lower\" Severity=\"high\" Desc=\"a\"") +
        Message("ShortName=\"Norm\" severity=\"Normal\" DESC=\"b\"") +
        Message("ShortName=\"Miss\" Desc=\"c\"") + "\t\t<Block>\n\t" +
        Message("ShortName=\"Inner\" Severity=\"Low\" Desc=\"d\"") + "\t\t</Block>\n" + "\t</Warning>\n")));
    EXPECT_TRUE(scheme.Entries(ErrorLevel).empty());
    EXPECT_TRUE(scheme.Entries(InfoLevel).empty());
    const auto& warnings = scheme.Entries(WarningLevel);
    // Three direct messages and the one inside Block, which continues the same numbering and gets
    // code 4.
    ASSERT_EQ(warnings.size(), 4u);
    // SyslogSeverityFromName gives 0 for "high", yet the entry holds High: the parser puts High in
    // place of a severity it cannot read or does not find.
    EXPECT_EQ(warnings.at(1)->severity, static_cast<uint32_t>(SyslogSeverity::High)); // "high" is unknown
    EXPECT_EQ(warnings.at(2)->severity, 3u); // attribute names ignore case
    EXPECT_EQ(warnings.at(3)->severity, static_cast<uint32_t>(SyslogSeverity::High)); // missing
    EXPECT_EQ(warnings.at(4)->severity, static_cast<uint32_t>(SyslogSeverity::Low));
    EXPECT_EQ(warnings.at(1)->level, WarningLevel);
    // A Message inside another element of the group is read; its parent is no level, so its level is 0.
    EXPECT_EQ(warnings.at(4)->shortName, "Inner");
    EXPECT_EQ(warnings.at(4)->level, 0u);
}

TEST(MessageCatalog, FindSelectsLevelAndCode)
{
    const Scheme& scheme = Shipped();
    ASSERT_NE(scheme.Find(0x02000092), nullptr);
    // 0x92 is 146, the last Info code, so the next id is just past the end of the group.
    EXPECT_EQ(scheme.Find(0x02000092)->code, 146u);
    EXPECT_EQ(scheme.Find(0x02000093), nullptr); // Info 147 does not exist
    // Code 0 is not assigned, and neither 0 nor 5 is a level; such ids give null rather than an
    // exception.
    EXPECT_EQ(scheme.Find(0x01000000), nullptr);
    EXPECT_EQ(scheme.Find(0x00000001), nullptr);
    EXPECT_EQ(scheme.Find(0x05000001), nullptr);
    EXPECT_EQ(scheme.Find(0x04000001)->shortName, "DebugFreeText");
    EXPECT_EQ(scheme.Find(0x03000013)->shortName, "RegistryCouldNotSetKeyValue");
}

// Parse() fails in two ways that a caller must handle apart: it returns false for text that is not
// a well-formed document, and throws std::logic_error for a Message without a usable Desc.
TEST(MessageCatalog, BadCatalogTexts)
{
    // Not a document of the parser's subset.
    const char* const broken[] = {"", " <Diagnostics/>", "<Diagnostics>", "<Diagnostics/><Other/>",
                                  "<Diagnostics><Error></Info></Diagnostics>"};
    for (const char* text : broken)
    {
        Scheme scheme;
        EXPECT_FALSE(scheme.Parse(text)) << text;
    }
    // A Message without Desc (or with an empty one) rejects the catalog.
    for (const char* attributes : {"ShortName=\"NoDesc\"", "ShortName=\"Empty\" Desc=\"\""})
    {
        Scheme scheme;
        try
        {
            scheme.Parse(Catalog("\t<Info>\n" + Message(attributes) + "\t</Info>\n"));
            // Reached only when Parse() returns; without this line a catalog that was wrongly
            // accepted would pass unnoticed.
            ADD_FAILURE() << "no exception for " << attributes;
        }
        catch (const std::logic_error& e)
        {
            EXPECT_STREQ(e.what(), "Parsing of Xml-element 'Desc' is impossible.");
        }
    }
}

// A name that is missing, empty or a single character is replaced by one made from Desc: the words
// outside the placeholders are capitalised, shortened as by AbbreviateWord and joined. For
// "connection was lost" that is Conn + Was + Lost.
TEST(MessageCatalog, ShortNamesAreGeneratedForTooShortNames)
{
    struct Case
    {
        const char* attributes;
        const char* expected;
    };
    const Case cases[] = {
        {"ShortName=\"X\" Desc=\"Unable to send transaction info.\"", "UnableToSendTransInfo"},
        {"Desc=\"connection was lost\"", "ConnWasLost"},
        {"ShortName=\"\" Desc=\"Thread {1} has been started.\"", "ThreadHasBeenStarted"},
        // A later piece starting with one of ".()[,=:" in its first two characters is skipped.
        {"Desc=\"Value [{1}] of #settings{2}, more\"", "ValueOfConf"},
        {"Desc=\"{1}\"", ""},
    };
    for (const auto& c : cases)
    {
        Scheme scheme;
        ASSERT_TRUE(scheme.Parse(Catalog("\t<Debug>\n" + Message(c.attributes) + "\t</Debug>\n")))
            << c.attributes;
        ASSERT_NE(scheme.Find(Id(DebugLevel, 1)), nullptr) << c.attributes;
        // A Desc with no words, such as "{1}", gives an empty name; the entry is still kept and
        // found by its code.
        EXPECT_EQ(scheme.Find(Id(DebugLevel, 1))->shortName, c.expected) << c.attributes;
    }
}

// The generated names depend on these words, so a changed rule also changes results such as
// "UnableToSendTransInfo" above. Endings are not treated alike: "Accounts" is shortened while
// "Connections" is not. An unlisted word comes back unchanged.
TEST(MessageCatalog, AbbreviateWordRules)
{
    struct Case
    {
        const char* word;
        const char* expected;
    };
    const Case cases[] = {
        {"Connection", "Conn"},      {"Connections", "Connections"},
        {"Disconnected", "Disconn"}, {"Services", "Svc"},
        {"Processing", "Process"},   {"Sender", "Send"},
        {"Received", "Recv"},        {"Accounts", "Acc"},
        {"Initializ", "Init"},       {"Initialize", "Initialize"},
        {"Transactions", "Trans"},   {"Statistic", "Stat"},
        {"Configuration", "Conf"},   {"DATABASE", "DB"},
        {"Unsuccessful", "Success"}, {"Settings", "Conf"},
        {"Other", "Other"},          {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AbbreviateWord(c.word), c.expected) << c.word;
}

// The numbers are identifiers and not a ranking, since Low is 2 and Normal 3. The look-up is
// case-sensitive, and 0 stands both for "Undefined" and for a name that is not known.
TEST(MessageCatalog, SeverityNames)
{
    EXPECT_EQ(SyslogSeverityFromName("High"), 1u);
    EXPECT_EQ(SyslogSeverityFromName("Low"), 2u);
    EXPECT_EQ(SyslogSeverityFromName("Normal"), 3u);
    EXPECT_EQ(SyslogSeverityFromName("Undefined"), 0u);
    EXPECT_EQ(SyslogSeverityFromName("high"), 0u);
    EXPECT_EQ(SyslogSeverityNames().at(3), "Normal");
    EXPECT_EQ(SyslogSeveritiesByName().size(), 4u);
}
