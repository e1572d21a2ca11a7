/*
 * Breaks counts of 100-nanosecond ticks into local calendar fields, for a given time or for now.
 */
#include "runtime/LocalTime.h"

#include "platform/Clock.h"

#include <ctime>

namespace libv
{

LocalTimeStamp& LocalTimeStampOf(int64_t ticks, LocalTimeStamp& stamp)
{
    const int64_t seconds = ticks / 10000000;
    std::tm local{};
    // A failed conversion leaves the stamp as the caller passed it.
    if (!Platform::ToLocalTime(seconds, local))
        return stamp;
    // Stays counted from 1900, so 2024 is 124, while the month becomes 1 to 12.
    stamp.year = static_cast<uint16_t>(local.tm_year);
    stamp.month = static_cast<uint8_t>(local.tm_mon + 1);
    stamp.day = static_cast<uint8_t>(local.tm_mday);
    stamp.hour = static_cast<uint8_t>(local.tm_hour);
    stamp.minute = static_cast<uint8_t>(local.tm_min);
    stamp.second = static_cast<uint8_t>(local.tm_sec);
    // For 15000000 ticks, seconds is 1 and this gives 1500 - 1000 = 500.
    stamp.millisecond = static_cast<uint32_t>(ticks / 10000 - seconds * 1000);
    return stamp;
}

LocalTimeStamp& GetLocalTimeStamp(LocalTimeStamp& stamp)
{
    const Platform::WallTime now = Platform::WallClockNow();
    return LocalTimeStampOf(now.seconds * 10000000 + now.nanoseconds / 100, stamp);
}

} // namespace libv
