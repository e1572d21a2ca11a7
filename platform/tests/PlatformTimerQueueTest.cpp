#include "platform/TimerQueue.h"

#include "testsupport/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Platform::TimerQueue;
using namespace std::chrono_literals;

using testsupport::Gate;
using testsupport::Journal;

TEST(TimerQueueTest, CallsRunInDueOrderWhateverTheArmingOrder)
{
    Journal journal;
    TimerQueue queue;
    ASSERT_TRUE(queue.IsValid());
    struct Case
    {
        const char* name;
        std::uint32_t dueMs;
    };
    // Gaps wide enough that a slow test machine does not reorder them while they are armed.
    const Case cases[] = {{"late", 400}, {"first-zero", 0}, {"second-zero", 0}, {"middle", 200}};
    for (const Case& c : cases)
        ASSERT_NE(queue.Create([&journal, name = std::string(c.name)] { journal.Add(name); }, c.dueMs, 0),
                  0u);
    ASSERT_TRUE(journal.WaitForCount(4));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"first-zero", "second-zero", "middle", "late"}));
}

TEST(TimerQueueTest, PeriodicTimerRepeatsAndFiredOneShotStaysUntilDeleted)
{
    Journal journal;
    Journal once;
    TimerQueue queue;
    const TimerQueue::TimerId periodic = queue.Create([&] { journal.Add("tick"); }, 0, 1);
    ASSERT_TRUE(journal.WaitForCount(3));
    ASSERT_TRUE(queue.Delete(periodic, true));
    const std::size_t afterDelete = journal.Entries().size();

    const TimerQueue::TimerId oneShot = queue.Create([&] { once.Add("once"); }, 0, 0);
    ASSERT_TRUE(once.WaitForCount(1));
    // Fired, yet still known: Change arms it again.
    ASSERT_TRUE(queue.Change(oneShot, 0, 0));
    ASSERT_TRUE(once.WaitForCount(2));
    EXPECT_TRUE(queue.Delete(oneShot, true));
    EXPECT_FALSE(queue.Delete(oneShot, true));
    EXPECT_FALSE(queue.Change(oneShot, 0, 0));
    // A deleted periodic timer never ran again (the later one-shot calls went through the same thread).
    EXPECT_EQ(journal.Entries().size(), afterDelete);
}

TEST(TimerQueueTest, RefusesEmptyCallbacksAndUnknownTimers)
{
    TimerQueue queue;
    EXPECT_EQ(queue.Create({}, 0, 0), 0u);
    EXPECT_FALSE(queue.Change(12345, 0, 0));
    EXPECT_FALSE(queue.Delete(12345, false));
    EXPECT_FALSE(queue.IsQueueThread());
}

// A timer deleted from inside its own call, with or without waiting, finishes that call with its state
// alive and releases it only afterwards.
TEST(TimerQueueTest, DeletingFromInsideItsOwnCallIsSafe)
{
    for (const bool wait : {false, true})
    {
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        // What the callbacks use is made before the queue, so that it outlives the queue's thread.
        Journal journal;
        Journal later;
        auto state = std::make_shared<std::string>("alive");
        std::weak_ptr<std::string> watch = state;
        std::atomic<TimerQueue::TimerId> self{0};
        Gate created;
        TimerQueue queue;
        const TimerQueue::TimerId id = queue.Create(
            [&, state]
            {
                created.Wait();
                const bool deleted = queue.Delete(self.load(), wait);
                const bool onQueue = queue.IsQueueThread();
                // The captured state is still ours until the call returns.
                journal.Add(std::string(deleted ? "deleted " : "missing ") + *state +
                            (onQueue ? " queue" : ""));
            },
            0, 1);
        self = id;
        state.reset();
        created.Open();
        ASSERT_TRUE(journal.WaitForCount(1));
        // A second timer's call shows that the first call has returned.
        queue.Create([&] { later.Add("later"); }, 0, 0);
        ASSERT_TRUE(later.WaitForCount(1));
        EXPECT_TRUE(watch.expired());
        EXPECT_EQ(journal.Entries(), std::vector<std::string>{"deleted alive queue"});
    }
}

TEST(TimerQueueTest, WaitingDeleteReturnsOnlyAfterTheRunningCall)
{
    Gate entered;
    Gate release;
    std::atomic<bool> finished{false};
    TimerQueue queue;
    const TimerQueue::TimerId id = queue.Create(
        [&]
        {
            entered.Open();
            release.Wait();
            finished = true;
        },
        0, 0);
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> finishedWhenDeleted{false};
    std::thread deleter(
        [&]
        {
            queue.Delete(id, true);
            finishedWhenDeleted = finished.load();
        });
    release.Open();
    deleter.join();
    EXPECT_TRUE(finishedWhenDeleted);
}

TEST(TimerQueueTest, EscapedExceptionsReachTheFaultHandlerAndTheQueueGoesOn)
{
    Journal faults;
    Journal journal;
    TimerQueue queue([&](const std::string& what) { faults.Add(what); });
    queue.Create([] { throw std::runtime_error("callback failed"); }, 0, 0);
    ASSERT_TRUE(faults.WaitForCount(1));
    EXPECT_EQ(faults.Entries(), std::vector<std::string>{"callback failed"});
    queue.Create([&] { journal.Add("next"); }, 0, 0);
    EXPECT_TRUE(journal.WaitForCount(1));
}

// Destroying the queue waits for the running call, joins its thread and drops timers not yet due; the
// callbacks' state goes with it.
TEST(TimerQueueTest, DestructionWaitsForTheRunningCallAndDropsPendingTimers)
{
    Gate entered;
    Gate release;
    std::atomic<bool> finished{false};
    std::atomic<int> pendingCalls{0};
    auto state = std::make_shared<int>(1);
    std::weak_ptr<int> watch = state;
    auto queue = std::make_unique<TimerQueue>();
    queue->Create(
        [&, state]
        {
            entered.Open();
            release.Wait();
            finished = true;
        },
        0, 0);
    queue->Create([&, state] { ++pendingCalls; }, 3600000, 0);
    state.reset();
    ASSERT_TRUE(entered.Wait());
    std::thread destroyer([&] { queue.reset(); });
    release.Open();
    destroyer.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(pendingCalls, 0);
    EXPECT_TRUE(watch.expired());
}
} // namespace
