#pragma once

// Calendar conversion of Windows-form times (100-nanosecond ticks since 1601-01-01) and the process
// id of the log headers.

#include <cstdint>
#include <string>

// A time as two 32-bit halves of 100-nanosecond ticks since 1601-01-01.
struct FILETIME
{
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

// A calendar time in the Windows field order.
struct SYSTEMTIME
{
    uint16_t wYear;
    uint16_t wMonth;     // 1 to 12
    uint16_t wDayOfWeek; // 0 Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// Splits the time without any time-zone change; false with the reason in `error` (the record left
// untouched) for a null argument or a time the calendar cannot hold (after the year 9999).
bool FileTimeToSystemTimeImpl(const FILETIME* time, SYSTEMTIME* out, std::string& error);

// FileTimeToSystemTimeImpl, writing its failure text as an error line.
bool ConvertFileTimeToSystemTime(const FILETIME* time, SYSTEMTIME* out);
// The name the dump file naming calls it by: the same conversion.
bool ConvertFileTime(const FILETIME* time, SYSTEMTIME* out);

extern "C"
{
    // The process's identifier.
    uint32_t GetCurrentProcessIdValue();
}
