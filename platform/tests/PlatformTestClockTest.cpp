// The clock a test sets: both clocks read what was set, move on together, and go back to the system's
// when cleared.

#include "platform/TestClock.h"

#include <gtest/gtest.h>

namespace
{
TEST(PlatformTestClock, SetClocksReadWhatWasSetAndMoveOnTogether)
{
    Platform::SetWallClock(Platform::WallTime{1'766'620'800, 999'000'000});
    Platform::SetMonotonicClock(5'000);
    EXPECT_EQ(Platform::WallClockNow().seconds, 1'766'620'800);
    EXPECT_EQ(Platform::WallClockNow().nanoseconds, 999'000'000);
    EXPECT_EQ(Platform::MonotonicMilliseconds(), 5'000u);

    // A step over the end of a second carries into the seconds; the clocks stand still in between.
    Platform::AdvanceClocks(1'002);
    EXPECT_EQ(Platform::WallClockNow().seconds, 1'766'620'802);
    EXPECT_EQ(Platform::WallClockNow().nanoseconds, 1'000'000);
    EXPECT_EQ(Platform::MonotonicMilliseconds(), 6'002u);
    EXPECT_EQ(Platform::MonotonicMilliseconds(), 6'002u);

    std::tm local{};
    ASSERT_TRUE(Platform::ToUtcTime(Platform::WallClockNow().seconds, local));
    EXPECT_EQ(local.tm_year, 2025 - 1900);
    EXPECT_EQ(local.tm_mon, 11);
    EXPECT_EQ(local.tm_mday, 25);

    Platform::ClearClocks();
}

TEST(PlatformTestClock, ClearedClocksAreTheSystemsAgain)
{
    const Platform::WallTime before = Platform::WallClockNow();
    Platform::SetWallClock(Platform::WallTime{86'400, 0});
    Platform::SetMonotonicClock(0);
    Platform::ClearClocks();
    // The system's wall clock is past 2020, and its monotonic clock runs on.
    EXPECT_GE(Platform::WallClockNow().seconds, before.seconds);
    EXPECT_GT(Platform::WallClockNow().seconds, 1'577'836'800);
    const std::uint64_t first = Platform::MonotonicMilliseconds();
    EXPECT_GT(first, 0u);
    EXPECT_GE(Platform::MonotonicMilliseconds(), first);
}
} // namespace
