#pragma once

// Clocks and calendar conversions of the system.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace Platform
{

// Milliseconds of a monotonic clock since an unspecified start (unaffected by changes of the date), or
// the time a test set (TestClock.h).
std::uint64_t MonotonicMilliseconds();

// Nanoseconds of the system's monotonic clock since an unspecified start: the clock that the system's
// waits and timers run on, which the test clock does not move (deadlines of waits, spans measured); 0 when
// it cannot be read.
std::uint64_t MonotonicNanoseconds();

// The monotonic clock of MonotonicNanoseconds as a point of std::chrono::steady_clock, which counts the
// same clock from the same start.
inline std::chrono::steady_clock::time_point MonotonicNow()
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(MonotonicNanoseconds()));
}

// Milliseconds since the system started, the time it was suspended included; false when the clock
// cannot be read.
bool MillisecondsSinceBoot(std::uint64_t& milliseconds);

// The wall clock: seconds and nanoseconds since 1970-01-01 UTC.
struct WallTime
{
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
};

namespace Detail
{
// Whether a test set the wall clock (TestClock.h), and the time it set.
extern std::atomic<bool> g_wallClockSet;
WallTime SetWallClockNow() noexcept;
} // namespace Detail

// The current wall-clock time (or the one a test set, TestClock.h); the zero value when the clock cannot
// be read. Inline: a data-log line reads it once, and the call around the system's own was a tenth of the
// line's stamp.
inline WallTime WallClockNow()
{
    if (Detail::g_wallClockSet.load(std::memory_order_relaxed)) [[unlikely]]
        return Detail::SetWallClockNow();
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return {};
    return WallTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec)};
}

// The processor's cycle counter (its time-stamp counter), for telling cheaply that little time has passed
// since an earlier count; 0 where there is none. A third of a read of the wall clock.
inline std::uint64_t CycleCount()
{
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return 0;
#endif
}

// Cycles of CycleCount a microsecond at least: a lower bound of the counter's rate, measured once (about
// 200 microseconds, on first use) against the monotonic clock, so that a span of cycles divided by it is
// never shorter than the time that passed. 0 when the processor has no counter or it does not advance.
std::uint64_t CyclesPerMicrosecondAtLeast();

// Splits seconds since 1970 into the local calendar time of the system's zone; false when it cannot.
bool ToLocalTime(std::int64_t seconds, std::tm& out);

// Splits seconds since 1970 into UTC calendar time; false when it cannot.
bool ToUtcTime(std::int64_t seconds, std::tm& out);

} // namespace Platform
