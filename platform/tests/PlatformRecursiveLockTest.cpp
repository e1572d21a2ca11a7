// The re-entrant lock: its holder takes it again and gives it up with its outermost unlock; other
// threads wait for that (or fail try_lock) and never hold it beside the holder; an unlock by a thread
// that does not hold it changes nothing, as with the thread library's recursive mutex.

#include "platform/RecursiveLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Platform::RecursiveLock;

// try_lock from another thread; the lock is given back when it was taken.
bool TakenElsewhere(RecursiveLock& lock)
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

TEST(PlatformRecursiveLock, KeepsContendingThreadsApart)
{
    RecursiveLock lock;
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
                    const std::lock_guard outer(lock);
                    const std::lock_guard inner(lock);
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    ++counter;
                    // Now and then a holder keeps it long enough for the others to sleep on it.
                    if (i % 1000 == 0)
                        std::this_thread::yield();
                    inside.fetch_sub(1);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(counter, uint64_t{THREADS} * ROUNDS);
}
} // namespace
