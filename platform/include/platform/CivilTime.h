#pragma once

// Calendar fields of a second count since 1970-01-01 (proleptic Gregorian), without the C library's
// time-zone lock: safe inside a signal handler.

#include <cstdint>

namespace Platform
{

struct CivilTime
{
    int64_t year = 1970;
    unsigned month = 1; // 1 to 12
    unsigned day = 1;   // 1 to 31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
};

// The calendar fields of the second count (negative counts lie before 1970).
CivilTime CivilTimeOf(int64_t seconds);

} // namespace Platform
