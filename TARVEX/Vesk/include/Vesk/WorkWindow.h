#pragma once
// The daily working window of a portal: from a start time of day to a stop time of day (hhmmss), the
// window crossing midnight when the stop is not after the start; equal times make every moment working.

#include "foundation/Utils/DateTime.h"

#include <cstdint>

namespace TS::Vesk
{
struct CWorkWindow
{
    Library::Utils::CDateTime start;
    Library::Utils::CDateTime stop;

    // start <= now < stop.
    bool Contains(const Library::Utils::CDateTime& now) const { return start <= now && now < stop; }
};

// The window that holds `now` or, outside working hours, the next one: start and stop on now's date;
// a window inside one day that has ended (stop at or before now) moves a day on; a window crossing
// midnight starts a day earlier while now is before the stop, else stops a day later.
CWorkWindow GetWorkWindow(const Library::Utils::CDateTime& now, uint32_t startTime, uint32_t stopTime);
} // namespace TS::Vesk
