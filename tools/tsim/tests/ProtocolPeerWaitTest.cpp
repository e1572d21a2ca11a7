// Waiting on the simulator's protocol state: a condition that holds returns at once, a change another
// thread makes is seen both by a waiter still spinning on the change count and by one asleep after its
// spin, a condition that never holds ends with false after the time-out (changes that do not meet it
// notwithstanding), and two waiters on different conditions each return when their own comes true.

#include "tsim/ProtocolPeer.h"

#include "platform/Spin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tsim::ProtocolPeer;

// Long beyond any scheduling delay: a wait that lasts this long was not woken.
constexpr std::chrono::milliseconds LONG_WAIT = 5s;

// A peer without messages and without a sender: heartbeat answers and the check interval are all the
// state the waits look at.
class ProtocolPeerWait : public ::testing::Test
{
protected:
    void Heartbeat() { ASSERT_TRUE(peer.OnFrame(heartbeat.data(), heartbeat.size())); }
    void CheckInterval() { ASSERT_TRUE(peer.OnCheckInterval(interval, sizeof interval)); }

    // Waits spin by the processor count alone, whatever the machine's load.
    const Platform::IgnoreSpinLoad ignoreLoad;
    X_MTABLE_TYPE table[1] = {{0, nullptr, 0}};
    ProtocolPeer peer{table, ProtocolPeer::Sender{}};
    const std::vector<uint8_t> heartbeat = ProtocolPeer::Frame(0xF002, nullptr, 0, true);
    const uint8_t interval[2] = {0, 30};
};

bool Answers(const ProtocolPeer::State& s, int count)
{
    return s.heartbeatAnswers >= count;
}

TEST_F(ProtocolPeerWait, ConditionThatHoldsReturnsAtOnce)
{
    Heartbeat();
    EXPECT_TRUE(peer.WaitUntil([](const ProtocolPeer::State& s) { return Answers(s, 1); }, 0ms));
    const auto begin = Clock::now();
    EXPECT_TRUE(peer.WaitUntil([](const ProtocolPeer::State& s) { return Answers(s, 1); }, LONG_WAIT));
    EXPECT_LT(Clock::now() - begin, LONG_WAIT / 2);
}

struct TimeOutCase
{
    const char* name;
    std::chrono::milliseconds timeout;
    bool changes; // another thread keeps changing the state meanwhile (never as the condition needs)
};

std::ostream& operator<<(std::ostream& out, const TimeOutCase& c)
{
    return out << c.name;
}

class ProtocolPeerTimeOut : public ProtocolPeerWait, public ::testing::WithParamInterface<TimeOutCase>
{
};

TEST_P(ProtocolPeerTimeOut, ConditionThatNeverHoldsEndsWithFalse)
{
    const TimeOutCase& c = GetParam();
    std::atomic<bool> done{false};
    std::thread changer;
    if (c.changes)
        changer = std::thread(
            [&]
            {
                while (!done.load())
                {
                    Heartbeat();
                    std::this_thread::yield();
                }
            });
    const auto begin = Clock::now();
    const bool met =
        peer.WaitUntil([](const ProtocolPeer::State& s) { return s.checkIntervalRead; }, c.timeout);
    const auto spent = Clock::now() - begin;
    done.store(true);
    if (changer.joinable())
        changer.join();
    EXPECT_FALSE(met);
    EXPECT_GE(spent, c.timeout);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolPeerTimeOut,
                         ::testing::Values(TimeOutCase{"NoTime", 0ms, false},
                                           TimeOutCase{"Quiet", 10ms, false},
                                           TimeOutCase{"OtherChanges", 20ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ChangeCase
{
    const char* name;
    std::chrono::microseconds delay; // from the waiter's first look to the change
};

std::ostream& operator<<(std::ostream& out, const ChangeCase& c)
{
    return out << c.name;
}

class ProtocolPeerChange : public ProtocolPeerWait, public ::testing::WithParamInterface<ChangeCase>
{
};

// Another thread adds a heartbeat answer a while after each wait began; every wait sees its own. A
// change right after the first look lands while the waiter spins (where it may), one after a
// millisecond when it sleeps.
TEST_P(ProtocolPeerChange, ChangeFromAnotherThreadIsSeen)
{
    constexpr int ROUNDS = 32;
    const ChangeCase& c = GetParam();
    std::atomic<int> entered{0};
    std::vector<Clock::time_point> began(ROUNDS + 1);
    std::vector<Clock::time_point> changed(ROUNDS + 1);
    std::vector<Clock::time_point> ended(ROUNDS + 1);
    std::thread changer(
        [&]
        {
            for (int round = 1; round <= ROUNDS; ++round)
            {
                while (entered.load() < round)
                    Platform::CpuRelax();
                // The waiter holds the peer's lock during its first look: the change waits a few
                // microseconds awake, so that it does not sleep on the lock and wake after the spin.
                Platform::SpinUntil([] { return false; }, 5us);
                if (c.delay > 0us)
                    std::this_thread::sleep_for(c.delay);
                Heartbeat();
                changed[round] = Clock::now();
            }
        });
    int met = 0;
    int rounds = 0;
    while (rounds < ROUNDS)
    {
        const int round = ++rounds;
        began[round] = Clock::now();
        met += peer.WaitUntil(
            [&, round](const ProtocolPeer::State& s)
            {
                entered.store(round);
                return Answers(s, round);
            },
            LONG_WAIT);
        ended[round] = Clock::now();
        // A wait that lasted its whole time-out was not woken (it finds its answer only then).
        if (ended[round] - began[round] >= LONG_WAIT)
        {
            entered.store(ROUNDS); // lets the changer finish
            break;
        }
    }
    changer.join();
    EXPECT_EQ(rounds, ROUNDS) << "round " << rounds << " ran into its time-out";
    EXPECT_EQ(met, rounds);
    if (c.delay > 0us || !Platform::SpinAllowed())
        return;
    // A waiter that missed the changes while it spun would find each only when its spin is over. Only
    // the rounds whose change came early in the spin tell (on a loaded machine the two threads may
    // share a processor, and then the change comes only when the waiter has gone to sleep): most of
    // those end long before the spin could. A round whose waiter lost its processor right after the
    // change ends late too, so a verdict needs a few such rounds: a waiter that misses changes misses
    // every one of them.
    constexpr int ROUNDS_TO_JUDGE = 4;
    int early = 0;
    int seenSpinning = 0;
    for (int round = 1; round <= rounds; ++round)
        if (changed[round] - began[round] < ProtocolPeer::WAIT_SPIN / 2)
        {
            ++early;
            if (ended[round] - began[round] < ProtocolPeer::WAIT_SPIN)
                ++seenSpinning;
        }
    if (early >= ROUNDS_TO_JUDGE)
    {
        EXPECT_GT(seenSpinning, 0) << early << " changes came while the waiter spun, none was seen then";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolPeerChange,
                         ::testing::Values(ChangeCase{"WhileSpinning", 0us},
                                           ChangeCase{"WhileAsleep", 1000us}),
                         [](const auto& info) { return std::string(info.param.name); });

class ProtocolPeerTwoWaiters : public ProtocolPeerWait, public ::testing::WithParamInterface<bool>
{
};

// Two threads wait on different conditions; the change that meets one wakes that one, the other waits
// on until its own condition holds. Both orders, so neither waiter's place in the list decides.
TEST_P(ProtocolPeerTwoWaiters, EachReturnsWhenItsConditionHolds)
{
    const bool heartbeatFirst = GetParam();
    struct Waiter
    {
        ProtocolPeer::Predicate condition;
        std::atomic<bool> entered{false};
        std::atomic<bool> done{false};
        bool met = false;
        Clock::duration spent{};
        std::thread thread;
    };
    Waiter answers;
    Waiter interval;
    answers.condition = [&](const ProtocolPeer::State& s)
    {
        answers.entered.store(true);
        return Answers(s, 1);
    };
    interval.condition = [&](const ProtocolPeer::State& s)
    {
        interval.entered.store(true);
        return s.checkIntervalRead;
    };
    for (Waiter* w : {&answers, &interval})
        w->thread = std::thread(
            [this, w]
            {
                const auto begin = Clock::now();
                w->met = peer.WaitUntil(w->condition, LONG_WAIT);
                w->spent = Clock::now() - begin;
                w->done.store(true);
            });
    while (!answers.entered.load() || !interval.entered.load())
        Platform::CpuRelax();
    // Both have spun out by now and sleep.
    std::this_thread::sleep_for(1ms);

    Waiter& first = heartbeatFirst ? answers : interval;
    Waiter& second = heartbeatFirst ? interval : answers;
    if (heartbeatFirst)
        Heartbeat();
    else
        CheckInterval();
    first.thread.join();
    EXPECT_TRUE(first.met);
    EXPECT_LT(first.spent, LONG_WAIT) << "not woken by the change that met its condition";
    EXPECT_FALSE(second.done.load()) << "the other waiter ended before its condition held";
    if (heartbeatFirst)
        CheckInterval();
    else
        Heartbeat();
    second.thread.join();
    EXPECT_TRUE(second.met);
    EXPECT_LT(second.spent, LONG_WAIT) << "not woken by the change that met its condition";
}

INSTANTIATE_TEST_SUITE_P(Cases, ProtocolPeerTwoWaiters, ::testing::Values(true, false),
                         [](const auto& info)
                         { return info.param ? "HeartbeatFirst" : "CheckIntervalFirst"; });

} // namespace
