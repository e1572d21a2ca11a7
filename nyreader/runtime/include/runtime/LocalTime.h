#pragma once

// The current local date and time to the millisecond.

#include <cstdint>

namespace libv
{

struct LocalTimeStamp
{
    uint16_t year = 0; // years since 1900
    uint8_t month = 0; // 1 to 12
    uint8_t day = 0;   // 1 to 31
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t millisecond = 0;
};

// Fills the record with the current local time and returns it.
LocalTimeStamp& GetLocalTimeStamp(LocalTimeStamp& stamp);

// Fills the record with the local time of a moment given in 100-nanosecond ticks since 1970-01-01 UTC.
LocalTimeStamp& LocalTimeStampOf(int64_t ticks, LocalTimeStamp& stamp);

} // namespace libv
