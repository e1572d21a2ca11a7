// The senders' lock of a connection: one holder at a time, however many threads contend and sleep on it,
// and try_lock never waits.

#include "HoldLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace
{
TEST(XwHoldLock, KeepsContendingThreadsApart)
{
    xw_link::HoldLock lock;
    // Not atomic: a second holder at the same time loses increments.
    uint64_t counter = 0;
    int inside = 0;
    bool overlapped = false;
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < ROUNDS; ++i)
                {
                    const std::lock_guard<xw_link::HoldLock> hold(lock);
                    overlapped = overlapped || ++inside != 1;
                    ++counter;
                    // Now and then a holder keeps it long enough for the others to sleep on it.
                    if (i % 1000 == 0)
                        std::this_thread::yield();
                    --inside;
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, uint64_t{THREADS} * ROUNDS);
}

TEST(XwHoldLock, TryLockFailsWhileHeldAndSucceedsWhenFree)
{
    xw_link::HoldLock lock;
    ASSERT_TRUE(lock.try_lock());
    bool other = true;
    std::thread([&] { other = lock.try_lock(); }).join();
    EXPECT_FALSE(other);
    lock.unlock();
    std::thread(
        [&]
        {
            other = lock.try_lock();
            if (other)
                lock.unlock();
        })
        .join();
    EXPECT_TRUE(other);
}
} // namespace
