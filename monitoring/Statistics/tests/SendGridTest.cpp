// The send grid: first and next send times over (now, SendTimeOut, StartSendTimeOut), and the time text of
// the arming-failure message.

#include "StatisticFixtures.h"

#include "Statistics/SendGrid.h"

namespace
{
using namespace statistic_test;
using TS::Statistic::FirstSendTime;
using TS::Statistic::FormatSendTime;
using TS::Statistic::NextSendTime;

constexpr uint32_t Day = 20250307;

struct GridCase
{
    uint32_t time;
    uint32_t ms;
    uint32_t period;
    uint32_t startDelay;
    uint32_t expectedDate; // 0: unset
    uint32_t expectedTime;
};

TEST(SendGrid, FirstSendIsAGridPointAtLeastHalfAPeriodAfterTheDelay)
{
    const std::vector<GridCase> cases = {
        {120003, 400, 10, 60, Day, 120110}, // 6600 ms after 12:01:03.400
        {120006, 0, 10, 60, Day, 120120},   // 12:01:10 is only 4000 ms away
        {120005, 0, 10, 60, Day, 120110},   // exactly half a period stays
        {120004, 999, 10, 60, Day, 120110}, // 5001 ms
        {120005, 1, 10, 60, Day, 120120},   // 4999 ms
        {120000, 0, 10, 0, Day, 120010},    // a grid point itself is not "after"
        {120000, 0, 60, 0, Day, 120100},
        {235955, 0, 10, 0, 20250308, 0}, // across midnight, to midnight itself
        {235950, 0, 10, 60, 20250308, 100},
        {120000, 0, 7, 0, Day, 120005},   // multiples counted from 1970, not from the hour
        {120003, 600, 1, 0, Day, 120005}, // a period of 1: 400 ms is less than half
        {120003, 0, 0, 60, 0, 0},         // no period, no send
    };
    for (const GridCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.time) + "." + std::to_string(c.ms) + " period " +
                     std::to_string(c.period) + " delay " + std::to_string(c.startDelay));
        const CDateTime first = FirstSendTime(Local(Day, c.time, c.ms), c.period, c.startDelay);
        EXPECT_EQ(first.IsSet(), c.expectedDate != 0);
        EXPECT_EQ(first.DateAsInt(), c.expectedDate);
        EXPECT_EQ(first.TimeAsInt(), c.expectedTime);
        EXPECT_EQ(first.Nanoseconds(), 0u);
    }
}

TEST(SendGrid, NextSendSkipsAGridPointLessThanHalfAPeriodAway)
{
    const std::vector<GridCase> cases = {
        {120110, 0, 10, 0, Day, 120120},   // a tick on time
        {120110, 20, 10, 0, Day, 120120},  // a little late
        {120116, 0, 10, 0, Day, 120130},   // 6 s late: 12:01:20 is 4 s away
        {120115, 0, 10, 0, Day, 120120},   // 5 s away stays
        {120109, 999, 10, 0, Day, 120120}, // fired early: 12:01:10 is 1 ms away
        {120110, 0, 0, 0, 0, 0},
    };
    for (const GridCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.time) + "." + std::to_string(c.ms) + " period " +
                     std::to_string(c.period));
        const CDateTime next = NextSendTime(Local(Day, c.time, c.ms), c.period);
        EXPECT_EQ(next.DateAsInt(), c.expectedDate);
        EXPECT_EQ(next.TimeAsInt(), c.expectedTime);
    }
}

TEST(SendGrid, SendTimeTextHasDateTimeAndMillisecondsOrIsEmpty)
{
    EXPECT_EQ(FormatSendTime(Local(Day, 120110)), "20250307-12:01:10.000");
    EXPECT_EQ(FormatSendTime(Local(Day, 90503, 42)), "20250307-09:05:03.042");
    EXPECT_EQ(FormatSendTime(CDateTime()), "");
}
} // namespace
