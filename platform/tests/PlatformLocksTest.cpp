// The word lock and the re-entrant lock over it: one holder at a time, however many threads contend and
// sleep on them, and try_lock never waits. The re-entrant lock's holder takes it again and gives it up
// with its outermost unlock; an unlock by a thread that does not hold it changes nothing, as with the
// thread library's recursive mutex.

#include "platform/RecursiveLock.h"
#include "platform/WordLock.h"

#include <gtest/gtest.h>

#include <atomic>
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

// Threads taking the lock `depth` times over in turn: no two hold it at once, and no increment of the
// holders' plain counter is lost.
template <class Lock> void ExpectContendingThreadsKeptApart(int depth)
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
    ExpectContendingThreadsKeptApart<WordLock>(1);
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
    ExpectContendingThreadsKeptApart<RecursiveLock>(2);
}
} // namespace
