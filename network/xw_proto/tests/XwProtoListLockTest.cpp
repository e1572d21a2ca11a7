// The lock of the connection list: readers share it, a writer holds it alone, and every thread that
// sleeps on it (readers behind a writer, writers behind readers or another writer) is woken.

#include "Proto/ListLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace
{
TEST(XwProtoListLock, KeepsWritersApartFromReadersAndEachOther)
{
    xw_proto::ListLock lock;
    // Not atomic: a writer beside another holder loses increments or is seen half done.
    uint64_t first = 0;
    uint64_t second = 0;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> torn{false};
    constexpr int WRITERS = 2;
    constexpr int READERS = 3;
    constexpr int ROUNDS = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < WRITERS; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < ROUNDS; ++i)
                {
                    const std::unique_lock hold(lock);
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        overlapped = true;
                    ++first;
                    // Now and then a holder keeps it long enough for the others to sleep on it.
                    if (i % 1000 == 0)
                        std::this_thread::yield();
                    ++second;
                    writers.fetch_sub(1);
                }
            });
    for (int t = 0; t < READERS; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < ROUNDS; ++i)
                {
                    const std::shared_lock hold(lock);
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        overlapped = true;
                    if (first != second)
                        torn = true;
                    if (i % 1000 == 0)
                        std::this_thread::yield();
                    readers.fetch_sub(1);
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(torn);
    EXPECT_EQ(first, uint64_t{WRITERS} * ROUNDS);
    EXPECT_EQ(second, first);
}

TEST(XwProtoListLock, WakesAWriterWhenTheLastReaderLeavesAndReadersWhenTheWriterLeaves)
{
    xw_proto::ListLock lock;
    lock.lock_shared();
    lock.lock_shared();
    std::atomic<bool> written{false};
    std::thread writer(
        [&]
        {
            const std::unique_lock hold(lock);
            written = true;
        });
    lock.unlock_shared();
    // One reader is still in: the writer may not have passed.
    EXPECT_FALSE(written.load());
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(written.load());

    lock.lock();
    std::atomic<int> read{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back(
            [&]
            {
                const std::shared_lock hold(lock);
                read.fetch_add(1);
            });
    EXPECT_EQ(read.load(), 0);
    lock.unlock();
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(read.load(), 3);
}
} // namespace
