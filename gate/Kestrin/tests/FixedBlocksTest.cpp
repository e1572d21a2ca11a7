#include "Kestrin/FixedBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t BlockSize = 40;
constexpr std::size_t BlockAlign = 16;
constexpr std::size_t PerChunk = 8;
} // namespace

// Blocks of several chunks are aligned and never overlap; the blocks given back are the ones the next
// takes get, without a new chunk.
TEST(FixedBlocks, BlocksAreApartAlignedAndReusedWithoutNewChunks)
{
    TS::Kestrin::CFixedBlocks blocks(BlockSize, BlockAlign, PerChunk);
    std::vector<unsigned char*> taken;
    for (std::size_t i = 0; i < 3 * PerChunk + 1; ++i)
    {
        auto* block = static_cast<unsigned char*>(blocks.Take());
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % BlockAlign, 0u);
        std::memset(block, static_cast<int>(i), BlockSize);
        taken.push_back(block);
    }
    EXPECT_EQ(blocks.ChunkCount(), 4u);
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(std::count(taken[i], taken[i] + BlockSize, static_cast<unsigned char>(i)),
                  static_cast<std::ptrdiff_t>(BlockSize))
            << "block " << i << " was written by another";

    const std::set<unsigned char*> first(taken.begin(), taken.end());
    for (unsigned char* block : taken)
        blocks.Give(block);
    std::set<unsigned char*> again;
    for (std::size_t i = 0; i < taken.size(); ++i)
        again.insert(static_cast<unsigned char*>(blocks.Take()));
    EXPECT_EQ(again, first);
    EXPECT_EQ(blocks.ChunkCount(), 4u);
    for (unsigned char* block : again)
        blocks.Give(block);
}

// Threads taking and giving at once each keep blocks of their own.
TEST(FixedBlocks, ThreadsTakingAndGivingAtOnceGetBlocksOfTheirOwn)
{
    TS::Kestrin::CFixedBlocks blocks(BlockSize, BlockAlign, PerChunk);
    std::vector<std::thread> threads;
    std::vector<int> clashes(4, 0);
    for (std::size_t t = 0; t < clashes.size(); ++t)
        threads.emplace_back(
            [&, t]
            {
                const auto mark = static_cast<unsigned char>(t + 1);
                for (int round = 0; round < 2000; ++round)
                {
                    void* held[3];
                    for (void*& block : held)
                    {
                        block = blocks.Take();
                        std::memset(block, mark, BlockSize);
                    }
                    for (void* block : held)
                    {
                        const auto* bytes = static_cast<const unsigned char*>(block);
                        if (std::count(bytes, bytes + BlockSize, mark) !=
                            static_cast<std::ptrdiff_t>(BlockSize))
                            ++clashes[t];
                        blocks.Give(block);
                    }
                }
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(clashes, std::vector<int>(clashes.size(), 0));
}
