// The exchange's price-range XML file: securities at any depth, attribute names in any letter case, the
// short name's quotes, the rates scaled once, and the file encodings an operator hands over.

#include "Loaders/MsePriceRangeLoader.h"

#include "Loaders/Csv/CsvCells.h"

#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/Parser.h"
#include "platform/FileFaults.h"
#include "platform/SystemText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using TS::Kestrin::CMsePriceRangeLoader;
using FileResult = CMsePriceRangeLoader::FileResult;
using MseSecurity = CMsePriceRangeLoader::CMseSecurity;

// UTF-8 of "Газпром" and the same in Windows-1251.
const std::string NameUtf8 = "\xD0\x93\xD0\xB0\xD0\xB7\xD0\xBF\xD1\x80\xD0\xBE\xD0\xBC";
// The expected short name in every encoding case: the loader is to give these seven bytes even
// when the file held the fourteen-byte UTF-8 form.
const std::string NameCp1251 = "\xC3\xE0\xE7\xEF\xF0\xEE\xEC";

// The name goes in as raw bytes, so the caller decides the encoding of the document, and the XML
// declaration names none. The second security lies outside BOARD, spells its attributes in other
// letter cases, keeps its RECORDS one level deeper and has no RateDown, which must then read as 0.
std::string Document(const std::string& name)
{
    return "<?xml version=\"1.0\"?>\r\n<MSE_RATES>\r\n <BOARD id=\"1\">\r\n"
           "  <SECURITY Ticker=\"GAZP\" isin=\"RU0007661625\" SecShortName=\"" +
           name +
           "\">\r\n   <RECORDS RateUp=\"0.15\" RateDown=\"0.1\" UpdateTime=\"10:15:00\"/>\r\n  "
           "</SECURITY>\r\n"
           " </BOARD>\r\n <SECURITY TICKER=\"SBER\"><X><RECORDS "
           "rateup=\"0.125\"/></X></SECURITY>\r\n</MSE_RATES>\r\n";
}

// The input must be ASCII or whole two-byte UTF-8 sequences, that is, code points below U+0800. A
// three-byte sequence would be taken for a two-byte one and give wrong units.
std::string Utf16(const std::string& ascii_or_utf8, bool bigEndian, bool mark)
{
    // Decodes UTF-8 (two-byte sequences are enough here) and writes 16-bit units.
    std::u16string units;
    for (std::size_t i = 0; i < ascii_or_utf8.size(); ++i)
    {
        // Without the cast a byte from 0x80 up could be a negative char and pass for ASCII in the
        // test below.
        const auto b = static_cast<unsigned char>(ascii_or_utf8[i]);
        if (b < 0x80)
            units.push_back(b);
        else
        {
            const auto b2 = static_cast<unsigned char>(ascii_or_utf8[++i]);
            // The lead byte gives five bits and the next byte six: D0 93 becomes (0x10 << 6) |
            // 0x13 = 0x413, the first letter of the name.
            units.push_back(static_cast<char16_t>(((b & 0x1F) << 6) | (b2 & 0x3F)));
        }
    }
    // The mark is added as a unit like the others, so it takes the chosen byte order: FF FE for
    // little endian, FE FF for big endian.
    if (mark)
        units.insert(units.begin(), u'\xFEFF');
    std::string bytes;
    for (const char16_t u : units)
    {
        // The unit is split by value and not by copying its memory, so the result does not depend
        // on the byte order of the machine. '<' gives 3C 00 in little endian and 00 3C in big
        // endian.
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        // The braces build a string of exactly two characters, so the zero byte that goes with
        // each ASCII character is kept.
        bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return bytes;
}

struct EncodingCase
{
    const char* label;
    // A std::string and not a C string, because the UTF-16 cases contain zero bytes.
    std::string bytes;
};

// One document is written in five encodings and must give one result. Only the name has letters
// outside ASCII, so it is the value that shows whether the text was converted to Windows-1251 or
// passed through.
TEST(MsePriceRangeFile, EveryAcceptedEncodingGivesTheSameSecuritiesInWindows1251)
{
    const testsupport::TempDir dir("mse");
    const std::vector<EncodingCase> cases = {
        {"windows-1251", Document(NameCp1251)},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + Document(NameUtf8)},
        {"UTF-8 without mark", Document(NameUtf8)},
        {"UTF-16 LE with mark", Utf16(Document(NameUtf8), false, true)},
        {"UTF-16 LE without mark", Utf16(Document(NameUtf8), false, false)},
    };
    for (const EncodingCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Write("rates.xml", c.bytes);
        // A new loader for each case, so that securities left from the encoding before cannot
        // satisfy the checks.
        CMsePriceRangeLoader loader;
        ASSERT_EQ(loader.LoadAny(path), FileResult::Loaded);
        ASSERT_TRUE(loader.Read());
        const auto& securities = loader.Securities();
        // An assertion and not an expectation, since the lines below index both elements.
        ASSERT_EQ(securities.size(), 2u);
        EXPECT_EQ(securities[0].ticker, "GAZP");
        EXPECT_EQ(securities[0].isin, "RU0007661625");
        EXPECT_EQ(securities[0].shortName, NameCp1251);
        // The file holds fractions and the loader gives percent: 0.15 * 100 = 15.
        EXPECT_DOUBLE_EQ(securities[0].range.rateUp, 15.0);
        EXPECT_DOUBLE_EQ(securities[0].range.rateDown, 10.0);
        EXPECT_EQ(securities[0].range.updateTime, "10:15:00");
        EXPECT_EQ(securities[1].ticker, "SBER");
        EXPECT_DOUBLE_EQ(securities[1].range.rateUp, 12.5);
        EXPECT_DOUBLE_EQ(securities[1].range.rateDown, 0.0);
        EXPECT_FALSE(loader.Read()) << "the document is released by the walk";
    }
}

// Both the marked and the unmarked form must be recognised as big endian, so the loader cannot
// rely on the mark alone. The refusal must leave nothing for Read to give.
TEST(MsePriceRangeFile, BigEndianIsRefusedWithItsText)
{
    const testsupport::TempDir dir("mse");
    for (const bool mark : {true, false})
    {
        const std::string path = dir.Write("be.xml", Utf16(Document("A"), true, mark));
        // The watch starts anew in each pass; the count of 1 below is then for this load alone,
        // although both passes use the same path.
        const testsupport::LogWatch log;
        CMsePriceRangeLoader loader;
        EXPECT_EQ(loader.LoadAny(path), FileResult::BigEndian);
        EXPECT_FALSE(loader.Read());
        EXPECT_EQ(
            testsupport::CountOf(log.Text(), "[ERROR] Unsupported UTF16 BE format, please convert file " +
                                                 path + " to UTF8 or UTF16 LE format"),
            1);
    }
}

// One loader goes through all the failures without a good load between them, so the last Read has
// no earlier document to fall back on and must return false.
TEST(MsePriceRangeFile, MissingAndBrokenFiles)
{
    const testsupport::TempDir dir("mse");
    CMsePriceRangeLoader loader;
    // LoadAny tells the reason for a failure, while the two other entry points only answer whether
    // they succeeded. All three are tried with the same absent file.
    EXPECT_EQ(loader.LoadAny(dir / "absent.xml"), FileResult::Unreadable);
    EXPECT_FALSE(loader.LoadFile(dir / "absent.xml"));
    EXPECT_FALSE(loader.LoadFileUtf16(dir / "absent.xml"));

    // The closing tag of A arrives while SECURITY is still open. The file can be read, so the
    // result is ParseFailed and not Unreadable.
    const std::string broken = dir.Write("broken.xml", "<A><SECURITY Ticker=\"X\"></A>");
    const testsupport::LogWatch log;
    EXPECT_EQ(loader.LoadAny(broken), FileResult::ParseFailed);
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "[Warning] Could not load MSE price ranges from file [" + broken + "]."),
              1);
    EXPECT_FALSE(loader.Read());
}

// The file is read through the platform's file reading, and once: a failed read is reported naming the
// file, and the encoding is told from the bytes that are then parsed.
TEST(MsePriceRangeFile, TheFileIsReadOnceThroughThePlatformsReading)
{
    const testsupport::TempDir dir("mse");
    const std::vector<EncodingCase> cases = {
        {"windows-1251", Document(NameCp1251)},
        {"UTF-8 without mark", Document(NameUtf8)},
        {"UTF-16 LE with mark", Utf16(Document(NameUtf8), false, true)},
    };
    for (const EncodingCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        const std::string path = dir.Write("rates.xml", c.bytes);
        CMsePriceRangeLoader loader;
        const testsupport::LogWatch log;
        // The file exists and is well formed, so the injected error is the only possible cause of
        // the Unreadable result.
        Platform::FailFileStep(Platform::FileStep::Read, EIO);
        EXPECT_EQ(loader.LoadAny(path), FileResult::Unreadable);
        // The fault is taken away as soon as the load has returned, so that it cannot reach later
        // file work, such as the write of the next case.
        Platform::ClearFileFaults();
        EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR] File [" + path + "] could not be read: " +
                                                       Platform::SystemErrorText(EIO) + "."),
                  1)
            << log.Text();
        EXPECT_FALSE(loader.Read());

        // A whole read of a small file takes two read calls (its bytes, then the end); a third fails.
        Platform::FailFileStep(Platform::FileStep::Read, EIO, 1, 2);
        // This passes only if the load is done within two reads. A loader that read the file once
        // to tell its encoding and again to parse it would run into the fault and give Unreadable.
        EXPECT_EQ(loader.LoadAny(path), FileResult::Loaded);
        Platform::ClearFileFaults();
        ASSERT_TRUE(loader.Read());
        ASSERT_EQ(loader.Securities().size(), 2u);
        EXPECT_EQ(loader.Securities()[0].shortName, NameCp1251);
    }
}

// Quotes are stripped from both ends, however many there are and even when only one end has them,
// while a quote between other characters stays. So Al"fa is unchanged, and a name made of quotes
// alone becomes empty. The entity &quot; counts as a quote, which lets the function take raw text
// as well as decoded text.
TEST(MsePriceRangeFile, ShortNameQuotes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"&quot;Alfa&quot;", "Alfa"},
        {"\"\"Alfa\"", "Alfa"},
        {"Al\"fa", "Al\"fa"},
        {"&quot;Al&quot;fa&quot;", "Al\"fa"},
        {"&quot;&quot;", ""},
        {"", ""},
        {"\"", ""},
        {"a\"", "a"},
        {"\"a", "a"},
        {"\"\"a b\"\"\"", "a b"},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(TS::Kestrin::CleanMseShortName(raw), expected) << raw;

    // In a file the parser decodes the entity first; the result is the same.
    CMsePriceRangeLoader loader;
    ASSERT_TRUE(loader.LoadText("<R><SECURITY Ticker=\"A\" SecShortName=\"&quot;Alfa&quot;\"/></R>", "mem"));
    ASSERT_TRUE(loader.Read());
    ASSERT_EQ(loader.Securities().size(), 1u);
    EXPECT_EQ(loader.Securities()[0].shortName, "Alfa");
}

// This fixes what nesting does to a security: which elements open one, whose RECORDS belong to it,
// and which values a later RECORDS replaces.
TEST(MsePriceRangeFile, NestingAndSeveralRecords)
{
    CMsePriceRangeLoader loader;
    // A SECURITY inside a SECURITY is not a security of its own; its RECORDS count for the outer one.
    // A second RECORDS overwrites the rates it carries (scaled once) and keeps the first update time.
    ASSERT_TRUE(
        loader.LoadText("<any><deep><SECURITY Ticker=\"OUT\">"
                        "<RECORDS RateUp=\"0.2\" RateDown=\"0.3\" UpdateTime=\"09:00:00\"/>"
                        "<SECURITY Ticker=\"IN\"><RECORDS RateUp=\"0.4\" UpdateTime=\"11:00:00\"/></SECURITY>"
                        "</SECURITY><security Ticker=\"lower\"/><SECURITY/></deep></any>",
                        "mem"));
    ASSERT_TRUE(loader.Read());
    const auto& securities = loader.Securities();
    // The two are OUT and the empty SECURITY. The lower-case element is not taken: element names
    // are matched exactly, while attribute names are matched in any letter case.
    ASSERT_EQ(securities.size(), 2u);
    EXPECT_EQ(securities[0].ticker, "OUT");
    // The inner RECORDS replaces 0.2 by 0.4, giving 40.
    EXPECT_DOUBLE_EQ(securities[0].range.rateUp, 40.0);
    // The second RECORDS has no RateDown, so the 30 of the first must survive. Scaling the stored
    // rate again at each RECORDS would make it 3000.
    EXPECT_DOUBLE_EQ(securities[0].range.rateDown, 30.0);
    EXPECT_EQ(securities[0].range.updateTime, "09:00:00");
    EXPECT_EQ(securities[1].ticker, "") << "a SECURITY without attributes keeps empty values";
    EXPECT_DOUBLE_EQ(securities[1].range.rateUp, 0.0);
}

// Each text is tried as both rates. "0x10" is read as hexadecimal 16 and gives 1600, "0.15abc"
// stops at the letters and gives 15, and "1e999" overflows to no finite number and gives 0.
TEST(MsePriceRangeFile, RatesReadAsTheCLibraryReadsALeadingNumber)
{
    // Plain decimals, what the C library still reads in front of other text, and texts without a finite
    // number, which give 0.
    const std::vector<std::pair<std::string, double>> cases = {
        {"0.15", 15.0}, {"-0.1", -10.0}, {"5", 500.0},      {"1.", 100.0},    {".5", 50.0}, {" 0.25", 25.0},
        {"+0.5", 50.0}, {"1e-2", 1.0},   {"0.15abc", 15.0}, {"0x10", 1600.0}, {"abc", 0.0}, {"1e999", 0.0},
        {"inf", 0.0},   {"nan", 0.0},    {"", 0.0},         {"-", 0.0},       {".", 0.0},
    };
    // Each rate gets a SECURITY of its own, so the position in the result is the position in the
    // table. They all share one ticker, which works because the loader does not drop repeated
    // tickers.
    std::string text = "<R>";
    for (const auto& [rate, scaled] : cases)
        text +=
            "<SECURITY Ticker=\"A\"><RECORDS RateUp=\"" + rate + "\" RateDown=\"" + rate + "\"/></SECURITY>";
    text += "</R>";
    CMsePriceRangeLoader loader;
    ASSERT_TRUE(loader.LoadText(text, "mem"));
    ASSERT_TRUE(loader.Read());
    // The loop below uses one index for both lists, so their sizes must agree first.
    ASSERT_EQ(loader.Securities().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(loader.Securities()[i].range.rateUp, cases[i].second) << cases[i].first;
        EXPECT_DOUBLE_EQ(loader.Securities()[i].range.rateDown, cases[i].second) << cases[i].first;
    }
}

// Only the first argument is folded; the second must already be in lower case, or nothing will
// match it.
bool SameName(std::string_view name, std::string_view lower)
{
    // The sizes are compared first because this form of std::equal takes no end for the second
    // range and would read past a shorter one. The cast is needed because std::tolower is defined
    // only for unsigned char values and EOF.
    return name.size() == lower.size() &&
           std::equal(name.begin(), name.end(), lower.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// The securities as a walk of the finished tree collects them, by the file's rules written out plainly:
// the reference for what the loader collects while it parses.
void WalkTree(const Library::Xml::Node& node, std::vector<MseSecurity>& out, bool inside)
{
    // A node that is not an element gives null here but its children are still walked, which is
    // how the walk gets from the document node to the root element.
    const auto* element = Library::Xml::NodeCast<Library::Xml::ElementNode>(&node);
    bool opened = false;
    // A SECURITY within another fails the test on inside and is no RECORDS either, so it adds
    // nothing itself and only its children are visited.
    if (element != nullptr && !inside && element->name == std::string_view("SECURITY"))
    {
        // The entry is added before the attributes are looked at, so a SECURITY without any still
        // counts, with empty values.
        MseSecurity& security = out.emplace_back();
        for (const auto* a : element->attributes)
        {
            if (SameName(a->name, "ticker"))
                security.ticker = a->value;
            else if (SameName(a->name, "isin"))
                security.isin = a->value;
            else if (SameName(a->name, "secshortname"))
                security.shortName = TS::Kestrin::CleanMseShortName(std::string(a->value));
        }
        opened = true;
    }
    else if (element != nullptr && inside && element->name == std::string_view("RECORDS"))
    {
        // The last entry is the enclosing security, because nothing is appended while inside is
        // true.
        MseSecurity& security = out.back();
        for (const auto* a : element->attributes)
        {
            // The rate is worked out for every attribute but used only for the two rate names;
            // what an update time gives as a number is dropped. Text without a number becomes 0.
            const double rate = TS::Kestrin::LeadingDouble(std::string(a->value)).value_or(0.0) * 100;
            if (SameName(a->name, "rateup"))
                security.range.rateUp = rate;
            else if (SameName(a->name, "ratedown"))
                security.range.rateDown = rate;
            else if (SameName(a->name, "updatetime") && security.range.updateTime.empty())
                security.range.updateTime = a->value;
        }
    }
    // The flag goes down to the descendants only. The siblings of this node still get the caller's
    // value, so the next SECURITY beside it opens an entry of its own.
    for (const auto* child : node.GetChildren())
        WalkTree(*child, out, inside || opened);
}

// Runs the XML parser directly, without the loader, and walks the tree it built. The outcome of
// the parse goes back through parsed, so a test need not state which of its texts are well formed.
std::vector<MseSecurity> CollectFromTree(const std::string& text, bool& parsed)
{
    Library::Xml::DocumentNode document;
    const Library::Xml::Buffer buffer(text.c_str());
    Library::Xml::ParseContext context(buffer, document);
    std::vector<MseSecurity> out;
    parsed = Library::Xml::XmlFileBuffer::Load(context);
    // A tree from a failed parse is not walked; the empty list then agrees with a loader that must
    // give no securities.
    if (parsed)
        WalkTree(document, out, false);
    return out;
}

// Securities of many sizes: the list made during the parse grows from its estimates and must hold the
// same securities as the walk, in order, however far the estimate is off.
std::string ManySecurities(std::size_t small, std::size_t large, bool smallFirst)
{
    std::string text = "<R>";
    const auto add = [&](std::size_t i, bool big)
    {
        // The index is part of each ticker, name and RateUp, so a lost or swapped entry shows up.
        // For i = 12 a large entry has RateUp 0.12 and RateDown 1e-2.
        const std::string n = std::to_string(i);
        text += big ? "<SECURITY Ticker=\"L" + n + "\" ISIN=\"" + std::string(200, 'x') +
                          "\" SecShortName=\"&quot;N" + n + "&quot;\"><RECORDS RateUp=\"0." + n +
                          "\" RateDown=\"1e-" + std::to_string(i % 5) +
                          "\" UpdateTime=\"10:00\"/></SECURITY>\n"
                    : "<SECURITY Ticker=\"S" + n + "\"/>";
    };
    // With 1500 small, 3000 large and smallFirst, entries 0 to 1499 are small and 1500 to 4499
    // large; otherwise 0 to 2999 are large and the rest small. An estimate made from the first
    // entries is thus too low in one order and too high in the other.
    for (std::size_t i = 0; i < small + large; ++i)
        add(i, smallFirst ? i >= small : i < large);
    return text + "</R>";
}

TEST(MsePriceRangeFile, CollectedWhileParsingAsAWalkOfTheTreeCollects)
{
    // Besides good documents there are elements left open, RECORDS outside a security, and names
    // one letter or one character away from the real ones, such as SECURITZ, RECORDSS or TICKET,
    // which a partial comparison would accept.
    const std::vector<std::string> cases = {
        Document(NameCp1251),
        "\xEF\xBB\xBF" + Document(NameUtf8),
        "<a><SECURITY ticker='A' ISIN='I' secshortname='\"&quot;q&quot;\"'><x><RECORDS RATEUP='0.3' "
        "ratedown='-2.675' updatetime=''/><RECORDS UpdateTime='t1' RateUp=' 1.1'/><RECORDS "
        "updatetime='t2' RateDown='12345678901234567.5'/></x></SECURITY><RECORDS RateUp='9'/></a>",
        "<a><SECURITY Ticker='A'><SECURITY Ticker='B'><RECORDS RateUp='0.000000000000001'/></SECURITY>"
        "<RECORDS RateDown='999999999999999'/></SECURITY><SECURITY Ticker='C'><RECORDS "
        "RateUp='9999999999999999'/></SECURITY><SECURITY/></a>",
        "<a><SECURITY Ticker='A'/><b><SECURITY Ticker='B'><RECORDS RateUp='1.'/></b></a>",
        "<a><SECURITY Ticker='A'><RECORDS RateUp='.5' RateDown='-0'/></SECURITY><c>",
        "<a><SECURITZ Ticker='1'/><XECURITY Ticker='2'/><SECURIT Ticker='3'/><SECURITY Ticker='4'><RECORDX "
        "RateUp='1'/><XECORDS RateUp='2'/><RECORD RateUp='3'/><RECORDSS RateUp='4'/><RECORDS RateDown='5'/>"
        "</SECURITY></a>",
        "<a><SECURITY tickers='1' TICKET='2' ISIX='3' SecShortNamf='4' tickeR='5' isIn='6' "
        "SECSHORTNAME='7'><RECORDS RATEUP='1' rateuq='2' RateDowN='3' ratedowm='4' UpdateTimE='u' "
        "updatetimes='v'/></SECURITY><SECURITY T\x01cker='8' \x69sin='9' Ticker='' Isin=''/></a>",
        ManySecurities(1500, 3000, true),
        ManySecurities(1500, 3000, false),
        ManySecurities(5000, 0, true),
    };
    for (const std::string& text : cases)
    {
        // The generated documents are very long, so only the start of the text goes into a failure
        // message.
        SCOPED_TRACE(text.substr(0, 120));
        bool parsed = false;
        const std::vector<MseSecurity> expected = CollectFromTree(text, parsed);
        // The watch starts after the reference parse, so that only the loader's own messages are
        // counted.
        const testsupport::LogWatch log;
        CMsePriceRangeLoader loader;
        ASSERT_EQ(loader.LoadText(text, "mem"), parsed);
        ASSERT_EQ(loader.Read(), parsed);
        const auto& found = loader.Securities();
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(found[i].ticker, expected[i].ticker);
            EXPECT_EQ(found[i].isin, expected[i].isin);
            EXPECT_EQ(found[i].shortName, expected[i].shortName);
            // Rates are compared exactly, not within a tolerance: the loader must convert and
            // scale so that the double equals the walk's, also for values such as -2.675 or
            // 12345678901234567.5.
            EXPECT_EQ(found[i].range.rateUp, expected[i].range.rateUp);
            EXPECT_EQ(found[i].range.rateDown, expected[i].range.rateDown);
            EXPECT_EQ(found[i].range.updateTime, expected[i].range.updateTime);
        }
        // A text that does not parse must be reported exactly once, and a good one not at all.
        EXPECT_EQ(testsupport::CountOf(log.Text(), "Could not load MSE price ranges"), parsed ? 0 : 1);
    }
}

// A failed load forgets what an earlier one parsed; a load that cannot start keeps it, as before.
TEST(MsePriceRangeFile, ALaterLoadDecidesWhatReadGives)
{
    const testsupport::TempDir dir("mse");
    CMsePriceRangeLoader loader;
    ASSERT_TRUE(loader.LoadText("<R><SECURITY Ticker=\"A\"/></R>", "mem"));
    // The root element is not closed, so the parse starts and fails, and security A of the load
    // before is gone.
    EXPECT_FALSE(loader.LoadText("<R><SECURITY Ticker=\"B\"/>", "mem"));
    EXPECT_FALSE(loader.Read());
    EXPECT_TRUE(loader.Securities().empty());

    ASSERT_TRUE(loader.LoadText("<R><SECURITY Ticker=\"A\"/></R>", "mem"));
    // No parse starts for an absent file, so Read then succeeds with the earlier document. A
    // caller has to look at the result of the load, because Read alone does not show that it
    // failed.
    EXPECT_EQ(loader.LoadAny(dir / "absent.xml"), FileResult::Unreadable);
    ASSERT_TRUE(loader.Read());
    ASSERT_EQ(loader.Securities().size(), 1u);
    EXPECT_EQ(loader.Securities()[0].ticker, "A");
}
} // namespace
