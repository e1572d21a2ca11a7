// The word lock and the re-entrant lock over it: one holder at a time, however many threads contend and
// sleep on them, no waiter left asleep by a release (with releases that fence themselves and with
// releases whose waiters have the holders pass the barrier), and try_lock never waits. The re-entrant
// lock's holder takes it again and gives it up with its outermost unlock; an unlock by a thread that does
// not hold it changes nothing, as with the thread library's recursive mutex.

#include "platform/RecursiveLock.h"
#include "platform/WordLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Platform::RecursiveLock;
using Platform::WordLock;

// try_lock from another thread; the lock is given back when it was taken.
template <class Lock> bool TakenElsewhere(Lock& lock)
{
    bool taken = false;
    std::thread(
        [&]
        {
            taken = lock.try_lock();
            if (taken)
                lock.unlock();
        })
        .join();
    return taken;
}

TEST(PlatformRecursiveLock, HolderTakesItAgainAndOthersWaitForTheOutermostUnlock)
{
    RecursiveLock lock;
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(TakenElsewhere(lock));
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(TakenElsewhere(lock));

    // An unlock by a thread that does not hold it neither frees it nor counts against the holder.
    std::thread([&] { lock.unlock(); }).join();
    EXPECT_FALSE(TakenElsewhere(lock));

    std::atomic<bool> inside{false};
    std::thread waiter(
        [&]
        {
            const std::lock_guard hold(lock);
            inside = true;
        });
    EXPECT_FALSE(inside.load());
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(inside.load());
    EXPECT_TRUE(TakenElsewhere(lock));

    // Free, an unlock changes nothing either.
    lock.unlock();
    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(TakenElsewhere(lock));
    lock.unlock();
}

// The ways a release and a waiter meet: the release fences itself, or the waiter has the holder pass the
// barrier (where the system cannot, the release fences itself all the same).
struct ReleaseWay
{
    const char* name;
    bool fenced;
};
constexpr ReleaseWay RELEASE_WAYS[] = {{"releases fence themselves", true},
                                       {"waiters fence the holders", false}};

// Runs the body with releases of the given way, the way set back after it.
void WithReleaseWay(const ReleaseWay& way, const std::function<void()>& body)
{
    SCOPED_TRACE(way.name);
    Platform::Detail::ForceFencedReleases(way.fenced);
    body();
    Platform::Detail::ForceFencedReleases(false);
}

// Progress a body reports as it goes: a lock taken, a round done.
using Progress = std::atomic<uint64_t>;

// Runs the body on its own thread and waits for it, as long as it makes progress: a waiter that a
// release left asleep stops the body's progress for good, and after a generous bound without any the
// program is stopped with the reason instead of hanging the test run. A slow machine only makes the
// body take longer.
void WhileItProgresses(const char* what, const std::function<void(Progress&)>& body)
{
    Progress progress{0};
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread runner(
        [&]
        {
            body(progress);
            const std::lock_guard guard(mutex);
            done = true;
            finished.notify_all();
        });
    std::unique_lock lock(mutex);
    uint64_t seen = progress.load();
    while (!finished.wait_for(lock, std::chrono::minutes(2), [&] { return done; }))
    {
        if (progress.load() == seen)
        {
            std::fprintf(stderr, "%s: a thread waiting for the lock was never woken\n", what);
            std::abort();
        }
        seen = progress.load();
    }
    lock.unlock();
    runner.join();
}

// Threads taking the lock `depth` times over in turn: no two hold it at once, and no increment of the
// holders' plain counter is lost.
template <class Lock> void ExpectContendingThreadsKeptApart(int depth, Progress& progress)
{
    Lock lock;
    // Not atomic: a second holder at the same time loses increments.
    uint64_t counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < ROUNDS; ++i)
                {
                    for (int level = 0; level < depth; ++level)
                        lock.lock();
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    ++counter;
                    progress.fetch_add(1, std::memory_order_relaxed);
                    // Now and then a holder keeps it long enough for the others to sleep on it.
                    if (i % 1000 == 0)
                        std::this_thread::yield();
                    inside.fetch_sub(1);
                    for (int level = 0; level < depth; ++level)
                        lock.unlock();
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, uint64_t{THREADS} * ROUNDS);
}

TEST(PlatformWordLock, KeepsContendingThreadsApart)
{
    for (const ReleaseWay& way : RELEASE_WAYS)
        WithReleaseWay(way,
                       [] {
                           WhileItProgresses("word lock", [](Progress& p)
                                             { ExpectContendingThreadsKeptApart<WordLock>(1, p); });
                       });
}

// A holder gives the lock back the moment another thread has started to wait for it, round after round:
// the release that races the waiter's counting of itself must still wake it.
void HandOverToAWaiterRoundAfterRound(Progress& progress)
{
    WordLock lock;
    constexpr int ROUNDS = 2000;
    std::atomic<int> round{0};
    std::atomic<bool> asking{false};
    std::atomic<int> handedOver{0};
    std::thread waiter(
        [&]
        {
            for (int i = 1; i <= ROUNDS; ++i)
            {
                while (round.load() != i)
                    std::this_thread::yield();
                asking = true;
                lock.lock();
                ++handedOver;
                progress.fetch_add(1, std::memory_order_relaxed);
                lock.unlock();
            }
        });
    for (int i = 1; i <= ROUNDS; ++i)
    {
        lock.lock();
        round = i;
        while (!asking.exchange(false))
            std::this_thread::yield();
        // Now and then the waiter is given time to fall asleep.
        if (i % 3 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        lock.unlock();
        // The next round begins once the waiter had its turn.
        while (handedOver.load() != i)
            std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(handedOver.load(), ROUNDS);
}

TEST(PlatformWordLock, AReleaseRacingAWaiterStillWakesIt)
{
    for (const ReleaseWay& way : RELEASE_WAYS)
        WithReleaseWay(way, [] { WhileItProgresses("hand-over", HandOverToAWaiterRoundAfterRound); });
}

TEST(PlatformWordLock, TryLockFailsWhileHeldAndSucceedsWhenFree)
{
    WordLock lock;
    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(TakenElsewhere(lock));
    lock.unlock();
    EXPECT_TRUE(TakenElsewhere(lock));
}

TEST(PlatformRecursiveLock, KeepsContendingThreadsApart)
{
    for (const ReleaseWay& way : RELEASE_WAYS)
        WithReleaseWay(way,
                       []
                       {
                           WhileItProgresses("re-entrant lock", [](Progress& p)
                                             { ExpectContendingThreadsKeptApart<RecursiveLock>(2, p); });
                       });
}
} // namespace
