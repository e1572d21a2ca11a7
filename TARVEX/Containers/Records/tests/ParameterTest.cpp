// Parameter descriptions: enumeration lists per language with their 512-byte joined limit, lookups
// by exact and folded text, and the copy rules of the send position.

#include "Containers/Parameter.h"

#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Library::Lang;
using TS::Data::CParameter;

// Exercises the rules that a parameter description keeps for its enumeration lists, its lookups,
// its equality and its copies. Each test builds its own CParameter, and where a refusal matters a
// LogWatch captures the log, telling a silent refusal (a duplicate) from a reported one (a joined
// text that would grow too long). The copy tests rely on the send position belonging to the
// individual object: copying and equality pass over it.
TEST(Parameter, DuplicatesAreRefusedSilentlyAndValuesJoinInOrder)
{
    const testsupport::LogWatch log;
    CParameter p("STATUS");
    EXPECT_TRUE(p.AddEnumValue(Lang::Russian, "A"));
    EXPECT_TRUE(p.AddEnumValue(Lang::Russian, "B"));
    EXPECT_FALSE(p.AddEnumValue(Lang::Russian, "A"));
    // Ensure answers whether the value is in the list afterwards, so a duplicate gives true here
    // where AddEnumValue gives false.
    EXPECT_TRUE(p.EnsureEnumValue(Lang::Russian, "A"));
    EXPECT_TRUE(p.EnsureEnumValue(Lang::Russian, "C"));
    EXPECT_EQ(p.JoinedEnumValues(Lang::Russian), "A|B|C");
    EXPECT_EQ(p.JoinedEnumValues(Lang::English), "");
    EXPECT_TRUE(p.EnumValues(Lang::English).empty());
    EXPECT_EQ(testsupport::CountOf(log.Text(), "[ERROR]"), 0);
}

TEST(Parameter, EmptyValuesKeepTheirPlaceInTheJoinedText)
{
    CParameter p("X");
    // The empty string counts as a value and gets its own separator, hence two bars in a row.
    for (const char* v : {"A", "", "B"})
        EXPECT_TRUE(p.AddEnumValue(Lang::English, v));
    EXPECT_EQ(p.JoinedEnumValues(Lang::English), "A||B");
}

struct LimitCase
{
    const char* name;
    std::size_t joinedLength; // length of the joined text before the new value
    std::size_t valueLength;
    bool accepted;
};

class ParameterLimit : public ::testing::TestWithParam<LimitCase>
{
};

// Fills a language with values of 9 bytes and one remainder so that the joined text has `length` bytes.
void FillJoined(CParameter& p, Lang lang, std::size_t length)
{
    std::size_t total = 0;
    char letter = 'a';
    while (total < length)
    {
        const std::size_t separator = total == 0 ? 0 : 1;
        std::size_t size = std::min<std::size_t>(9, length - total - separator);
        // For 510 bytes the total reaches 499, leaving 10 after the separator. Taking 9 would
        // strand one byte, so 8 are taken (total 508), and the last value is a separator plus one
        // character.
        if (length - total - separator - size == 1) // never leave a gap of one byte (a separator alone)
            --size;
        // Each value repeats a character of its own, so none is refused as a duplicate; 510 bytes
        // take 52 values.
        ASSERT_TRUE(p.AddEnumValue(lang, std::string(size, letter++)));
        total += separator + size;
    }
    ASSERT_EQ(p.JoinedEnumValues(lang).size(), length);
}

TEST_P(ParameterLimit, TheJoinedTextMayReachButNotPassTheLimit)
{
    const LimitCase& c = GetParam();
    const testsupport::LogWatch log;
    CParameter p("LIST");
    FillJoined(p, Lang::English, c.joinedLength);
    const std::string before = p.JoinedEnumValues(Lang::English);
    const std::string value(c.valueLength, 'Z');
    EXPECT_EQ(p.AddEnumValue(Lang::English, value), c.accepted);
    // The error must quote the list as it was before the refused value, which is why `before` is
    // saved ahead of the call.
    const std::string expected =
        "[ERROR] Max length exceeded [EnumValues=" + before + "][UpcomingValue=" + value + "][MaxLength=512]";
    EXPECT_EQ(testsupport::CountOf(log.Text(), expected), c.accepted ? 0 : 1);
    EXPECT_EQ(p.JoinedEnumValues(Lang::English), c.accepted ? before + "|" + value : before);
}

// The separator counts towards the limit: 510 + 1 + 1 = 512 is accepted, 510 + 1 + 2 = 513 is not.
INSTANTIATE_TEST_SUITE_P(Cases, ParameterLimit,
                         ::testing::Values(LimitCase{"ReachesTheLimit", 510, 1, true},
                                           LimitCase{"OneByteOver", 510, 2, false},
                                           LimitCase{"FarBelow", 100, 50, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Parameter, TheFirstValueOfALanguageIsTakenWhateverItsLength)
{
    CParameter p("LONG");
    // With an empty list the limit is not applied, so 600 bytes go in; after that even one more
    // character is refused.
    EXPECT_TRUE(p.AddEnumValue(Lang::Russian, std::string(600, 'x')));
    EXPECT_FALSE(p.AddEnumValue(Lang::Russian, "y"));
    // Another language has its own list and limit.
    EXPECT_TRUE(p.AddEnumValue(Lang::English, "y"));
    EXPECT_EQ(p.EnumValues(Lang::Russian).size(), 1u);
}

TEST(Parameter, FindEnumIndexFoldsWindows1251LettersOnlyWhenNotExact)
{
    CParameter p("SIDE");
    // Most of these letters differ from their lower case by 0x20, but the last pair, 0xA8 and
    // 0xB8, differs by 0x10, so folding cannot be one fixed offset.
    const std::string upper = "\xCF\xD0\xC8\xC2\xC5\xD2\xA8"; // ПРИВЕТЁ
    const std::string lower = "\xEF\xF0\xE8\xE2\xE5\xF2\xB8"; // приветё
    ASSERT_TRUE(p.AddEnumValue(Lang::Russian, "Buy"));
    ASSERT_TRUE(p.AddEnumValue(Lang::Russian, upper));

    // The last argument asks for an exact match; false also allows a folded one.
    const auto folded = p.FindEnumIndex(Lang::Russian, lower, false);
    ASSERT_TRUE(folded.HasValue());
    EXPECT_EQ(folded.Value(), 1u);
    EXPECT_TRUE(p.FindEnumIndex(Lang::Russian, lower, true).IsNull());
    EXPECT_EQ(p.FindEnumIndex(Lang::Russian, "BUY", false).Value(), 0u);
    EXPECT_TRUE(p.FindEnumIndex(Lang::Russian, "BUY", true).IsNull());
    EXPECT_EQ(p.FindEnumIndex(Lang::Russian, upper, true).Value(), 1u);

    const auto missing = p.FindEnumIndex(Lang::English, "Buy", false);
    EXPECT_TRUE(missing.IsNull());
    // A null result still yields 0, which is also the index of the first value, so callers must
    // test IsNull before using it.
    EXPECT_EQ(missing.Value(), 0u);
}

TEST(Parameter, LanguagesAreVisitedInAscendingOrder)
{
    CParameter p("X");
    // Russian goes in first, so visiting in insertion order would fail the test.
    p.AddEnumValue(Lang::Russian, "a");
    p.AddEnumValue(Lang::English, "b");
    std::vector<Lang> seen;
    p.ForEachEnumLanguage([&](Lang lang) { seen.push_back(lang); });
    EXPECT_EQ(seen, (std::vector<Lang>{Lang::English, Lang::Russian}));
}

TEST(Parameter, CopiesTakeEverythingButTheSendPosition)
{
    CParameter source("LAST");
    source.par_id = 3;
    source.flags = 1;
    source.scale = 2;
    source.par_info = 10;
    source.par_info_ex = 20;
    source.short_name.Set(Lang::English, "Last");
    source.long_name.Set(Lang::English, "Last price");
    source.AddEnumValue(Lang::English, "v");
    source.SetSendPosition(7);
    EXPECT_TRUE(source.IsDouble());

    const CParameter copy(source);
    EXPECT_TRUE(copy.GetSendPosition().IsNull());
    // Equal although the source has position 7 and the copy has none.
    EXPECT_TRUE(copy == source);

    CParameter target("OTHER");
    target.SetSendPosition(4);
    target = source;
    // Assignment keeps the target's own 4 and does not take the source's 7.
    EXPECT_EQ(target.GetSendPosition().Value(), 4u);
    EXPECT_TRUE(target == source);

    CParameter unset("LAST");
    unset = source;
    EXPECT_TRUE(unset.GetSendPosition().IsNull());

    // A vector that grows relocates its descriptions without losing their send positions.
    std::vector<CParameter> list;
    // push_back copies and so drops the position, which is why it is set on the element inside the
    // vector.
    list.push_back(source);
    list.front().SetSendPosition(1);
    // These appends force reallocations. A vector copies its elements if their move constructor
    // may throw, and a copy would lose the position, so relocation has to go through a move.
    for (int i = 0; i < 40; ++i)
        list.emplace_back("P" + std::to_string(i));
    EXPECT_EQ(list.front().GetSendPosition().Value(), 1u);
}

TEST(Parameter, EqualityComparesEveryDescribedField)
{
    CParameter base("LAST");
    base.AddEnumValue(Lang::English, "a");
    // Applies one change to a fresh copy of the base and tells whether equality notices it, so
    // changes never add up between checks.
    const auto differs = [&](auto change)
    {
        CParameter other(base);
        change(other);
        return !(other == base);
    };
    EXPECT_TRUE(differs([](CParameter& p) { p.par_id = 1; }));
    EXPECT_TRUE(differs([](CParameter& p) { p.flags = 2; }));
    EXPECT_TRUE(differs([](CParameter& p) { p.scale = 2; }));
    EXPECT_TRUE(differs([](CParameter& p) { p.par_info = 2; }));
    EXPECT_TRUE(differs([](CParameter& p) { p.par_info_ex = 2; }));
    EXPECT_TRUE(differs([](CParameter& p) { p.db_name = "BID"; }));
    EXPECT_TRUE(differs([](CParameter& p) { p.short_name.Set(Lang::English, "s"); }));
    EXPECT_TRUE(differs([](CParameter& p) { p.long_name.Set(Lang::English, "l"); }));
    EXPECT_TRUE(differs([](CParameter& p) { p.AddEnumValue(Lang::English, "b"); }));
    // The same text under another language must also count as a difference.
    EXPECT_TRUE(differs([](CParameter& p) { p.AddEnumValue(Lang::Russian, "a"); }));
    EXPECT_FALSE(differs([](CParameter& p) { p.SetSendPosition(3); }));
}
} // namespace
