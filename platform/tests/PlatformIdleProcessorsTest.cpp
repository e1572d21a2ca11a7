// The idle time of a set of processors: the idle and iowait columns of the processors of the set are
// summed from the kernel's text, the all-processor line and other processors left out, malformed lines
// refused; and the test of one processor's worth of idle time between two samples.

#include "platform/IdleProcessors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sched.h>
#include <string>
#include <vector>

namespace
{
// As the kernel writes it: the all-processor line, one line per processor, then the other counters.
const char* const PROC_STAT = "cpu  900 10 300 4000 60 0 5 0 0 0\n"
                              "cpu0 100 1 50 1000 10 0 1 0 0 0\n"
                              "cpu1 200 2 60 1100 20 0 1 0 0 0\n"
                              "cpu2 300 3 70 900 30 0 1 0 0 0\n"
                              "cpu10 300 4 120 1000 0 0 2 0 0 0\n"
                              "intr 90600186 0 0 0\n"
                              "ctxt 97770202\n"
                              "btime 1797526675\n";

struct TicksCase
{
    const char* name;
    std::string text;
    std::vector<int> cpus;
    std::optional<std::uint64_t> expected;
};

std::ostream& operator<<(std::ostream& out, const TicksCase& c)
{
    return out << c.name;
}

class PlatformIdleTicks : public ::testing::TestWithParam<TicksCase>
{
};

TEST_P(PlatformIdleTicks, SumsTheIdleColumnsOfTheSet)
{
    const TicksCase& c = GetParam();
    EXPECT_EQ(Platform::IdleTicksOf(c.text, c.cpus), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformIdleTicks,
    ::testing::Values(
        TicksCase{"OneProcessor", PROC_STAT, {1}, 1120},
        TicksCase{"TheSetOnly", PROC_STAT, {0, 2}, 1010 + 930},
        // "cpu10" is not "cpu1" followed by something.
        TicksCase{"TwoDigitNumber", PROC_STAT, {10}, 1000},
        TicksCase{"ProcessorsNotListedAreLeftOut", PROC_STAT, {2, 5, 64}, 930},
        TicksCase{"NoneListed", PROC_STAT, {5}, std::nullopt},
        TicksCase{"EmptySet", PROC_STAT, {}, std::nullopt}, TicksCase{"EmptyText", "", {0}, std::nullopt},
        TicksCase{"WithoutIowaitColumn", "cpu0 1 2 3 40\n", {0}, 40},
        TicksCase{"LastLineWithoutNewline", "cpu0 1 2 3 40 2", {0}, 42},
        TicksCase{"TooFewColumns", "cpu0 1 2 3\n", {0}, std::nullopt},
        TicksCase{"NotANumber", "cpu0 1 2 3 4x 5\n", {0}, std::nullopt},
        TicksCase{"MalformedLineOfAnotherProcessorIsPassedOver", "cpu0 1 2 3 40 2\ncpu1 x\n", {0}, 42},
        TicksCase{"NameRunningOnIsNotAProcessorLine", "cpu0x 1 2 3 40 2\n", {0}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct IdleCase
{
    const char* name;
    std::uint64_t before;
    std::uint64_t after;
    std::int64_t wallNs;
    long ticksPerSecond;
    bool expected;
};

std::ostream& operator<<(std::ostream& out, const IdleCase& c)
{
    return out << c.name;
}

class PlatformOneProcessorIdle : public ::testing::TestWithParam<IdleCase>
{
};

TEST_P(PlatformOneProcessorIdle, WantsOneProcessorsWorthOfIdleTime)
{
    const IdleCase& c = GetParam();
    EXPECT_EQ(Platform::OneProcessorIdle(c.before, c.after, c.wallNs, c.ticksPerSecond), c.expected);
}

// 50 ms at 100 ticks a second are 5 ticks.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformOneProcessorIdle,
    ::testing::Values(IdleCase{"AllBusy", 1000, 1000, 50'000'000, 100, false},
                      IdleCase{"LessThanOneProcessor", 1000, 1004, 50'000'000, 100, false},
                      IdleCase{"ExactlyOneProcessor", 1000, 1005, 50'000'000, 100, true},
                      IdleCase{"SeveralProcessors", 1000, 1030, 50'000'000, 100, true},
                      IdleCase{"OtherTickRate", 0, 12, 50'000'000, 250, false},
                      IdleCase{"OtherTickRateEnough", 0, 13, 50'000'000, 250, true},
                      IdleCase{"NoWallTime", 0, 100, 0, 100, false},
                      IdleCase{"CounterWentBack", 1000, 10, 50'000'000, 100, false},
                      IdleCase{"LongCounters", 1ull << 62, (1ull << 62) + 500, 5'000'000'000, 100, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The processors this process may run on: the one the test runs on is among them, in ascending order.
TEST(PlatformAllowedProcessors, ListsTheProcessorsOfTheProcess)
{
    const std::vector<int> cpus = Platform::AllowedProcessors();
    ASSERT_FALSE(cpus.empty());
    EXPECT_TRUE(std::is_sorted(cpus.begin(), cpus.end()));
    EXPECT_TRUE(std::binary_search(cpus.begin(), cpus.end(), ::sched_getcpu()));
}

} // namespace
