/*
 * Converts between calendar fields, decimal date and time integers such as 20240305 and 90507, a
 * bit-packed time of day and counts of seconds, and answers questions about the current moment.
 * Clock readings and zone conversion come from the Platform layer: LocalNow reads the wall clock
 * and passes it through LocalTime, and the current-time functions turn the resulting tm into
 * integers. The packing and integer-building functions do not check their fields; range checking
 * is left to the separate validity functions.
 */
#include "foundation/Utils/Calendar.h"

#include "platform/Clock.h"

#include <ctime>

namespace Library::Utils
{
namespace
{
// Range of the UTC breakdown kept from the original platform, so values behave the same everywhere.
constexpr int64_t kGmTimeMin = -43200;
constexpr int64_t kGmTimeEnd = 32536846800;

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool LocalNow(std::tm& out)
{
    return LocalTime(Platform::WallClockNow().seconds, out);
}
} // namespace

const uint32_t& MicrosPerSecond()
{
    static const uint32_t v = 1000000;
    return v;
}

const uint32_t& MillisPerSecond()
{
    static const uint32_t v = 1000;
    return v;
}

const uint32_t& NanosPerMilli()
{
    static const uint32_t v = 1000000;
    return v;
}

const uint32_t& SecondsPerDay()
{
    static const uint32_t v = 86400;
    return v;
}

uint32_t MakeDateInt(uint32_t year, uint32_t month, uint32_t day)
{
    return (year * 100 + month) * 100 + day;
}

uint32_t MakeTimeInt(uint32_t hour, uint32_t minute, uint32_t second)
{
    return (hour * 100 + minute) * 100 + second;
}

uint32_t DateIntFromTm(const std::tm& tm)
{
    // tm counts years from 1900 and months from 0, so both are shifted to calendar numbers.
    return MakeDateInt(static_cast<uint32_t>(tm.tm_year + 1900), static_cast<uint32_t>(tm.tm_mon + 1),
                       static_cast<uint32_t>(tm.tm_mday));
}

uint32_t TimeIntFromTm(const std::tm& tm)
{
    return MakeTimeInt(static_cast<uint32_t>(tm.tm_hour), static_cast<uint32_t>(tm.tm_min),
                       static_cast<uint32_t>(tm.tm_sec));
}

uint32_t PackTime(uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond)
{
    // Milliseconds take bits 0-9, seconds 10-15, minutes 16-23 and the hour the bits from 24.
    // Fields are not masked, so each must be in range or it spills into its neighbour; in range,
    // packed values sort by time of day.
    return ((hour << 8 | minute) << 6 | second) << 10 | millisecond;
}

void UnpackTime(uint32_t packed, uint32_t& hour, uint32_t& minute, uint32_t& second, uint32_t& millisecond)
{
    hour = packed >> 24;
    minute = (packed >> 16) & 255;
    second = (packed >> 10) & 63;
    millisecond = packed & 1023;
}

uint32_t PackTimeInt(uint32_t timeInt, uint32_t millisecond)
{
    return PackTime(timeInt / 10000, timeInt / 100 % 100, timeInt % 100, millisecond);
}

uint32_t PackedToTimeInt(uint32_t packed)
{
    uint32_t h = 0, m = 0, s = 0, ms = 0;
    UnpackTime(packed, h, m, s, ms);
    return MakeTimeInt(h, m, s);
}

bool IsLeapYear(int32_t year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

bool IsValidYmd(int32_t year, int32_t month, int32_t day)
{
    if (year < 1601 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    // Days 1 to 31 have already passed, so only the shorter months need a further limit.
    switch (month)
    {
    case 2:
        return IsLeapYear(year) ? day < 30 : day < 29;
    case 4:
    case 6:
    case 9:
    case 11:
        return day < 31;
    default:
        return true;
    }
}

bool IsValidDate(uint32_t dateInt)
{
    return IsValidYmd(static_cast<int32_t>(dateInt / 10000), static_cast<int32_t>(dateInt / 100 % 100),
                      static_cast<int32_t>(dateInt % 100));
}

bool IsValidTimeMs(uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond)
{
    // Second 60 is refused, so a leap second does not count as valid.
    return hour < 24 && minute < 60 && second < 60 && millisecond < 1000;
}

bool IsValidTimeUs(uint32_t hour, uint32_t minute, uint32_t second, uint32_t microsecond)
{
    return hour < 24 && minute < 60 && second < 60 && microsecond < 1000000;
}

bool IsValidTimeInt(uint32_t timeInt)
{
    return IsValidTimeMs(timeInt / 10000, timeInt / 100 % 100, timeInt % 100, 0);
}

// For -13000 the parts are -1, -30 and 0, giving -3600 - 1800 = -5400 seconds.
int32_t HhmmssToSeconds(int32_t hhmmss)
{
    // C++ division truncates toward zero, which is the rule for negative offsets.
    return (hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60 + hhmmss % 100;
}

// Shifts a local date and time by a signed number of seconds, going through time_t so that day,
// month and year carry over: 20231231 and 235950 shifted by 20 give 20240101 and 10. On failure it
// returns 0 and leaves outDate unwritten.
uint32_t ShiftDateTimeInts(uint32_t date, uint32_t time, int32_t shift, uint32_t& outDate)
{
    if (shift == 0)
    {
        outDate = date;
        return time;
    }
    std::tm tm{};
    tm.tm_sec = static_cast<int>(time % 100);
    tm.tm_min = static_cast<int>(time / 100 % 100);
    tm.tm_hour = static_cast<int>(time / 10000);
    tm.tm_mday = static_cast<int>(date % 100);
    tm.tm_mon = static_cast<int>(date / 100 % 100) - 1;
    tm.tm_year = static_cast<int>(date / 10000) - 1900;
    tm.tm_wday = 0;
    // Daylight saving is decided by the library for the given date itself: the flag of the current moment
    // would misplace a date of the other season by the daylight-saving offset.
    tm.tm_isdst = -1;
    const std::time_t local = std::mktime(&tm);
    // mktime answers -1 when the fields cannot be represented; a shifted error value is no time.
    if (local == static_cast<std::time_t>(-1))
        return 0;
    std::tm shifted{};
    if (!LocalTime(static_cast<int64_t>(local) + shift, shifted))
        return 0;
    outDate = DateIntFromTm(shifted);
    return TimeIntFromTm(shifted);
}

void CurrentDateTimeInts(uint32_t& date, uint32_t& time)
{
    // Zeroed first so that a failed reading leaves both at 0. Date 0 marks the failure, whereas
    // time 0 is also midnight. Both values come from one clock reading, so they cannot straddle
    // midnight.
    date = 0;
    time = 0;
    std::tm tm{};
    if (!LocalNow(tm))
        return;
    time = TimeIntFromTm(tm);
    date = DateIntFromTm(tm);
}

uint32_t CurrentTimeInt()
{
    std::tm tm{};
    return LocalNow(tm) ? TimeIntFromTm(tm) : 0;
}

uint32_t CurrentTimeIntOfThisSecond()
{
    thread_local int64_t lastSecond = 0;
    thread_local uint32_t lastTime = 0;
    const int64_t second = Platform::WallClockNow().seconds;
    // The clock is read on each call, but the zone conversion is skipped while the second stays
    // the same; per-thread storage makes this work without a lock. The test for 0 forces a
    // conversion while the cache still has its initial value.
    if (second != lastSecond || lastSecond == 0)
    {
        std::tm tm{};
        lastTime = LocalTime(second, tm) ? TimeIntFromTm(tm) : 0;
        lastSecond = second;
    }
    return lastTime;
}

bool IsDaylightSavingNow()
{
    std::tm tm{};
    return LocalNow(tm) && tm.tm_isdst > 0;
}

int32_t GetTimeZoneBias()
{
    // The zone's current offset east of UTC, negated: UTC = local + bias.
    std::tm tm{};
    if (!LocalNow(tm))
        return 0;
    // Three hours east of UTC, tm_gmtoff is 10800 and the bias -10800 seconds.
    return static_cast<int32_t>(-tm.tm_gmtoff);
}

bool GmTime(int64_t seconds, std::tm& out)
{
    // The upper bound is exclusive; on refusal out is left untouched.
    if (seconds < kGmTimeMin || seconds >= kGmTimeEnd)
        return false;
    return Platform::ToUtcTime(seconds, out);
}

bool LocalTime(int64_t seconds, std::tm& out)
{
    return Platform::ToLocalTime(seconds, out);
}

uint32_t GetTickCount()
{
    // Keeping the low 32 bits makes the count wrap after about 49.7 days.
    return static_cast<uint32_t>(Platform::MonotonicMilliseconds());
}

bool TicksElapsed(uint32_t start, uint32_t interval)
{
    return TicksBetweenElapsed(start, GetTickCount(), interval);
}

bool TicksBetweenElapsed(uint32_t start, uint32_t now, uint32_t interval)
{
    uint32_t elapsed = now - start;
    if (now < start)
        --elapsed;
    return elapsed >= interval;
}

const char* MonthAbbrev(uint32_t monthIndex)
{
    // Index 0 is January, as in tm_mon; anything past 11 yields an empty string rather than null.
    return monthIndex < 12 ? kMonths[monthIndex] : "";
}

const char* WeekdayAbbrev(uint32_t dayOfWeek)
{
    return dayOfWeek < 7 ? kWeekdays[dayOfWeek] : "";
}
} // namespace Library::Utils
