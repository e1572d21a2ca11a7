/*
 * Pins how a separated text list becomes a set of values and how a mode turns that set into a yes
 * or no. Mode 1 passes the values in the set and mode 2 passes those outside it. CFilter is driven
 * through SetInclude and SetExclude, which replace mode and values together, while CFilterValues
 * takes the mode as a number and so lets the tests reach other modes as well. The same rules are
 * checked for strings and for 64-bit integers, whose parsing can also throw.
 */
#include "foundation/Utils/Filter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using Library::Utils::CFilter;
using Library::Utils::CFilterValues;
using StringSet = std::set<std::string>;
using IntSet = std::set<int64_t>;

TEST(Filter, ParsesListsWithTrimmingAndSeparatorRuns)
{
    struct Case
    {
        const char* text;
        StringSet values;
    };
    // The results fit this reading: separators before a piece are skipped, one after it is
    // consumed, and a remainder of separators alone gives one empty value. So "A|" ends after A,
    // while "A||" leaves "|" behind, which reads as empty just as the text "|" does.
    const std::vector<Case> cases = {
        {"A|B||C", {"A", "B", "C"}}, {"|A", {"A"}}, {"A|", {"A"}}, {"A||", {"A", ""}}, {" A | B", {"A", "B"}},
        {"A|   |B", {"", "A", "B"}}, // a piece of blanks only becomes the empty value
        {"B|A|B", {"A", "B"}},       {"", {}},      {"|", {""}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CFilter<std::string> filter;
        filter.SetInclude(c.text, '|');
        EXPECT_EQ(filter.GetValues().Values(), c.values);
    }
}

TEST(Filter, IncludeAndExcludeModes)
{
    CFilter<std::string> filter;
    filter.SetInclude("A|B||C", '|');
    EXPECT_TRUE(filter.Matches("A"));
    EXPECT_FALSE(filter.Matches("D"));
    EXPECT_TRUE(filter.Rejects("D"));
    EXPECT_FALSE(filter.Matches("a")); // case-sensitive
    EXPECT_EQ(filter.IncludedValues(), (StringSet{"A", "B", "C"}));
    // The accessor for the mode that is not active returns an empty set even though the filter
    // holds values.
    EXPECT_TRUE(filter.ExcludedValues().empty());

    filter.SetExclude("A|B||C", '|');
    EXPECT_FALSE(filter.Matches("A"));
    EXPECT_TRUE(filter.Matches("D"));
    EXPECT_TRUE(filter.IncludedValues().empty());
    EXPECT_EQ(filter.ExcludedValues(), (StringSet{"A", "B", "C"}));

    // A new include list switches the mode back and replaces every value.
    filter.SetInclude("X", '|');
    EXPECT_EQ(filter.IncludedValues(), StringSet{"X"});
    EXPECT_TRUE(filter.Matches("X"));
    EXPECT_FALSE(filter.Matches("A"));

    CFilter<std::string> caseFilter;
    caseFilter.SetInclude("abc", '|');
    EXPECT_FALSE(caseFilter.Matches("ABC"));
}

TEST(Filter, EmptyListPassesEverythingInEveryMode)
{
    for (uint32_t mode : {0u, 1u, 2u, 7u})
    {
        SCOPED_TRACE(mode);
        const CFilterValues<std::string> values(mode);
        EXPECT_TRUE(values.Matches("anything"));
        EXPECT_TRUE(values.Matches(""));
    }
    CFilter<std::string> fresh; // include mode, no values
    EXPECT_EQ(fresh.GetValues().GetMode(), 1u);
    EXPECT_TRUE(fresh.Matches("X"));
    // An empty text leaves no values, so the filter passes everything instead of keeping an
    // earlier list.
    fresh.SetExclude("", '|');
    EXPECT_TRUE(fresh.Matches("X"));
}

TEST(Filter, OtherModesPassNothingOnceValuesExist)
{
    // Mode 3 is not include and exclude combined: the modes are compared as whole numbers, not as
    // bits.
    for (uint32_t mode : {0u, 3u})
    {
        SCOPED_TRACE(mode);
        CFilterValues<std::string> values(mode);
        // Add returns whether the value was new, so the repeat gives false.
        EXPECT_TRUE(values.Add("A"));
        EXPECT_FALSE(values.Add("A"));
        EXPECT_FALSE(values.Matches("A"));
        EXPECT_FALSE(values.Matches("B"));
        EXPECT_TRUE(values.IncludedValues().empty());
        EXPECT_TRUE(values.ExcludedValues().empty());
    }
}

TEST(Filter, CopyAndAssignTakeModeAndValues)
{
    const CFilterValues<std::string> parsed(2, "A|B", '|');
    CFilter<std::string> filter;
    filter.Assign(parsed);
    EXPECT_EQ(filter.ExcludedValues(), (StringSet{"A", "B"}));
    EXPECT_FALSE(filter.Matches("A"));

    CFilter<std::string> copy(filter);
    filter.SetInclude("Z", '|'); // the copy is independent
    EXPECT_EQ(copy.ExcludedValues(), (StringSet{"A", "B"}));

    CFilter<std::string> assigned;
    assigned.Assign(copy);
    EXPECT_EQ(assigned.GetValues().GetMode(), 2u);
    EXPECT_EQ(assigned.ExcludedValues(), (StringSet{"A", "B"}));
}

TEST(Filter, Int64Lists)
{
    struct Case
    {
        const char* text;
        IntSet values;
    };
    // A piece is read as far as its digits go: "12abc" gives 12, and "x", with no digits, gives 0
    // and is not skipped.
    const std::vector<Case> cases = {
        {"1|2|x", {0, 1, 2}},
        {" -5 | +7 |12abc", {-5, 7, 12}},
        {"-9223372036854775808", {INT64_MIN}},
        {"-99999999999999999999", {INT64_MIN}}, // negative overflow saturates silently
        {"9223372036854775806", {9223372036854775806}},
        {"3|3", {3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CFilter<int64_t> filter;
        filter.SetInclude(c.text, '|');
        EXPECT_EQ(filter.IncludedValues(), c.values);
    }
    CFilter<int64_t> filter;
    filter.SetExclude("1|2", '|');
    EXPECT_FALSE(filter.Matches(1));
    EXPECT_TRUE(filter.Matches(3));
}

TEST(Filter, Int64OverflowThrowsWithThePieceAndKeepsEarlierValues)
{
    // The largest int64_t is refused like the numbers beyond it; one less is still accepted, as
    // the table above shows.
    for (const char* big : {"9223372036854775808", "9223372036854775807", "123456789012345678901"})
    {
        SCOPED_TRACE(big);
        CFilter<int64_t> filter;
        // Gives the filter an old value, so that the last check can tell whether the failing call
        // had already cleared it.
        filter.SetInclude("7", '|');
        // Pieces are taken in byte order: "1" sorts before the big number, "A" (read as 0) after it.
        const std::string text = std::string("1|") + big + "|A";
        try
        {
            filter.SetExclude(text, '|');
            ADD_FAILURE() << "no exception";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), big);
        }
        // A failed call does not roll back: the mode is already exclude, since the set would
        // otherwise come back empty, and the list is only partly filled. Whoever catches the
        // exception has to set the filter again before using it.
        EXPECT_EQ(filter.ExcludedValues(), IntSet{1}); // old value 7 gone, 1 read before the failure
    }
    EXPECT_THROW((CFilterValues<int64_t>(1, "9223372036854775808", '|')), std::out_of_range);
}
