#pragma once

// Clocks and calendar conversions of the system.

#include <cstdint>
#include <ctime>
#include <time.h>

namespace Platform
{

// Milliseconds of a monotonic clock since an unspecified start (unaffected by changes of the date).
std::uint64_t MonotonicMilliseconds();

// The wall clock: seconds and nanoseconds since 1970-01-01 UTC.
struct WallTime
{
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
};

// The current wall-clock time; the zero value when the clock cannot be read. Inline: a data-log line
// reads it once, and the call around the system's own was a tenth of the line's stamp.
inline WallTime WallClockNow()
{
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return {};
    return WallTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec)};
}

// Splits seconds since 1970 into the local calendar time of the system's zone; false when it cannot.
bool ToLocalTime(std::int64_t seconds, std::tm& out);

// Splits seconds since 1970 into UTC calendar time; false when it cannot.
bool ToUtcTime(std::int64_t seconds, std::tm& out);

} // namespace Platform
