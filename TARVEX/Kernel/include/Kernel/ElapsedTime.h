#pragma once
// Microseconds since program start on the monotonic clock, for transaction timing.

namespace TS
{
// Whole microseconds (truncated) since a steady-clock time taken once during program start-up.
double ElapsedMicroseconds();
} // namespace TS
