// Names of flags, field types, security kinds and languages to values and back.

#include "NameTables/NameTables.h"
#include "NameTables/ParserErrors.h"

#include "foundation/Xml/Node.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <span>
#include <string>

namespace
{
using TS::Exception::ExLogParser;

// One table with its name-to-value function and the prefix of its unknown-name error.
struct NameFunction
{
    // Names the table in the trace of a failed check.
    const char* label;
    std::span<const TS::NameValue<uint32_t>> table;
    std::function<uint32_t(std::string_view)> fromName;
    // Ends with a space, because the quoted name follows it directly in the message.
    const char* prefix;
};

// These tables hold 32-bit values. Parameter flags and security kinds are 16-bit and have checks
// of their own.
const NameFunction NameFunctions[] = {
    {"FieldFlags", TS::NameTables::FieldFlags, TS::FieldFlagFromName, "Unknown transaction field flag "},
    {"FieldFlagsEx", TS::NameTables::FieldFlagsEx, TS::FieldFlagExFromName,
     "Unknown transaction field flag_ex "},
    {"TransFlags", TS::NameTables::TransFlags, TS::TransFlagFromName, "Unknown transaction flag "},
    {"TransFlagsEx", TS::NameTables::TransFlagsEx, TS::TransFlagExFromName, "Unknown transaction flag_ex "},
    {"FieldTypes", TS::NameTables::FieldTypes, TS::FieldTypeFromName, "Unknown transaction field type "},
};

// The message an unknown name gives.
std::string UnknownNameText(const char* prefix, const std::string& name)
{
    // "Parsing error. " is what the exception itself puts in front for its parsing kind, so the
    // comparison covers the complete text.
    return std::string("Parsing error. ") + prefix + "\"" + name + "\"";
}

// Runs the call and returns the message of the parser error it raises, after checking the kind. An
// exception of another type is not caught here and fails the test that made the call.
std::string ErrorText(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const ExLogParser& error)
    {
        EXPECT_EQ(error.Kind(), TS::Exception::ParsingError);
        return error.what();
    }
    // Reaching this point means that the call returned normally. The failure is recorded, and the
    // empty text lets the caller's comparison go on.
    ADD_FAILURE() << "no error was raised";
    return {};
}

// Every name gives its value; the first name of that value gives it again; an alias of a value is
// only ever another name of the same value; the lower-case name is refused with its exact error.
TEST(NameTablesTest, EveryNameRoundTripsAndLowerCaseIsRefused)
{
    for (const NameFunction& function : NameFunctions)
    {
        std::set<std::string_view> names;
        for (const TS::NameValue<uint32_t>& row : function.table)
        {
            SCOPED_TRACE(std::string(function.label) + " " + std::string(row.name));
            // Names must be unique within a table, while values may repeat, since a value can have
            // aliases.
            EXPECT_TRUE(names.insert(row.name).second) << "duplicated name";
            EXPECT_EQ(function.fromName(row.name), row.value);
            // FindValue may return an earlier row with another name for the same value, so the
            // value is compared below, not the name. The ASSERT keeps a null result from being
            // dereferenced.
            const TS::NameValue<uint32_t>* first = TS::NameTables::FindValue(function.table, row.value);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(function.fromName(first->name), row.value);

            std::string lower(row.name);
            // Shifts the letters 'A' to 'Z' by hand, independent of the locale. Every name needs
            // at least one capital, or the lowered name would still be found and no error would
            // come.
            for (char& c : lower)
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            EXPECT_EQ(ErrorText([&] { function.fromName(lower); }), UnknownNameText(function.prefix, lower));
        }
    }
    for (const TS::NameValue<uint16_t>& row : TS::NameTables::ParFlags)
    {
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(TS::ParFlagFromName(row.name), row.value);
        // PAR_F_INT has the value 0, so adding it to the list must leave the flag's own value
        // unchanged.
        EXPECT_EQ(TS::ParFlagsFromText(std::string(row.name) + "|PAR_F_INT"), row.value);
    }
}

// The tables are usable at compile time.
static_assert(TS::NameTables::FindName<uint16_t>(TS::NameTables::ParFlags, "PAR_F_SCALE")->value == 16);
// The third argument makes the search ignore case, so "metal" finds the kind; by default, as in
// the next line, the same text finds nothing.
static_assert(TS::NameTables::FindName<uint16_t>(TS::NameTables::SecurityKinds, "metal", true)->value == 22);
static_assert(TS::NameTables::FindName<uint16_t>(TS::NameTables::SecurityKinds, "metal") == nullptr);

// Flags are single bits (a flag word is their or) and field types count from 0 without gaps.
TEST(NameTablesTest, FlagValuesAreSingleBitsAndFieldTypesAreDense)
{
    for (const NameFunction& function : NameFunctions)
    {
        // Field types are consecutive numbers, not bits, so 3 is valid there and would fail the
        // bit check. The table is recognised by the address of its data.
        if (function.table.data() == TS::NameTables::FieldTypes)
            continue;
        // value & (value - 1) clears the lowest set bit, so one bit leaves 0: 8 & 7 is 0, but 6 &
        // 5 is 4. Zero passes too, which PAR_F_INT needs in the loop below.
        for (const TS::NameValue<uint32_t>& row : function.table)
            EXPECT_EQ(row.value & (row.value - 1), 0u) << row.name;
    }
    for (const TS::NameValue<uint16_t>& row : TS::NameTables::ParFlags)
        EXPECT_EQ(row.value & (row.value - 1), 0u) << row.name;
    // Follows the row position, so a gap, a repeat or a swapped pair of rows fails at the first
    // wrong row.
    uint32_t expected = 0;
    for (const TS::NameValue<uint32_t>& row : TS::NameTables::FieldTypes)
        EXPECT_EQ(row.value, expected++) << row.name;
    // Bit 0x80 has no name among the field flags, and searching for it must give null.
    EXPECT_EQ(TS::NameTables::FindValue<uint32_t>(TS::NameTables::FieldFlags, 0x80), nullptr);
}

TEST(NameTablesTest, ParameterFlagTexts)
{
    struct Case
    {
        const char* text;
        uint16_t flags;
    };
    // Values are combined by or: 1 | 16 is 17, and 48 | 32768 is 32816. Naming a flag twice
    // changes nothing, as PAR_F_DATE shows in the last case. The empty text gives 0, and one
    // separator at the end is accepted.
    const Case cases[] = {
        {"PAR_F_DOUBLE|PAR_F_SCALE", 17},
        {"PAR_F_INT|PAR_F_SCALE|PAR_F_APPLY_CROSS_RATE", 48},
        {"PAR_F_INT|PAR_F_SCALE|PAR_F_APPLY_CROSS_RATE|PAR_F_LIMIT", 32816},
        {"PAR_F_INT", 0},
        {"", 0},
        {"PAR_F_DOUBLE|", 1},
        {"PAR_F_DATE|PAR_F_QTY_SCALE|PAR_F_LIMIT|PAR_F_DATE", 64 | 128 | 32768},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TS::ParFlagsFromText(c.text), c.flags) << c.text;
    EXPECT_EQ(TS::PAR_F_DOUBLE, 1);
    EXPECT_EQ(TS::PAR_F_LIMIT, 32768);
}

TEST(NameTablesTest, MalformedFlagTextsNameTheRejectedPiece)
{
    struct Case
    {
        const char* text;
        const char* rejected;
    };
    // A separator at the start or a doubled one makes an empty piece, which is refused as an
    // unknown name. Blanks are not trimmed and case matters, so "PAR_F_INT " is rejected with its
    // blank. Valid flags around a wrong one do not save the text.
    const Case cases[] = {
        {"|PAR_F_SCALE", ""},
        {"PAR_F_DOUBLE||PAR_F_SCALE", ""},
        {"PAR_F_INT | PAR_F_SCALE", "PAR_F_INT "},
        {"PAR_F_DOUBLE|par_f_scale", "par_f_scale"},
        {"PAR_F_DOUBLE|PAR_F_NOPE|PAR_F_SCALE", "PAR_F_NOPE"},
        {"|", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorText([&] { TS::ParFlagsFromText(c.text); }),
                  UnknownNameText("Unknown parameter flag ", c.rejected))
            << c.text;
}

// The empty text converts nothing, and every converted piece is reached in order.
TEST(NameTablesTest, FlagListCallsTheConverterPerPiece)
{
    std::vector<std::string> seen;
    auto record = [&](std::string_view piece) -> uint32_t
    {
        seen.emplace_back(piece);
        // The piece is already stored at this point, so the calls return 2, 4 and 8. Distinct bits
        // let the combined result show that every call was counted.
        return 1u << seen.size();
    };
    EXPECT_EQ(TS::ParseFlagList32("", record), 0u);
    EXPECT_TRUE(seen.empty());
    // The piece between the doubled separators is passed on as an empty text, while the separator
    // at the end adds no piece.
    EXPECT_EQ(TS::ParseFlagList32("a||b|", record), 2u | 4u | 8u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "", "b"}));
}

TEST(NameTablesTest, TransactionFlagTexts)
{
    EXPECT_EQ(TS::FieldFlagsFromText("FF_PARTNER|FF_REALCLASS"), 0x1000000u);
    // Two names of one value: both are accepted and cannot be told apart afterwards.
    EXPECT_EQ(TS::FieldFlagFromName("FF_HIDDEN"), TS::FieldFlagFromName("FF_EXTREF"));
    // Uses the lowest and the highest bit, so the flag word has to be an unsigned 32-bit value.
    EXPECT_EQ(TS::FieldFlagsFromText("FF_SECCODE|FF_IMMCANCEL"), 0x80000001u);
    EXPECT_EQ(TS::FieldFlagsExFromText("FF_EXT_QTY_SCALE"), 1u);
    EXPECT_EQ(TS::TransFlagsFromText("TF_NEW_ORDER|TF_KILL_ORDER|TF_EXT_REPO_NEGDEAL"), 0x20000005u);
    EXPECT_EQ(TS::TransFlagFromName("TF_EXT_REPO_NEGDEAL"), 0x20000000u);
    // The name was accepted by the other table just above. The prefix TF_EXT_ therefore does not
    // tell which table a flag is in, and a lookup does not go on to the other one.
    EXPECT_EQ(ErrorText([] { TS::TransFlagExFromName("TF_EXT_REPO_NEGDEAL"); }),
              UnknownNameText("Unknown transaction flag_ex ", "TF_EXT_REPO_NEGDEAL"));
    EXPECT_EQ(TS::TransFlagsExFromText("TF_EXT_REPLACE_ORDER|TF_EXT_SERVICE_TRANSACTION"), 0x100001u);
    // The first piece is valid, so the error must name the second one.
    EXPECT_EQ(ErrorText([] { TS::FieldFlagsExFromText("FF_EXT_QTY_SCALE|FF_SCALE"); }),
              UnknownNameText("Unknown transaction field flag_ex ", "FF_SCALE"));
    EXPECT_EQ(TS::FieldTypeFromName("FT_DYNAMIC_CHAR"), 7u);
}

TEST(NameTablesTest, SecurityKinds)
{
    for (const TS::NameValue<uint16_t>& row : TS::NameTables::SecurityKinds)
    {
        // The name must come back from the value for every row, so unlike the flag tables this one
        // cannot hold two names for a kind.
        EXPECT_EQ(TS::SecurityKindFromName(row.name), row.value);
        EXPECT_EQ(TS::SecurityKindName(row.value), row.name);
        EXPECT_EQ(TS::SecTypeName(row.value), row.name);
    }
    struct Case
    {
        const char* name;
        uint16_t kind;
    };
    // Case is ignored but the whole name must match: a trailing blank or a missing letter gives 0.
    // An unknown name raises no error here, unlike an unknown flag.
    const Case names[] = {{"spot", 1}, {"Spot", 1}, {"SPOT", 1},  {"RepoBasket", 29},
                          {"XYZ", 0},  {"", 0},     {"SPOT ", 0}, {"SPO", 0}};
    for (const Case& c : names)
        EXPECT_EQ(TS::SecurityKindFromName(c.name), c.kind) << c.name;
    // Numbers without a name, among them 0 and the largest 16-bit value, give an empty text from
    // both functions.
    for (uint16_t unnamed : {0, 8, 10, 21, 23, 24, 26, 28, 30, 0xFFFF})
    {
        EXPECT_EQ(TS::SecurityKindName(unnamed), "") << unnamed;
        EXPECT_EQ(TS::SecTypeName(unnamed), "") << unnamed;
    }
    EXPECT_EQ(TS::SecurityKindName(29), "REPOBASKET");
}

TEST(NameTablesTest, Languages)
{
    EXPECT_EQ(TS::LanguageName(Library::Lang::English), "ENG");
    EXPECT_EQ(TS::LanguageName(Library::Lang::Russian), "RUS");
    EXPECT_EQ(TS::LanguageName(Library::Lang::None), "");
    EXPECT_EQ(TS::LanguageName(static_cast<Library::Lang>(10)), "");
    // The same address on both calls shows that a stored text is returned.
    EXPECT_EQ(&TS::LanguageName(Library::Lang::English), &TS::LanguageName(Library::Lang::English));
    struct Case
    {
        const char* text;
        Library::Lang lang;
    };
    // Letters match in either case, but shorter and longer texts give None and not an error.
    const Case cases[] = {{"ENG", Library::Lang::English}, {"eng", Library::Lang::English},
                          {"rUs", Library::Lang::Russian}, {"EN", Library::Lang::None},
                          {"", Library::Lang::None},       {"ENGL", Library::Lang::None}};
    for (const Case& c : cases)
        EXPECT_EQ(TS::LanguageFromName(c.text), c.lang) << c.text;
}

TEST(NameTablesTest, LanguageOfAnElementReadsIdThenLang)
{
    struct Case
    {
        std::vector<std::pair<std::string, std::string>> attributes;
        Library::Lang lang;
    };
    // ID is read first, and Lang is used if ID is absent or empty. Attribute names ignore case, as
    // "id" shows. An ID that is filled but unknown, such as "FRA", gives None and does not fall
    // back to Lang.
    const Case cases[] = {
        {{{"ID", "RUS"}}, Library::Lang::Russian},
        {{{"ID", ""}, {"Lang", "eng"}}, Library::Lang::English},
        {{{"Lang", "Rus"}}, Library::Lang::Russian},
        {{{"id", "eng"}, {"Lang", "RUS"}}, Library::Lang::English},
        {{{"ID", "FRA"}, {"Lang", "RUS"}}, Library::Lang::None},
    };
    for (const Case& c : cases)
    {
        // A new element for every case, so that attributes of the previous one are not seen.
        Library::Xml::ElementNode element("Desc");
        for (const auto& [name, value] : c.attributes)
            element.AddAttribute(name, value);
        EXPECT_EQ(TS::LanguageOfElement("lot", element), c.lang);
    }

    // With no ID and an empty Lang there is no language to read, which is an error and not None.
    // The language under the unrelated attribute "Other" must not be picked up, and the message
    // carries the name given as the first argument.
    Library::Xml::ElementNode bare("Desc");
    bare.AddAttribute("Lang", "");
    bare.AddAttribute("Other", "ENG");
    EXPECT_EQ(ErrorText([&] { TS::LanguageOfElement("lot", bare); }),
              "Parsing error. Descriptions for element \"lot\" is not specified for any languages.");
}
} // namespace
