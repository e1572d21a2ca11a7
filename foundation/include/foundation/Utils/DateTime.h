#pragma once
// The gateway's date/time value: whole seconds of the local wall clock counted as if UTC, plus
// nanoseconds. Every breakdown of the value is a UTC breakdown, so no time-zone arithmetic happens on
// it after `Now`. The process-wide time settings (shift, clearing time and mode) give trade dates.

#include "platform/Clock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace Library::Utils
{
enum class ClearingMode : int32_t
{
    ByLastWorkingDay = 0,
    ByNextWorkingDay = 1,
};

// "ByLastWorkingDay", "ByNextWorkingDay", or "?" for any other value.
const std::string& ClearingModeName(ClearingMode mode);

class CDateTime
{
public:
    // Numbered text formats for output and parsing.
    enum TextFormat : uint32_t
    {
        CompactMs = 0,     // 20240510-09:30:00.123
        Compact = 1,       // 20240510-09:30:00
        CompactUs = 2,     // 20240510-09:30:00.123456
        CompactOptMs = 3,  // as CompactMs; parsing accepts the text with or without ".mmm"
        DmyDate = 4,       // 10.05.2024
        TimeOfDay = 5,     // 09:30:00
        DmyDateTime = 6,   // 10.05.2024 09:30:00
        YmdDateTime = 7,   // 2024-05-10 09:30:00
        YmdDateTimeMs = 8, // 2024-05-10 09:30:00.123
        YmdDateTimeUs = 9, // 2024-05-10 09:30:00.123456
        TimeDigits = 10,   // 093000
        DateDigits = 11,   // 20240510
    };

    CDateTime() = default;
    explicit CDateTime(int64_t seconds, uint32_t nanoseconds = 0)
        : m_seconds(seconds), m_nanoseconds(nanoseconds)
    {
    }

    void Clear() { *this = CDateTime(); }

    // Date integer and packed time word (milliseconds in the word's low bits), as a UTC conversion of the
    // wall-clock fields. Out-of-range fields are normalised (a 32nd day rolls into the next month).
    static CDateTime FromDateTime(uint32_t dateInt, uint32_t packedTime);
    // Parses `text` in format `code`; the zero value when it does not fit or its fields are out of range.
    // A time-only text gives that time on 1970-01-01, a date-only text midnight of that date.
    static CDateTime FromString(std::string_view text, uint32_t code);
    // Windows file time (100 ns since 1601) of a wall-clock value; the zero value when either word is 0.
    static CDateTime FromFileTime(uint32_t low, uint32_t high);

    // UTC clock; the zero value if it cannot be read. Inline: each data-log line reads it.
    static CDateTime NowUtc()
    {
        const Platform::WallTime now = Platform::WallClockNow();
        return CDateTime(now.seconds, static_cast<uint32_t>(now.nanoseconds));
    }
    // Local wall clock: NowUtc minus the cached time-zone bias. The stamp of the whole system.
    static CDateTime Now();
    // Now plus the configured shift.
    static CDateTime NowShifted();
    static void NowShifted(CDateTime& out);
    // A UTC value moved to the local wall clock (seconds minus TimeZoneBias()).
    static CDateTime ToLocal(const CDateTime& utc);
    // The time-zone bias taken on first use and kept for the life of the process.
    static int32_t TimeZoneBias();

    int64_t Seconds() const { return m_seconds; }
    uint32_t Nanoseconds() const { return m_nanoseconds; }
    bool IsSet() const { return m_seconds > 0 || m_nanoseconds > 0; }

    // yyyymmdd; 0 when the seconds are 0 or the breakdown fails.
    uint32_t DateAsInt() const;
    uint32_t Year() const;
    uint32_t Month() const;
    uint32_t Day() const;
    // Fields of the UTC breakdown of the seconds; 0 when it fails. DayOfWeek: 0 = Sunday.
    uint32_t Hour() const;
    uint32_t Minute() const;
    uint32_t Second() const;
    uint32_t DayOfWeek() const;
    uint32_t Millisecond() const { return m_nanoseconds / 1000000u; }
    uint32_t Microsecond() const { return m_nanoseconds / 1000u; }
    // Packed time word with milliseconds; 0 when the seconds are 0 or the breakdown fails.
    uint32_t PackedTime() const;
    // hhmmss; 0 when the seconds are 0.
    uint32_t TimeAsInt() const;

    void AddSeconds(int64_t n);
    void AddDays(int32_t n);
    // Keeps the date and replaces the time of day; an invalid date (an unset value too) is left unchanged.
    void SetTime(uint32_t timeInt, uint32_t millisecond);
    // The next whole multiple of `period` seconds strictly after this value's second, nanoseconds 0;
    // the zero value for period 0.
    CDateTime NextMultiple(uint32_t period) const;

    int64_t ToMilliseconds() const;
    static int64_t MillisecondsBetween(const CDateTime& a, const CDateTime& b);
    // Milliseconds from `value` to Now().
    static int64_t ElapsedSince(const CDateTime& value);

    bool operator==(const CDateTime& o) const
    {
        return m_seconds == o.m_seconds && m_nanoseconds == o.m_nanoseconds;
    }
    bool operator!=(const CDateTime& o) const { return !(*this == o); }
    bool operator<(const CDateTime& o) const
    {
        return m_seconds < o.m_seconds || (m_seconds == o.m_seconds && m_nanoseconds < o.m_nanoseconds);
    }
    bool operator>(const CDateTime& o) const { return o < *this; }
    bool operator<=(const CDateTime& o) const { return *this == o || *this < o; }
    bool operator>=(const CDateTime& o) const { return *this == o || *this > o; }

    // Windows file time of the wall-clock value; 0 for an unset value.
    int64_t ToFileTime() const;
    // Low and high 32-bit halves of ToFileTime().
    std::pair<uint32_t, uint32_t> ToFileTimeWords() const;
    void ToFileTimeWords(uint32_t& low, uint32_t& high) const;

    // Text in format `code`; the empty text for an unset value or a code above 11.
    std::string Format(uint32_t code) const;
    // True when `text` as a whole fits the pattern of format `code`; false for codes above 11.
    static bool MatchesFormat(std::string_view text, uint32_t code);

    // Process-wide settings, written once at start before worker threads run, then only read.
    static void SetTimeSettings(int32_t shiftSeconds, uint32_t clearingTime, uint32_t shiftedClearingTime,
                                Library::Utils::ClearingMode mode);
    static int32_t Shift();
    static uint32_t ClearingTime();
    static uint32_t ShiftedClearingTime();
    static Library::Utils::ClearingMode ClearingMode();

    // Trade-day boundaries at time of day `t` (hhmmss): the one at or before the value's second, and the
    // one at or after it. Nanoseconds of the result are 0.
    static CDateTime LastBoundary(const CDateTime& value, uint32_t t);
    static CDateTime NextBoundary(const CDateTime& value, uint32_t t);
    // Trade date with clearing at `t`: ByLastWorkingDay takes the last boundary's date, ByNextWorkingDay
    // the next boundary's; any other mode gives 0.
    static uint32_t TradeDateByMode(const CDateTime& value, Library::Utils::ClearingMode mode, uint32_t t);
    // With the configured mode; 0 for an unset value.
    static uint32_t TradeDate(const CDateTime& value, uint32_t t);
    static uint32_t TradeDateShifted(const CDateTime& value);
    static uint32_t TradeDateNowShifted();

private:
    int64_t m_seconds = 0;
    uint32_t m_nanoseconds = 0;
};

// The time settings as applied at start.
struct TimeSettings
{
    int32_t shiftSeconds = 0;
    uint32_t clearingTime = 0;
    uint32_t shiftedClearingTime = 0;
    ClearingMode mode = ClearingMode::ByLastWorkingDay;
};

// Computes and applies the process-wide time settings from the configured values: the time shift
// (signed hhmmss), the clearing time (hhmmss) and the clearing mode. The shift becomes seconds, the
// clearing time is moved by it on today's local date, and CDateTime::SetTimeSettings is called once.
// Answers what was applied, for the caller's log lines.
TimeSettings ApplyTimeSettings(int32_t timeShiftHhmmss, uint32_t clearingTimeHhmmss, ClearingMode mode);
} // namespace Library::Utils
