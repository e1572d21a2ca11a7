// The names a description record receives from a security's names per language.

#include "Containers/SecurityNames.h"

#include "foundation/Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
using Library::Lang;
using Stored = std::tuple<uint16_t, std::string, std::string>;

// The names are written as bytes, one for each Cyrillic letter, so the test does not depend on the
// encoding of the source.
const std::string RuShort = "\xD1\xE1\xE5\xF0";                // Сбер
const std::string RuFull = "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA"; // Сбербанк
// A Cyrillic letter, then three Latin ones.
const std::string CyrillicFirst = std::string(1, '\xE1') + "bcd";
// Expected English names come from the library's own function. The cases that use it check which
// names are spelled out and when, not the spelling itself, which the record test below compares
// with a literal.
const std::string Tr(const std::string& s)
{
    return Library::Utils::Transliterate(s);
}

// One case: the names a security has, and the entries that must come out, in order, as language
// number, short name and full name. Russian is 25 and English 9.
struct NamesCase
{
    const char* name;
    TS::SecurityNameTable names;
    std::vector<Stored> expected;
};

class SecurityNames : public ::testing::TestWithParam<NamesCase>
{
};

// Runs the rule with a callback that collects the entries. Comparing whole vectors checks the
// order and the absence of extra entries as well.
TEST_P(SecurityNames, StoresRussianThenEnglish)
{
    const NamesCase& c = GetParam();
    std::vector<Stored> stored;
    TS::EmitSecurityNames(c.names, [&](uint16_t lang, const std::string& s, const std::string& f)
                          { stored.emplace_back(lang, s, f); });
    EXPECT_EQ(stored, c.expected);
}

// The store called in place takes the names the security holds straight from its table and the other
// cases through the rule: the entries are the rule's all the same.
TEST_P(SecurityNames, AStoreCalledInPlaceGetsTheSameEntries)
{
    const NamesCase& c = GetParam();
    std::vector<Stored> stored;
    // The store is a named object here, so the same one serves for every entry. It copies the
    // texts, which keeps the result valid whatever the lifetime of the strings it was given.
    auto store = [&](uint16_t lang, const std::string& s, const std::string& f)
    { stored.emplace_back(lang, s, f); };
    TS::EmitSecurityNamesInPlace(c.names, store);
    EXPECT_EQ(stored, c.expected);
}

// The rule behind the cases: Russian names go out as 25, followed by the English ones as 9 if
// there are any, or else by the Russian ones transliterated. That last step is left out if either
// Russian name is empty. Names without a language stand in for Russian, and then the 9 entry is
// always made from them, even beside English names or when they are empty. English alone gives
// just 9, and other languages give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SecurityNames,
    ::testing::Values(
        NamesCase{"UnnamedLanguageWinsOverEnglish",
                  {{Lang::None, {RuShort, RuFull}}, {Lang::English, {"Own", "Own name"}}},
                  {{25, RuShort, RuFull}, {9, Tr(RuShort), Tr(RuFull)}}},
        NamesCase{"RussianOnlyIsTransliterated",
                  {{Lang::Russian, {RuShort, RuFull}}},
                  {{25, RuShort, RuFull}, {9, Tr(RuShort), Tr(RuFull)}}},
        NamesCase{"BothKeptUnchanged",
                  {{Lang::Russian, {RuShort, RuFull}}, {Lang::English, {"Sber", "Sberbank"}}},
                  {{25, RuShort, RuFull}, {9, "Sber", "Sberbank"}}},
        NamesCase{"EnglishOnly", {{Lang::English, {"Sber", "Sberbank"}}}, {{9, "Sber", "Sberbank"}}},
        NamesCase{"UnnamedLanguageAlone",
                  {{Lang::None, {"Own", "Own name"}}},
                  {{25, "Own", "Own name"}, {9, Tr("Own"), Tr("Own name")}}},
        NamesCase{"EnglishBesideOtherLanguages",
                  {{static_cast<Lang>(3), {"Three", "Three"}}, {Lang::English, {"Sber", "Sberbank"}}},
                  {{9, "Sber", "Sberbank"}}},
        NamesCase{"EmptyFullNameGivesNoEnglish", {{Lang::Russian, {RuShort, ""}}}, {{25, RuShort, ""}}},
        NamesCase{"NoNames", {}, {}},
        NamesCase{"OtherLanguagesAroundAreIgnored",
                  {{static_cast<Lang>(3), {"Three", "Three"}},
                   {Lang::Russian, {RuShort, RuFull}},
                   {static_cast<Lang>(40), {"Forty", "Forty"}}},
                  {{25, RuShort, RuFull}, {9, Tr(RuShort), Tr(RuFull)}}},
        NamesCase{"OtherLanguagesAloneGiveNothing", {{static_cast<Lang>(12), {"Twelve", "Twelve"}}}, {}},
        // Plain ASCII names are their own spelling; a Cyrillic letter anywhere, at a word's last byte or
        // right after a whole word included, is spelled out.
        NamesCase{"AsciiRussianNamesOfWordLengths",
                  {{Lang::Russian, {"Sec1234", "Security 123456"}}},
                  {{25, "Sec1234", "Security 123456"}, {9, "Sec1234", "Security 123456"}}},
        NamesCase{"AsciiRussianNamesOfWholeWords",
                  {{Lang::Russian, {"Security", "Security Security"}}},
                  {{25, "Security", "Security Security"}, {9, "Security", "Security Security"}}},
        NamesCase{"CyrillicAtAWordsLastByte",
                  {{Lang::Russian, {"Securit\xE1", "Securit\xE1y"}}},
                  {{25, "Securit\xE1", "Securit\xE1y"}, {9, Tr("Securit\xE1"), Tr("Securit\xE1y")}}},
        NamesCase{"CyrillicRightAfterAWord",
                  {{Lang::Russian, {"Security\xE1", "Security Securit\xE1"}}},
                  {{25, "Security\xE1", "Security Securit\xE1"},
                   {9, Tr("Security\xE1"), Tr("Security Securit\xE1")}}},
        NamesCase{"UnnamedLanguageMixedAscii",
                  {{Lang::None, {"Sber", RuFull + " 2"}}},
                  {{25, "Sber", RuFull + " 2"}, {9, "Sber", Tr(RuFull + " 2")}}},
        NamesCase{"CyrillicInShortNames",
                  {{Lang::Russian, {"\xE1", "S\xE1z"}}},
                  {{25, "\xE1", "S\xE1z"}, {9, Tr("\xE1"), Tr("S\xE1z")}}},
        NamesCase{"CyrillicInNamesOfFourToSevenBytes",
                  {{Lang::Russian, {CyrillicFirst, "abcdef\xE1"}}},
                  {{25, CyrillicFirst, "abcdef\xE1"}, {9, Tr(CyrillicFirst), Tr("abcdef\xE1")}}},
        NamesCase{
            "AsciiShortNames", {{Lang::Russian, {"S", "S12345"}}}, {{25, "S", "S12345"}, {9, "S", "S12345"}}},
        NamesCase{
            "EmptyShortNameGivesNoEnglish", {{Lang::Russian, {"", "Security"}}}, {{25, "", "Security"}}},
        NamesCase{"UnnamedLanguageEmptyNames", {{Lang::None, {"", ""}}}, {{25, "", ""}, {9, "", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the form that takes a store function and a record, where the callback has no state of its
// own and gets the record as its first argument.
TEST(SecurityNamesRecord, TheStoreOperationOfARecordGetsEveryEntry)
{
    struct Record
    {
        std::vector<Stored> names;
    };
    Record record;
    // A lambda without captures converts to a plain function pointer, which is the form this
    // overload is given. It returns 0 after each entry.
    uint32_t (*push)(Record*, uint16_t, const char*,
                     const char*) = [](Record* r, uint16_t lang, const char* s, const char* f) -> uint32_t
    {
        r->names.emplace_back(lang, s, f);
        return 0;
    };
    TS::EmitSecurityNames({{Lang::Russian, {RuShort, RuFull}}}, push, &record);
    ASSERT_EQ(record.names.size(), 2u);
    // The second entry is the English one made from the Russian full name. The literal checks the
    // spelling without help from Tr.
    EXPECT_EQ(std::get<2>(record.names[1]), "Sberbank");
}

// The table acts as a small map sorted by language number, so walking it gives the order 0, 9, 25
// whatever the order in which names were set.
TEST(SecurityNameTable, KeepsOneEntryPerLanguageInLanguageOrder)
{
    TS::SecurityNameTable names;
    names.Set(Lang::Russian, {RuShort, RuFull});
    names.Set(Lang::English, {"Sber", "Sberbank"});
    names.Set(Lang::None, {"N", "No language"});
    // Setting a language again replaces both of its names and adds no second entry.
    names.Set(Lang::English, {"SberE", "Sberbank PJSC"});
    std::vector<Stored> entries;
    for (const auto& [lang, pair] : names)
        entries.emplace_back(static_cast<uint16_t>(lang), pair.first, pair.second);
    const std::vector<Stored> expected = {
        {0, "N", "No language"}, {9, "SberE", "Sberbank PJSC"}, {25, RuShort, RuFull}};
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(names.count(Lang::English), 1u);
    // Two kinds of miss: 7 falls between the entries 0 and 9, and 30 lies past the last one, 25.
    EXPECT_TRUE(names.find(static_cast<Lang>(7)) == names.end());
    EXPECT_TRUE(names.find(static_cast<Lang>(30)) == names.end());

    // A list behaves differently from Set when a language is repeated: the first entry stays, so
    // Russian keeps R1 and R2 is dropped.
    const TS::SecurityNameTable listed = {{Lang::Russian, {"R1", "First"}},
                                          {Lang::English, {"E", "English"}},
                                          {Lang::Russian, {"R2", "Second"}}};
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.begin()->first, Lang::English);
    EXPECT_EQ(listed.find(Lang::Russian)->second.first, "R1");
    TS::SecurityNameTable copy = listed;
    EXPECT_EQ(copy, listed);
    // The copy has its own entries, so a change to it must not reach the table it came from.
    copy.Set(Lang::Russian, {"R3", "Third"});
    EXPECT_EQ(listed.find(Lang::Russian)->second.first, "R1");
}

// Names set from texts make the same table as names set as a pair: entries inserted before, between and
// after the others, replaced by longer, shorter and empty names (short ones and ones past the small
// string size).
TEST(SecurityNameTable, NamesFromTextsMakeTheSameEntriesAsPairs)
{
    // Long enough that a name replaced by one of these, or the other way round, changes how the
    // string keeps its text, which is where an update in place could go wrong.
    const std::string longShort(31, 's');
    const std::string longFull(127, 'f');
    // The order of steps matters. English comes first, then Russian is added after it, the unnamed
    // language before both, and 12 between 9 and 25. Names are replaced in between, and 30 goes to
    // the end.
    const std::vector<std::tuple<Lang, std::string, std::string>> steps = {
        {Lang::English, "E", "English"},
        {Lang::Russian, RuShort, RuFull},
        {Lang::None, "", ""},
        {Lang::English, longShort, longFull},
        {static_cast<Lang>(12), "M", "Middle"},
        {Lang::Russian, "", "R"},
        {Lang::English, "E2", ""},
        {Lang::None, longShort, "N"},
        {static_cast<Lang>(30), "L", longFull}};
    TS::SecurityNameTable fromTexts;
    TS::SecurityNameTable fromPairs;
    // std::map is the yardstick: it sorts by language and replaces on assignment, just as the
    // table has to.
    std::map<Lang, TS::SecurityNameTable::Names> model;
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        const auto& [lang, shortName, fullName] = steps[i];
        // The same step is taken through both forms of Set, once from two texts and once from a
        // pair, and the tables must agree after it.
        fromTexts.Set(lang, std::string_view(shortName), std::string_view(fullName));
        fromPairs.Set(lang, TS::SecurityNameTable::Names{shortName, fullName});
        model[lang] = {shortName, fullName};
        ASSERT_EQ(fromTexts, fromPairs) << i;
        // The entries in language order, each found, the copy the same (one entry and more).
        const std::vector<TS::SecurityNameTable::value_type> expected(model.begin(), model.end());
        // The copy is made after every step, so tables of one entry up to five are copied,
        // including ones whose names have just been replaced.
        const TS::SecurityNameTable copy = fromTexts;
        // The three tables are read through const pointers, so the const begin, end and find are
        // the ones used.
        for (const TS::SecurityNameTable* table :
             {&std::as_const(fromTexts), &std::as_const(fromPairs), &copy})
        {
            ASSERT_EQ(std::vector<TS::SecurityNameTable::value_type>(table->begin(), table->end()), expected)
                << i;
            // The result of find is used without a test for end, since the comparison just above
            // has shown that every language of the model is in the table.
            for (const auto& [language, names] : model)
                EXPECT_EQ(table->find(language)->second, names) << i;
        }
        EXPECT_EQ(copy, fromTexts) << i;
    }
    // Nine steps leave five languages: 0, 9, 12, 25 and 30. The other four steps replaced names.
    EXPECT_EQ(fromTexts.size(), 5u);
    EXPECT_TRUE(fromTexts.find(static_cast<Lang>(7)) == fromTexts.end());
}
} // namespace
