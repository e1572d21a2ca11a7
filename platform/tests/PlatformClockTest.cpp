// The cycle counter's rate bound: a span of cycles divided by it is never shorter than the time that
// passed inside it, measured by the monotonic clock, whatever the machine's load.

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <time.h>

namespace
{
std::uint64_t MonotonicNanoseconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

TEST(PlatformClock, ASpanOfCyclesOverTheRateBoundIsNeverShorterThanTheTimeInsideIt)
{
    const std::uint64_t rate = Platform::CyclesPerMicrosecondAtLeast();
    if (rate == 0)
        GTEST_SKIP() << "no cycle counter";
    EXPECT_EQ(Platform::CyclesPerMicrosecondAtLeast(), rate) << "measured once";
    // Spans of a busy wait and of sleeps, short and longer: the clock's reads lie inside the counts.
    for (const int sleepMicroseconds : {0, 50, 1000, 20000})
    {
        const std::uint64_t first = Platform::CycleCount();
        const std::uint64_t start = MonotonicNanoseconds();
        if (sleepMicroseconds == 0)
            while (MonotonicNanoseconds() - start < 300000)
            {
            }
        else
            std::this_thread::sleep_for(std::chrono::microseconds(sleepMicroseconds));
        const std::uint64_t end = MonotonicNanoseconds();
        const std::uint64_t last = Platform::CycleCount();
        ASSERT_GT(last, first);
        EXPECT_GE((last - first) * 1000u / rate, end - start)
            << "after a wait of " << sleepMicroseconds << " us";
    }
}
} // namespace
