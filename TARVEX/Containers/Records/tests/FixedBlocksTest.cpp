#include "Containers/FixedBlocks.h"
#include "Containers/ReadiedChunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t BlockSize = 40;
constexpr std::size_t BlockAlign = 16;
constexpr std::size_t PerChunk = 8;

// Takes blocks over several chunks, checks them, gives them back and takes them again.
void TakeGiveAndRetake(TS::CFixedBlocks& blocks)
{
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

// Four threads taking and giving at once; answers, for each, how many of its blocks another wrote.
std::vector<int> TakeAndGiveOnThreads(TS::CFixedBlocks& blocks)
{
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
    return clashes;
}
} // namespace

// Blocks of several chunks are aligned and never overlap; the blocks given back are the ones the next
// takes get, without a new chunk. Chunks of the heap and of readied regions alike.
TEST(FixedBlocks, BlocksAreApartAlignedAndReusedWithoutNewChunks)
{
    for (const bool readied : {false, true})
    {
        SCOPED_TRACE(readied ? "chunks of readied regions" : "chunks of the heap");
        TS::CReadiedChunks source;
        TS::CFixedBlocks blocks(BlockSize, BlockAlign, PerChunk, readied ? &source : nullptr);
        TakeGiveAndRetake(blocks);
    }
}

// Threads taking and giving at once each keep blocks of their own.
TEST(FixedBlocks, ThreadsTakingAndGivingAtOnceGetBlocksOfTheirOwn)
{
    for (const bool readied : {false, true})
    {
        SCOPED_TRACE(readied ? "chunks of readied regions" : "chunks of the heap");
        TS::CReadiedChunks source;
        TS::CFixedBlocks blocks(BlockSize, BlockAlign, PerChunk, readied ? &source : nullptr);
        EXPECT_EQ(TakeAndGiveOnThreads(blocks), std::vector<int>(4, 0));
    }
}

// Each size is served by the pool of its Step-rounded size: a block given back goes to the next take of
// a size that rounds the same, never to one of another size; a size above MaxSize comes from the heap
// and adds no chunk; a size of 0 is served as 1; retaking every size after all were given back adds no
// chunk.
TEST(SizedBlocks, SizesRoundedAlikeShareAPoolAndOthersDoNot)
{
    TS::CSizedBlocks blocks;
    constexpr std::size_t Big = TS::CSizedBlocks::MaxSize + 1;
    const std::vector<std::size_t> sizes = {
        1, TS::CSizedBlocks::Step, TS::CSizedBlocks::Step + 1, 100, TS::CSizedBlocks::MaxSize, Big, 0};
    std::vector<void*> taken;
    for (std::size_t size : sizes)
    {
        void* block = blocks.Take(size);
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % TS::CSizedBlocks::Step, 0u) << size;
        std::memset(block, 0x5a, size);
        taken.push_back(block);
    }
    // Sizes 0, 1 and Step share a pool; Step + 1, 100 and MaxSize one each; Big none.
    const std::size_t chunks = blocks.ChunkCount();
    EXPECT_EQ(chunks, 4u);
    EXPECT_NE(taken[0], taken[1]);

    blocks.Give(taken[0], sizes[0]);
    void* other = blocks.Take(TS::CSizedBlocks::Step + 1);
    EXPECT_NE(other, taken[0]) << "a block of another size was handed out";
    EXPECT_EQ(blocks.Take(TS::CSizedBlocks::Step), taken[0]);
    blocks.Give(other, TS::CSizedBlocks::Step + 1);

    for (std::size_t i = 0; i < sizes.size(); ++i)
        blocks.Give(taken[i], sizes[i]);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        taken[i] = blocks.Take(sizes[i]);
    EXPECT_EQ(blocks.ChunkCount(), chunks);
    for (std::size_t i = 0; i < sizes.size(); ++i)
        blocks.Give(taken[i], sizes[i]);
}

#if defined(__SANITIZE_ADDRESS__)
// A block given back twice is caught by the address checker: a block on the free list is out of bounds.
TEST(FixedBlocksDeathTest, ABlockGivenBackTwiceIsCaught)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TS::CFixedBlocks blocks(BlockSize, BlockAlign, PerChunk);
            void* block = blocks.Take();
            blocks.Give(block);
            blocks.Give(block);
        },
        "use-after-poison");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif
