#pragma once

// A test hook into the clocks of this layer: a test sets the wall clock (WallClockNow) and the monotonic
// clock (MonotonicMilliseconds) to chosen times and moves them on, to see what code driven by the time
// does at a chosen moment without waiting for it. Production code never sets them; an unset clock costs
// one atomic load per reading. The system's timers and waits still run on the system's clocks.

#include "platform/Clock.h"

#include <cstdint>

namespace Platform
{

// Sets the wall clock to `now`; it stays there until moved on or cleared.
void SetWallClock(WallTime now);

// Sets the monotonic clock to `milliseconds`; it stays there until moved on or cleared.
void SetMonotonicClock(std::uint64_t milliseconds);

// Moves both clocks on by `milliseconds` (a clock that was not set moves from 0, and is used once set).
void AdvanceClocks(std::uint64_t milliseconds);

// Gives both clocks back to the system.
void ClearClocks();

} // namespace Platform
