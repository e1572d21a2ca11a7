// The automatic-reset event that wakes the transport's send thread: a Wait returns the flag and clears
// it, a Set before the Wait is kept, a spinning waiter sees a Set without sleeping, and a waiter that
// went to sleep is woken by the Set that comes after (no wake-up is lost between its last look at the
// flag and its sleep, which the handing back and forth of a token many thousand times would show).
// Spinning follows the processor count alone here (IgnoreSpinLoad), whatever the machine's load.

#include "Signals.h"

#include "platform/Spin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long beyond any scheduling delay: a Wait that lasts this long was not woken.
constexpr std::chrono::milliseconds LONG_WAIT = 2s;
constexpr std::chrono::nanoseconds LONG_SPIN = 10s;

struct SequenceCase
{
    const char* name;
    const char* steps;          // 'S' sets, 'W' waits without time (spinning as the row says)
    std::vector<bool> expected; // what each 'W' returns, in order
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c)
{
    return out << c.name;
}

class XwAutoEventSequence : public ::testing::TestWithParam<SequenceCase>
{
};

// One thread alone: the flag a Wait returns is the one that Sets before it raised, and a Wait clears
// it. The same with a spin before the sleep, which a raised flag ends at its first look.
TEST_P(XwAutoEventSequence, WaitReturnsTheFlagAndClearsIt)
{
    const SequenceCase& c = GetParam();
    for (const std::chrono::nanoseconds spin : {std::chrono::nanoseconds{0}, std::chrono::nanoseconds{50us}})
    {
        xw_link::AutoEvent event;
        std::vector<bool> got;
        for (const char* step = c.steps; *step != '\0'; ++step)
        {
            if (*step == 'S')
                event.Set();
            else
                got.push_back(event.Wait(0ms, spin));
        }
        EXPECT_EQ(got, c.expected) << "spin " << spin.count() << " ns";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, XwAutoEventSequence,
                         ::testing::Values(SequenceCase{"NeverSet", "W", {false}},
                                           SequenceCase{"SetBeforeWaitIsKept", "SW", {true}},
                                           SequenceCase{"WaitClears", "SWW", {true, false}},
                                           SequenceCase{"SetsDoNotCount", "SSWW", {true, false}},
                                           SequenceCase{
                                               "EachSetAfterAWaitCounts", "SWSWW", {true, true, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct WakeCase
{
    const char* name;
    std::chrono::milliseconds timeout;
    std::chrono::nanoseconds spin;
    bool needsSpin; // only a spinning waiter can see the Set within this timeout
};

std::ostream& operator<<(std::ostream& out, const WakeCase& c)
{
    return out << c.name;
}

class XwAutoEventWake : public ::testing::TestWithParam<WakeCase>
{
};

// Another thread sets the event a while after the waiter began: a waiter still spinning sees it, one
// that went to sleep is woken, long before its time-out.
TEST_P(XwAutoEventWake, SetFromAnotherThreadEndsTheWait)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    const WakeCase& c = GetParam();
    xw_link::AutoEvent event;
    if (c.needsSpin && !Platform::SpinAllowed())
    {
        // Too few processors to spin: the wait looks once and does not spend the spin budget.
        const auto begin = Clock::now();
        EXPECT_FALSE(event.Wait(c.timeout, c.spin));
        EXPECT_LT(Clock::now() - begin, c.spin / 2);
        return;
    }
    std::atomic<bool> waiting{false};
    std::thread setter(
        [&]
        {
            while (!waiting.load())
                Platform::CpuRelax();
            // Lets the waiter reach its spin or its sleep first (the spin of the sleeping rows is over
            // long before).
            std::this_thread::sleep_for(1ms);
            event.Set();
        });
    waiting.store(true);
    const auto begin = Clock::now();
    const bool raised = event.Wait(c.timeout, c.spin);
    const auto spent = Clock::now() - begin;
    setter.join();
    EXPECT_TRUE(raised);
    if (c.timeout > 0ms)
        EXPECT_LT(spent, c.timeout) << "the waiter was not woken: it ran into its time-out";
    else
        EXPECT_LT(spent, c.spin / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, XwAutoEventWake,
                         ::testing::Values(WakeCase{"SpinningWaiterSeesTheSet", 0ms, LONG_SPIN, true},
                                           WakeCase{"SleepingWaiterIsWoken", LONG_WAIT, 0ns, false},
                                           WakeCase{"WaiterAsleepAfterItsSpinIsWoken", LONG_WAIT, 50us,
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct HandOffCase
{
    const char* name;
    std::chrono::nanoseconds spin;
    bool adaptive; // each side spins through its own Platform::AdaptiveSpin
};

std::ostream& operator<<(std::ostream& out, const HandOffCase& c)
{
    return out << c.name;
}

class XwAutoEventHandOff : public ::testing::TestWithParam<HandOffCase>
{
};

// Two threads hand a token back and forth through two events many thousand times. Each hand-off races
// the Set against the other side's way from its spin to its sleep; a lost wake-up leaves a Wait to its
// time-out. The token is a plain integer: the events must also order its writes before its reads.
TEST_P(XwAutoEventHandOff, NoWakeUpIsLost)
{
    const Platform::IgnoreSpinLoad ignoreLoad;
    constexpr int ROUNDS = 20000;
    const std::chrono::nanoseconds spin = GetParam().spin;
    const bool adaptive = GetParam().adaptive;
    Platform::AdaptiveSpin pingSpin;
    Platform::AdaptiveSpin pongSpin;
    xw_link::AutoEvent ping;
    xw_link::AutoEvent pong;
    std::atomic<bool> stop{false};
    std::atomic<int> timeouts{0};
    int token = 0;

    // Waits for the event; a Wait that was not woken before its time-out stops both sides.
    auto await = [&](xw_link::AutoEvent& event)
    {
        const auto begin = Clock::now();
        const bool raised = adaptive ? event.Wait(LONG_WAIT, spin, &event == &ping ? pingSpin : pongSpin)
                                     : event.Wait(LONG_WAIT, spin);
        if (!raised || Clock::now() - begin >= LONG_WAIT)
        {
            timeouts.fetch_add(1);
            stop.store(true);
            ping.Set();
            pong.Set();
            return false;
        }
        return !stop.load();
    };

    int answered = 0;
    std::thread answerer(
        [&]
        {
            while (await(ping))
            {
                ++token;
                ++answered;
                pong.Set();
            }
        });
    int rounds = 0;
    for (; rounds < ROUNDS; ++rounds)
    {
        ++token;
        ping.Set();
        if (!await(pong))
            break;
    }
    stop.store(true);
    ping.Set();
    answerer.join();

    EXPECT_EQ(timeouts.load(), 0);
    EXPECT_EQ(rounds, ROUNDS);
    EXPECT_EQ(answered, rounds);
    EXPECT_EQ(token, 2 * rounds);
}

INSTANTIATE_TEST_SUITE_P(Cases, XwAutoEventHandOff,
                         ::testing::Values(HandOffCase{"SleepAtOnce", 0ns, false},
                                           HandOffCase{"SpinThreeMicroseconds", 3us, false},
                                           HandOffCase{"SpinFiftyMicroseconds", 50us, false},
                                           HandOffCase{"AdaptiveSpinThreeMicroseconds", 3us, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
