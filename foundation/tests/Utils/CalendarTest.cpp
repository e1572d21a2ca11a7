/*
 * Checks calendar helpers that carry dates as yyyymmdd and times as hhmmss integers: building,
 * validating, shifting and splitting them, and reading them from the clock. Results that depend on
 * local time are tested inside a ScopedTimeZone, so the expected numbers do not depend on the
 * machine's own zone. Tests of the current time either bracket the call with two clock readings or
 * set the test clock first. Tick counters and name lookups are covered at the end.
 */
#include "foundation/Utils/Calendar.h"

#include "Utils/ScopedTimeZone.h"
#include "platform/TestClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using namespace Library::Utils;

namespace
{
// A zone three hours east of UTC without daylight saving, and one with European summer time.
constexpr const char* kEast3 = "UTC-3";
// POSIX zone strings count offsets westward, so CET-1 is one hour east of UTC. Summer time starts
// on the last Sunday of March at the default 02:00 and ends on the last Sunday of October at
// 03:00.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";
} // namespace

TEST(Calendar, BuildsAndSplitsIntegers)
{
    EXPECT_EQ(MakeDateInt(2024, 5, 10), 20240510u);
    EXPECT_EQ(MakeTimeInt(9, 30, 0), 93000u);

    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 mean May 2024.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 10;
    tm.tm_hour = 23;
    tm.tm_min = 5;
    tm.tm_sec = 7;
    EXPECT_EQ(DateIntFromTm(tm), 20240510u);
    EXPECT_EQ(TimeIntFromTm(tm), 230507u);

    struct Case
    {
        uint32_t timeInt, ms;
    };
    for (const Case c : std::vector<Case>{{235959, 999}, {0, 0}, {93000, 1}, {120000, 500}})
    {
        const uint32_t packed = PackTimeInt(c.timeInt, c.ms);
        // The starting values are out of range for a time, so a field that UnpackTime fails to
        // write shows up in the checks.
        uint32_t h = 99, m = 99, s = 99, ms = 9999;
        UnpackTime(packed, h, m, s, ms);
        EXPECT_EQ(h, c.timeInt / 10000) << c.timeInt;
        // For 235959, dividing by 100 gives 2359 and the remainder by 100 gives minute 59.
        EXPECT_EQ(m, c.timeInt / 100 % 100) << c.timeInt;
        EXPECT_EQ(s, c.timeInt % 100) << c.timeInt;
        EXPECT_EQ(ms, c.ms) << c.timeInt;
        // Converting back drops the milliseconds, so the result equals the input even when ms is
        // not 0.
        EXPECT_EQ(PackedToTimeInt(packed), c.timeInt);
    }
    // The bit layout: hour 31-24, minute 23-16, second 15-10, millisecond 9-0.
    EXPECT_EQ(PackTime(23, 59, 59, 999), (23u << 24) | (59u << 16) | (59u << 10) | 999u);

    EXPECT_EQ(MicrosPerSecond(), 1000000u);
    EXPECT_EQ(MillisPerSecond(), 1000u);
    EXPECT_EQ(NanosPerMilli(), 1000000u);
    EXPECT_EQ(SecondsPerDay(), 86400u);
}

TEST(Calendar, ValidatesDates)
{
    struct Case
    {
        uint32_t date;
        bool valid;
    };
    // The accepted years run from 1601 to 9999, with both edges tested from each side. 1900 has no
    // 29 February because it divides by 100, while 2000 has one because it divides by 400. The
    // largest uint32_t must be rejected, not wrap into a plausible date.
    const std::vector<Case> cases = {
        {20240229, true},     {20230229, false}, {19000229, false}, {20000229, true},   {20240431, false},
        {20240430, true},     {20240631, false}, {20240931, false}, {20241131, false},  {20241231, true},
        {20240131, true},     {20241232, false}, {20241301, false}, {20240001, false},  {20240100, false},
        {16001231, false},    {16010101, true},  {99991231, true},  {100000101, false}, {0, false},
        {4294967295u, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDate(c.date), c.valid) << c.date;

    // The day is compared as a signed number.
    EXPECT_FALSE(IsValidYmd(2024, 5, -1));
    EXPECT_FALSE(IsValidYmd(2024, 0, 10));
    EXPECT_TRUE(IsValidYmd(2024, 12, 31));

    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
}

TEST(Calendar, ValidatesTimes)
{
    struct Case
    {
        uint32_t timeInt;
        bool valid;
    };
    // Midnight is written as 0, so 240000 is refused, and second 60 is refused too, which leaves
    // no room for a leap second.
    for (const Case& c : std::vector<Case>{{240000, false},
                                           {235960, false},
                                           {236000, false},
                                           {0, true},
                                           {235959, true},
                                           {93000, true},
                                           {4294967295u, false}})
        EXPECT_EQ(IsValidTimeInt(c.timeInt), c.valid) << c.timeInt;

    // The two functions differ in the limit of the last field: 999 for milliseconds, 999999 for
    // microseconds.
    EXPECT_TRUE(IsValidTimeMs(23, 59, 59, 999));
    EXPECT_FALSE(IsValidTimeMs(23, 59, 59, 1000));
    EXPECT_TRUE(IsValidTimeUs(23, 59, 59, 999999));
    EXPECT_FALSE(IsValidTimeUs(23, 59, 59, 1000000));
    EXPECT_FALSE(IsValidTimeUs(24, 0, 0, 0));
}

TEST(Calendar, HhmmssToSecondsTruncatesEachFieldTowardZero)
{
    struct Case
    {
        int32_t hhmmss, seconds;
    };
    // Each field keeps the sign of the whole number: -13000 splits into -1 hour and -30 minutes,
    // giving -3600 - 1800 = -5400. Rounding down would instead make the hour -2.
    for (const Case& c : std::vector<Case>{{30000, 10800},
                                           {-13000, -5400},
                                           {-10000, -3600},
                                           {0, 0},
                                           {235959, 86399},
                                           {-5959, -3599},
                                           {100, 60},
                                           {-1, -1}})
        EXPECT_EQ(HhmmssToSeconds(c.hhmmss), c.seconds) << c.hhmmss;
}

TEST(Calendar, ShiftDateTimeIntsMovesLocalWallClock)
{
    struct Case
    {
        const char* tz;
        uint32_t date, time;
        int32_t shift;
        uint32_t outDate, outTime;
    };
    // The shift counts elapsed seconds, not steps of the wall clock. In the spring row 23:30 CET
    // is 22:30 UTC; three hours later it is 01:30 UTC, past the change at 01:00 UTC, so the local
    // time reads 03:30 and not 02:30.
    const std::vector<Case> cases = {
        {kEast3, 20240510, 233000, 3600, 20240511, 3000},
        {kEast3, 20240510, 233000, 0, 20240510, 233000},
        {kEast3, 20240101, 3000, -3600, 20231231, 233000},
        {kEast3, 20241231, 235959, 1, 20250101, 0},
        // Whatever the season of the moment the test runs in, a date is taken in its own season.
        {kCet, 20240110, 233000, 3600, 20240111, 3000},
        {kCet, 20240710, 233000, 3600, 20240711, 3000},
        // Across the start of summer time (02:00 CET becomes 03:00 CEST on 2024-03-31).
        {kCet, 20240330, 233000, 10800, 20240331, 33000},
        // Across its end (03:00 CEST becomes 02:00 CET on 2024-10-27): 21:30 UTC + 3 h is still summer time.
        {kCet, 20241026, 233000, 10800, 20241027, 23000},
    };
    for (const Case& c : cases)
    {
        // The zone is set anew for each row, since one table mixes two zones.
        ScopedTimeZone tz(c.tz);
        // 1 is no valid date, so an output that was never written cannot match. The date is
        // checked in its own statement because the call fills it.
        uint32_t outDate = 1;
        EXPECT_EQ(ShiftDateTimeInts(c.date, c.time, c.shift, outDate), c.outTime) << c.tz << " " << c.date;
        EXPECT_EQ(outDate, c.outDate) << c.tz << " " << c.date;
    }
}

TEST(Calendar, TimeZoneBiasAndDaylightFlagFollowTheZone)
{
    {
        ScopedTimeZone tz(kEast3);
        // The bias is what must be added to local time to reach UTC, so a zone to the east has a
        // negative one: 3 * 3600 = 10800, negated.
        EXPECT_EQ(GetTimeZoneBias(), -10800);
        EXPECT_FALSE(IsDaylightSavingNow());
    }
    {
        // In POSIX notation the plus sign means west of UTC, hence a positive bias of 5 * 3600.
        ScopedTimeZone tz("UTC+5");
        EXPECT_EQ(GetTimeZoneBias(), 18000);
    }
    {
        // Summer time moves the bias by one hour in the same direction (UTC = local + bias).
        ScopedTimeZone tz(kCet);
        // The expected value follows the flag, so the test holds in both seasons: CEST is two
        // hours ahead of UTC, CET one.
        EXPECT_EQ(GetTimeZoneBias(), IsDaylightSavingNow() ? -7200 : -3600);
    }
}

TEST(Calendar, CurrentDateAndTimeAreLocal)
{
    ScopedTimeZone tz(kEast3);
    // Read the clock around the call; the answer belongs to one of the two seconds.
    const std::time_t before = static_cast<std::time_t>(Platform::WallClockNow().seconds);
    uint32_t date = 0, time = 0;
    CurrentDateTimeInts(date, time);
    const uint32_t timeOnly = CurrentTimeInt();
    const uint32_t kept = CurrentTimeIntOfThisSecond();
    const uint32_t keptAgain = CurrentTimeIntOfThisSecond();
    const std::time_t after = static_cast<std::time_t>(Platform::WallClockNow().seconds);

    // Works out the expected local time without the functions under test: it adds the three hours
    // by hand and splits the sum as UTC. This holds because the zone has no daylight saving.
    auto expect = [](std::time_t t, uint32_t& d, uint32_t& tm)
    {
        std::tm b{};
        const std::time_t local = t + 10800;
        gmtime_r(&local, &b);
        d = DateIntFromTm(b);
        tm = TimeIntFromTm(b);
    };
    uint32_t d0 = 0, t0 = 0, d1 = 0, t1 = 0;
    expect(before, d0, t0);
    expect(after, d1, t1);
    // Date and time must match the same reading. If midnight passes during the test, yesterday's
    // date with today's time is an error that separate checks would let through.
    EXPECT_TRUE((date == d0 && time == t0) || (date == d1 && time == t1)) << date << "-" << time;
    EXPECT_TRUE(timeOnly == t0 || timeOnly == t1) << timeOnly;
    EXPECT_TRUE(kept == t0 || kept == t1) << kept;
    // A second call may differ from the first when the clock moved on between the two readings,
    // and then it must show the later second.
    EXPECT_TRUE(keptAgain == kept || (before != after && keptAgain == t1)) << keptAgain;
}

TEST(Calendar, CurrentDateAndTimeFollowTheTestClock)
{
    ScopedTimeZone tz(kEast3);
    // 25 December 2025, 01:02:03 UTC: 04:02:03 three hours east.
    Platform::SetWallClock(Platform::WallTime{1'766'620'800 + 3'723, 500'000'000});
    uint32_t date = 0, time = 0;
    CurrentDateTimeInts(date, time);
    EXPECT_EQ(date, 20251225u);
    EXPECT_EQ(time, 40203u);
    EXPECT_EQ(CurrentTimeInt(), 40203u);
    EXPECT_EQ(CurrentTimeIntOfThisSecond(), 40203u);
    // The second kept for this thread moves with the clock.
    Platform::AdvanceClocks(1'000);
    // The call before the advance returned 40203, so this one fails if that kept value is handed
    // out after its second has passed.
    EXPECT_EQ(CurrentTimeIntOfThisSecond(), 40204u);
    EXPECT_EQ(CurrentTimeInt(), 40204u);
    Platform::ClearClocks();
}

TEST(Calendar, BreakdownsKeepTheUtcRange)
{
    struct Case
    {
        int64_t seconds;
        bool ok;
        uint32_t date, time, weekday;
    };
    // Both ends of the supported range are tested with their first refused neighbour: -43200 is
    // accepted, twelve hours before the epoch, and -43201 is not. Weekdays count from Sunday as 0,
    // so 1 January 1970, a Thursday, is 4.
    const std::vector<Case> cases = {
        {0, true, 19700101, 0, 4},
        {-43200, true, 19691231, 120000, 3},
        {-43201, false, 0, 0, 0},
        {1715333400, true, 20240510, 93000, 5},
        {32536846799, true, 30010119, 205959, 1},
        {32536846800, false, 0, 0, 0},
        {INT64_MIN, false, 0, 0, 0},
        {INT64_MAX, false, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        std::tm tm{};
        ASSERT_EQ(GmTime(c.seconds, tm), c.ok) << c.seconds;
        // The zeros in the refused rows are placeholders; after a failure the contents of tm are
        // not examined.
        if (!c.ok)
            continue;
        EXPECT_EQ(DateIntFromTm(tm), c.date) << c.seconds;
        EXPECT_EQ(TimeIntFromTm(tm), c.time) << c.seconds;
        EXPECT_EQ(static_cast<uint32_t>(tm.tm_wday), c.weekday) << c.seconds;
    }

    ScopedTimeZone tz(kEast3);
    std::tm tm{};
    // Second 0 is 03:00:00 on the same day in a zone three hours ahead.
    ASSERT_TRUE(LocalTime(0, tm));
    EXPECT_EQ(DateIntFromTm(tm), 19700101u);
    EXPECT_EQ(TimeIntFromTm(tm), 30000u);
}

TEST(Calendar, TickIntervalsAcrossTheWrap)
{
    struct Case
    {
        uint32_t start, now, interval;
        bool elapsed;
    };
    // An interval counts as elapsed once the tick count reaches it, so 1000 passes at 1100 and not
    // at 1099. Across the wrap, unsigned subtraction of 4294967290 from 10 gives 16, but the
    // function counts 15, so the row with interval 16 expects false. Replacing the calculation by
    // a plain subtraction would break that row.
    const std::vector<Case> cases = {
        {100, 1100, 1000, true},      {100, 1099, 1000, false},  {100, 100, 0, true},
        {4294967290u, 10, 15, true}, // wrapped: counts 15, one less than the difference
        {4294967290u, 10, 16, false}, {4294967295u, 0, 0, true}, {0, 4294967295u, 4294967295u, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TicksBetweenElapsed(c.start, c.now, c.interval), c.elapsed)
            << c.start << " " << c.now << " " << c.interval;

    const uint32_t t0 = GetTickCount();
    const uint32_t t1 = GetTickCount();
    // Unsigned subtraction keeps this small even if the counter wraps between the two calls.
    EXPECT_LT(t1 - t0, 1000u);
    // A zero interval has elapsed at once, while an hour counted from a fresh reading has not.
    EXPECT_TRUE(TicksElapsed(t0, 0));
    EXPECT_FALSE(TicksElapsed(GetTickCount(), 3600000));
}

TEST(Calendar, Abbreviations)
{
    // Months are numbered from 0, as in tm_mon.
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_STREQ(MonthAbbrev(i), months[i]);
    // An index past the end yields an empty string, not a null pointer or a read outside the
    // table.
    EXPECT_STREQ(MonthAbbrev(12), "");
    EXPECT_STREQ(MonthAbbrev(4294967295u), "");

    EXPECT_STREQ(WeekdayAbbrev(0), "Sun");
    EXPECT_STREQ(WeekdayAbbrev(6), "Sat");
    EXPECT_STREQ(WeekdayAbbrev(7), "");
}
