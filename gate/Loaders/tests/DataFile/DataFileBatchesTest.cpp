// Entries of a walk built on worker threads and kept in walk order on the calling thread: whatever the
// count of workers and the size of the batches, every entry is kept once, in the order it was pushed, on
// the thread that pushed it, with what its build made; a build's fault is thrown at its entry's turn.

#include "Loaders/DataFile/DataFileBatches.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using TS::Kestrin::CBatchedBuilds;

struct RingEntry
{
    int input = 0;
    long built = 0;
};

struct RingSpread
{
    unsigned workers;
    std::size_t batch;
};

// No worker (the calling thread builds), one, several; a batch of one entry, a few, more than the walk.
const RingSpread RingSpreads[] = {{0, 1}, {0, 7}, {1, 1}, {2, 1}, {2, 3}, {3, 64}, {4, 5}, {4, 1000}};

// What a walk of `count` entries kept, in order, with a flush after every `flushEvery` pushes (0: none).
struct RingWalk
{
    explicit RingWalk(const RingSpread& spread, int faultAt = -1)
        : builds(
              spread.workers, spread.batch,
              [faultAt](unsigned, RingEntry& entry)
              {
                  if (entry.input == faultAt)
                      throw std::runtime_error("no build of " + std::to_string(entry.input));
                  entry.built = 3L * entry.input + 1;
              },
              [this](RingEntry& entry)
              {
                  kept.push_back(entry.built);
                  keptOnCaller = keptOnCaller && std::this_thread::get_id() == caller;
              },
              [](const RingEntry&) {})
    {
    }
    void Run(int count, int flushEvery = 0)
    {
        for (int i = 0; i < count; ++i)
        {
            RingEntry& entry = builds.Next();
            entry.input = i;
            entry.built = -1;
            builds.Push();
            if (flushEvery != 0 && (i + 1) % flushEvery == 0)
            {
                builds.Flush();
                EXPECT_EQ(kept.size(), static_cast<std::size_t>(i + 1)) << "a flush keeps every entry pushed";
            }
        }
        builds.Flush();
    }

    std::thread::id caller = std::this_thread::get_id();
    std::vector<long> kept;
    bool keptOnCaller = true;
    CBatchedBuilds<RingEntry> builds;
};

std::vector<long> KeptInOrder(int count)
{
    std::vector<long> expected;
    for (int i = 0; i < count; ++i)
        expected.push_back(3L * i + 1);
    return expected;
}

TEST(DataFileBatches, EveryEntryIsKeptOnceInPushOrderOnTheCallingThread)
{
    for (const RingSpread& spread : RingSpreads)
        for (const int count : {0, 1, 5, 64, 1001})
            for (const int flushEvery : {0, 1, 13})
            {
                SCOPED_TRACE(std::to_string(spread.workers) + " workers, batch " +
                             std::to_string(spread.batch) + ", " + std::to_string(count) +
                             " entries, flush every " + std::to_string(flushEvery));
                RingWalk walk(spread);
                walk.Run(count, flushEvery);
                EXPECT_EQ(walk.kept, KeptInOrder(count));
                EXPECT_TRUE(walk.keptOnCaller);
            }
}

TEST(DataFileBatches, ABuildsFaultIsThrownAtItsTurnAfterTheEntriesBeforeIt)
{
    for (const RingSpread& spread : RingSpreads)
        for (const int faultAt : {0, 9, 499})
        {
            SCOPED_TRACE(std::to_string(spread.workers) + " workers, batch " + std::to_string(spread.batch) +
                         ", fault at " + std::to_string(faultAt));
            RingWalk walk(spread, faultAt);
            try
            {
                walk.Run(500);
                ADD_FAILURE() << "the fault was not thrown";
            }
            catch (const std::runtime_error& e)
            {
                EXPECT_EQ(std::string(e.what()), "no build of " + std::to_string(faultAt));
            }
            EXPECT_EQ(walk.kept, KeptInOrder(faultAt)) << "kept before the fault, and nothing after it";
        }
}

TEST(DataFileBatches, AKeepsExceptionLeavesTheWalkAndTheWorkersStop)
{
    for (const RingSpread& spread : RingSpreads)
    {
        SCOPED_TRACE(std::to_string(spread.workers) + " workers, batch " + std::to_string(spread.batch));
        std::vector<int> kept;
        {
            CBatchedBuilds<RingEntry> builds(
                spread.workers, spread.batch, [](unsigned, RingEntry& entry) { entry.built = entry.input; },
                [&kept](RingEntry& entry)
                {
                    if (entry.input == 20)
                        throw std::logic_error("keep refused");
                    kept.push_back(entry.input);
                },
                [](const RingEntry&) {});
            EXPECT_THROW(
                {
                    for (int i = 0; i < 300; ++i)
                    {
                        builds.Next().input = i;
                        builds.Push();
                    }
                    builds.Flush();
                },
                std::logic_error);
        } // the workers are joined here, with batches in their hands or not
        ASSERT_EQ(kept.size(), 20u);
        EXPECT_EQ(kept.back(), 19);
    }
}
} // namespace
