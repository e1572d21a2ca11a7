// The bounded busy wait: a ready condition is asked first and once more when the budget is over; a
// budget of zero or below, or a machine with too few processors to spin, asks once; a condition made
// true by another thread within the budget is seen; a budget that runs out is spent whole; a process
// held to a single processor never spins, nor does one whose processors other threads keep busy. The
// tests of the wait itself answer by the processor count alone (IgnoreSpinLoad): their outcome must not
// depend on how busy the machine running them is.

#include "platform/Spin.h"

#include "platform/IdleProcessors.h"
#include "testsupport/OneProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A budget no test waits out when the condition comes true.
constexpr std::chrono::nanoseconds LONG_BUDGET = 10s;

struct OnceCase
{
    const char* name;
    bool ready; // what the condition answers
    std::chrono::nanoseconds budget;
};

std::ostream& operator<<(std::ostream& out, const OnceCase& c)
{
    return out << c.name;
}

class PlatformSpinOnce : public ::testing::TestWithParam<OnceCase>
{
};

// A condition that holds at once, or a budget with nothing to spend, costs exactly one question.
TEST_P(PlatformSpinOnce, AsksExactlyOnce)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    const OnceCase& c = GetParam();
    int asked = 0;
    const bool result = Platform::SpinUntil(
        [&]
        {
            ++asked;
            return c.ready;
        },
        c.budget);
    EXPECT_EQ(result, c.ready);
    EXPECT_EQ(asked, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformSpinOnce,
                         ::testing::Values(OnceCase{"ReadyAtOnceLongBudget", true, LONG_BUDGET},
                                           OnceCase{"ReadyAtOnceNoBudget", true, 0ns},
                                           OnceCase{"ZeroBudget", false, 0ns},
                                           OnceCase{"NegativeBudget", false, -1ns},
                                           OnceCase{"BudgetLongPast", false, -10s}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another thread makes the condition true a while after the spin began: a spinning caller sees it
// long before the budget ends; one that may not spin asks once and returns.
TEST(PlatformSpin, SeesAConditionAnotherThreadMakesTrue)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    std::atomic<bool> started{false};
    std::atomic<bool> flag{false};
    std::atomic<int> asked{0};
    std::thread setter(
        [&]
        {
            while (!started.load())
                Platform::CpuRelax();
            // Lets the spin run a while first, so the flag is found by a later question.
            std::this_thread::sleep_for(1ms);
            flag.store(true);
        });
    const auto begin = Clock::now();
    const bool result = Platform::SpinUntil(
        [&]
        {
            asked.fetch_add(1);
            started.store(true);
            return flag.load();
        },
        LONG_BUDGET);
    const auto spent = Clock::now() - begin;
    setter.join();
    if (Platform::SpinAllowed())
    {
        EXPECT_TRUE(result);
        EXPECT_GT(asked.load(), 1);
        // Ended by the flag, not by the budget (half of it is far beyond any scheduling delay).
        EXPECT_LT(spent, LONG_BUDGET / 2);
    }
    else
    {
        EXPECT_FALSE(result);
        EXPECT_EQ(asked.load(), 1);
    }
}

struct RunOutCase
{
    const char* name;
    std::chrono::nanoseconds budget;
};

std::ostream& operator<<(std::ostream& out, const RunOutCase& c)
{
    return out << c.name;
}

class PlatformSpinRunOut : public ::testing::TestWithParam<RunOutCase>
{
};

// A condition that never holds: the budget is spent whole (at least) and the answer is false.
TEST_P(PlatformSpinRunOut, SpendsTheBudgetAndFails)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    const RunOutCase& c = GetParam();
    int asked = 0;
    const auto begin = Clock::now();
    const bool result = Platform::SpinUntil(
        [&]
        {
            ++asked;
            return false;
        },
        c.budget);
    const auto spent = Clock::now() - begin;
    EXPECT_FALSE(result);
    if (Platform::SpinAllowed())
    {
        EXPECT_GE(spent, c.budget);
        EXPECT_GT(asked, 1);
    }
    else
        EXPECT_EQ(asked, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlatformSpinRunOut,
                         ::testing::Values(RunOutCase{"OneNanosecond", 1ns},
                                           RunOutCase{"FiftyMicroseconds", 50us},
                                           RunOutCase{"TwoMilliseconds", 2ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// A condition that comes true just as the budget ends is still seen: the spin lasts the whole budget
// and asks again once the clock has passed its end.
TEST(PlatformSpin, SeesAConditionThatComesTrueAsTheBudgetEnds)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    constexpr auto budget = 1ms;
    // Taken before the call, so it is not later than the end the spin computes.
    const auto end = Clock::now() + budget;
    int asked = 0;
    const bool result = Platform::SpinUntil(
        [&]
        {
            ++asked;
            return Clock::now() >= end;
        },
        budget);
    if (Platform::SpinAllowed())
        EXPECT_TRUE(result);
    else
    {
        EXPECT_FALSE(result);
        EXPECT_EQ(asked, 1);
    }
}

// Threads that keep every processor of the process busy close the gate: within a few sampling
// intervals a spin asks once and sleeps, as it must when its turns would be taken from another job.
TEST(PlatformSpin, BusyProcessorsStopTheSpinning)
{
    {
        const Platform::IgnoreSpinLoad ignoreLoad;
        if (!Platform::SpinAllowed())
            GTEST_SKIP() << "too few processors to spin at all";
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    const std::size_t processors = Platform::AllowedProcessors().size();
    const std::clock_t cpuStart = std::clock();
    const auto wallStart = Clock::now();
    for (size_t i = 0; i < processors; ++i)
        busy.emplace_back(
            [&]
            {
                while (!stop.load(std::memory_order_relaxed))
                    Platform::CpuRelax();
            });
    // The gate looks again once per interval; a bound far beyond a few intervals only guards the test.
    const auto deadline = Clock::now() + 60s;
    bool closed = false;
    while (!closed && Clock::now() < deadline)
    {
        closed = !Platform::SpinAllowed();
        if (!closed)
            std::this_thread::sleep_for(Platform::IDLE_SAMPLE_INTERVAL / 5);
    }
    int asked = 0;
    const bool result = Platform::SpinUntil(
        [&]
        {
            ++asked;
            return false;
        },
        LONG_BUDGET);
    // Processors' worth of time the busy threads got: under a quota smaller than the processor set the
    // set keeps idle time the threads may not take, and the gate rightly stays open.
    const double share = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC /
                         std::chrono::duration<double>(Clock::now() - wallStart).count();
    stop.store(true);
    for (std::thread& thread : busy)
        thread.join();
    if (!closed && share < static_cast<double>(processors) - 0.5)
        GTEST_SKIP() << "the busy threads got " << share << " of " << processors
                     << " processors: a quota shares the set with other jobs";
    EXPECT_TRUE(closed) << "spinning still allowed with every processor kept busy";
    EXPECT_FALSE(result);
    EXPECT_EQ(asked, 1);
}

// A waiter's spin that keeps running out: it sleeps at once for its next wait, then for three, seven and
// so on up to 63 waits between the spins that look whether spinning pays again. A wait with nothing to
// spend, or none allowed, is no run-out.
TEST(PlatformAdaptiveSpin, BacksOffAfterSpinsThatRunOut)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    if (!Platform::SpinAllowed())
        GTEST_SKIP() << "too few processors to spin at all";
    Platform::AdaptiveSpin spin;
    const auto spun = [&](std::chrono::nanoseconds budget)
    {
        int asked = 0;
        EXPECT_FALSE(spin.Until(
            [&]
            {
                ++asked;
                return false;
            },
            budget));
        return asked > 1;
    };
    EXPECT_FALSE(spun(0ns));
    EXPECT_EQ(spin.SkipsLeft(), 0u) << "a wait without budget counted as a spin that ran out";
    std::vector<int> spinning;
    for (int wait = 0; wait < 200; ++wait)
        if (spun(1us))
            spinning.push_back(wait);
    EXPECT_EQ(spinning, (std::vector<int>{0, 2, 6, 14, 30, 62, 126, 190}));
}

// One spin that finds its work, after spins that ran out, restores a spin on every wait; so does work
// found at the first look, before any spin.
TEST(PlatformAdaptiveSpin, SpinThatFindsItsWorkRestoresSpinning)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    if (!Platform::SpinAllowed())
        GTEST_SKIP() << "too few processors to spin at all";
    Platform::AdaptiveSpin spin;
    const auto runOut = [&] { spin.Until([] { return false; }, 1us); };
    for (int i = 0; i < 3; ++i)
        runOut(); // spins, skips one, spins
    ASSERT_EQ(spin.SkipsLeft(), 3u);
    while (spin.SkipsLeft() > 0)
        runOut();
    // The look that spins again finds the work on its third question.
    int asked = 0;
    EXPECT_TRUE(spin.Until([&] { return ++asked >= 3; }, LONG_BUDGET));
    EXPECT_EQ(asked, 3);
    runOut();
    EXPECT_EQ(spin.SkipsLeft(), 1u) << "the spin that found its work did not reset the back-off";
}

// A process held to fewer than four processors does not spin: its spinning thread would take the
// processor from the thread that brings the work. Checked in a fresh process (the answer is kept for the
// life of a process) that first narrows its own affinity to one processor.
TEST(PlatformSpinDeathTest, OneProcessorForbidsSpinning)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!testsupport::HoldToOneProcessor())
                std::_Exit(2);
            int asked = 0;
            const bool result = Platform::SpinUntil(
                [&]
                {
                    ++asked;
                    return false;
                },
                LONG_BUDGET);
            std::_Exit(!Platform::SpinAllowed() && !result && asked == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
