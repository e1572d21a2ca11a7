/*
 * Reads the system's clocks, and lets a test put set values in place of the wall and monotonic
 * times. One lock guards both set times, while an atomic flag for each clock tells whether it is
 * set. MonotonicNanoseconds does not look at the flags, so the cycle rate measured against it
 * stays real under a set clock.
 */
#include "platform/Clock.h"

#include "platform/TestClock.h"

#include <mutex>

#include <time.h>

namespace Platform
{

namespace
{
// The clocks a test set: the flags say which, the times are read and moved under the lock.
std::atomic<bool> g_monotonicClockSet{false};
std::mutex g_setClocksLock;
WallTime g_setWallTime;
std::uint64_t g_setMonotonic = 0;
} // namespace

std::atomic<bool> Detail::g_wallClockSet{false};

WallTime Detail::SetWallClockNow() noexcept
{
    const std::lock_guard<std::mutex> hold(g_setClocksLock);
    return g_setWallTime;
}

void SetWallClock(WallTime now)
{
    const std::lock_guard<std::mutex> hold(g_setClocksLock);
    g_setWallTime = now;
    // Raised while the lock is held: a reader that sees the flag and then takes the lock finds the
    // new time.
    Detail::g_wallClockSet.store(true);
}

void SetMonotonicClock(std::uint64_t milliseconds)
{
    const std::lock_guard<std::mutex> hold(g_setClocksLock);
    g_setMonotonic = milliseconds;
    g_monotonicClockSet.store(true);
}

// Raises neither flag, so MonotonicMilliseconds goes on reading the system until SetMonotonicClock
// is called.
void AdvanceClocks(std::uint64_t milliseconds)
{
    const std::lock_guard<std::mutex> hold(g_setClocksLock);
    g_setMonotonic += milliseconds;
    // The part below a second is carried over: 900000000 ns advanced by 1250 ms makes 1150000000,
    // so seconds grow by 1 + 1 and 150000000 ns remain.
    const std::uint64_t nanoseconds =
        static_cast<std::uint64_t>(g_setWallTime.nanoseconds) + milliseconds % 1000 * 1000000;
    g_setWallTime.seconds += static_cast<std::int64_t>(milliseconds / 1000 + nanoseconds / 1000000000);
    g_setWallTime.nanoseconds = static_cast<std::int32_t>(nanoseconds % 1000000000);
}

void ClearClocks()
{
    const std::lock_guard<std::mutex> hold(g_setClocksLock);
    Detail::g_wallClockSet.store(false);
    g_monotonicClockSet.store(false);
    g_setWallTime = WallTime{};
    g_setMonotonic = 0;
}

std::uint64_t MonotonicMilliseconds()
{
    // Relaxed order is enough because the flag only picks the path; the lock orders the read of
    // the time.
    if (g_monotonicClockSet.load(std::memory_order_relaxed)) [[unlikely]]
    {
        const std::lock_guard<std::mutex> hold(g_setClocksLock);
        return g_setMonotonic;
    }
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint64_t MonotonicNanoseconds()
{
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

namespace
{
std::uint64_t MeasureCyclesPerMicrosecond()
{
    constexpr std::uint64_t SpanNanoseconds = 200000;
    // Each count is read between two clock reads: the span of the counts lies inside the span from the
    // first clock read to the last, so that their ratio is at most the counter's rate.
    const std::uint64_t start = MonotonicNanoseconds();
    const std::uint64_t first = CycleCount();
    std::uint64_t now = MonotonicNanoseconds();
    // A failed clock read gives 0 and ends the loop, which could otherwise spin on.
    while (now != 0 && now - start < SpanNanoseconds)
        now = MonotonicNanoseconds();
    const std::uint64_t last = CycleCount();
    const std::uint64_t end = MonotonicNanoseconds();
    // Rules out a zero divisor and unsigned wrap-around; 0 stands for a rate that could not be
    // measured.
    if (start == 0 || end <= start || last <= first)
        return 0;
    // A hundredth less, for the clock's own adjustment of its rate.
    return (last - first) * 1000u / (end - start) * 99u / 100u;
}
} // namespace

std::uint64_t CyclesPerMicrosecondAtLeast()
{
    // Measured once, by the first caller, which spins for about 200 microseconds; later calls get
    // the same result, even a 0.
    static const std::uint64_t rate = MeasureCyclesPerMicrosecond();
    return rate;
}

bool MillisecondsSinceBoot(std::uint64_t& milliseconds)
{
    timespec boot{};
    // This clock also counts time spent suspended, unlike CLOCK_MONOTONIC.
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return false;
    milliseconds =
        static_cast<std::uint64_t>(boot.tv_sec) * 1000 + static_cast<std::uint64_t>(boot.tv_nsec) / 1000000;
    return true;
}

bool ToLocalTime(std::int64_t seconds, std::tm& out)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    return ::localtime_r(&t, &out) != nullptr;
}

bool ToUtcTime(std::int64_t seconds, std::tm& out)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    return ::gmtime_r(&t, &out) != nullptr;
}

} // namespace Platform
