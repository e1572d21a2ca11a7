#pragma once
// Dates and times as plain integers (yyyymmdd, hhmmss, a packed time word), the current local date and
// time, the time-zone bias, the daylight-saving flag, and interval checks on the millisecond tick counter.

#include <cstdint>
#include <ctime>

namespace Library::Utils
{
// Constants of the calendar arithmetic.
const uint32_t& MicrosPerSecond(); // 1000000
const uint32_t& MillisPerSecond(); // 1000
const uint32_t& NanosPerMilli();   // 1000000
const uint32_t& SecondsPerDay();   // 86400

// year * 10000 + month * 100 + day; 0 means "no date".
uint32_t MakeDateInt(uint32_t year, uint32_t month, uint32_t day);
// hour * 10000 + minute * 100 + second.
uint32_t MakeTimeInt(uint32_t hour, uint32_t minute, uint32_t second);
// Date integer of a broken-down time (years + 1900, month + 1, day of month).
uint32_t DateIntFromTm(const std::tm& tm);
// Time integer of a broken-down time.
uint32_t TimeIntFromTm(const std::tm& tm);

// Packed time word: bits 31-24 hour, 23-16 minute, 15-10 second, 9-0 millisecond. The fields are not
// masked; callers pass values in range.
uint32_t PackTime(uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond);
void UnpackTime(uint32_t packed, uint32_t& hour, uint32_t& minute, uint32_t& second, uint32_t& millisecond);
uint32_t PackTimeInt(uint32_t timeInt, uint32_t millisecond = 0);
// hhmmss of a packed word; the milliseconds are dropped.
uint32_t PackedToTimeInt(uint32_t packed);

// Years 1601-9999, months 1-12, days within the month.
bool IsValidYmd(int32_t year, int32_t month, int32_t day);
bool IsValidDate(uint32_t dateInt);
bool IsLeapYear(int32_t year);
bool IsValidTimeMs(uint32_t hour, uint32_t minute, uint32_t second, uint32_t millisecond);
bool IsValidTimeUs(uint32_t hour, uint32_t minute, uint32_t second, uint32_t microsecond);
bool IsValidTimeInt(uint32_t timeInt);

// Signed hhmmss to seconds, truncating toward zero per field: -13000 gives -5400.
int32_t HhmmssToSeconds(int32_t hhmmss);

// Moves a local date and time by `shift` seconds through the local-time conversion. Answers the new
// time integer and sets `outDate`; with shift 0 answers `time` and sets `outDate` = `date`. When the
// conversion fails the answer is 0 and `outDate` is left unchanged.
uint32_t ShiftDateTimeInts(uint32_t date, uint32_t time, int32_t shift, uint32_t& outDate);

// Current local date and time integers; both 0 when the clock cannot be broken down.
void CurrentDateTimeInts(uint32_t& date, uint32_t& time);
// Current local time integer; 0 on failure.
uint32_t CurrentTimeInt();
// CurrentTimeInt for callers that stamp many records a second: the local breakdown is made once per second
// of the clock and kept per thread, so a change of the time zone shows from the next second on.
uint32_t CurrentTimeIntOfThisSecond();

// True when daylight saving is in effect now in the process's time zone.
bool IsDaylightSavingNow();
// Seconds to add to local time to get UTC at the current moment (three hours east of UTC gives -10800).
int32_t GetTimeZoneBias();

// Thread-safe UTC and local breakdowns of seconds since 1970; true on success. The UTC breakdown
// refuses values below -43200 and from 32536846800 on.
bool GmTime(int64_t seconds, std::tm& out);
bool LocalTime(int64_t seconds, std::tm& out);

// Monotonic millisecond tick counter; wraps after 2^32.
uint32_t GetTickCount();
// True when at least `interval` ms have passed from `start` to now.
bool TicksElapsed(uint32_t start, uint32_t interval);
// True when at least `interval` ms have passed from `start` to `now`. Across a wrap of the counter
// (now < start) the elapsed count is one less than the plain difference.
bool TicksBetweenElapsed(uint32_t start, uint32_t now, uint32_t interval);

// "Jan" ... "Dec" for 0-11; the empty text for any other index.
const char* MonthAbbrev(uint32_t monthIndex);
// "Sun" ... "Sat" for 0-6; the empty text for any other index.
const char* WeekdayAbbrev(uint32_t dayOfWeek);
} // namespace Library::Utils
