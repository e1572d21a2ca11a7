// The records' chunks from readied regions: chunks are aligned, apart and inside their regions, a chunk
// longer than a region's rest starts the next region, one longer than a region is refused (a pool of such
// chunks takes them from the heap); the records' own blocks come from regions the readier put in place once
// a load asks for many.

#include "Containers/ReadiedChunks.h"
#include "Containers/FixedBlocks.h"
#include "testsupport/Bounds.h"
#include "testsupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace
{
struct TakenChunk
{
    std::byte* at;
    std::size_t bytes;
};

TEST(ReadiedChunks, ChunksAreAlignedApartAndALongOneStartsTheNextRegion)
{
    TS::CReadiedChunks chunks;
    const std::size_t region = chunks.RegionBytes();
    // A table of asks: sizes and alignments, the last ones too long for the first region's rest.
    const std::vector<std::pair<std::size_t, std::size_t>> asks = {
        {1, 1},       {100, 16},        {64 * 1024, 64},  {3, 8},
        {4096, 4096}, {region / 2, 16}, {region / 2, 16}, {region, 16}};
    std::vector<TakenChunk> taken;
    for (const auto& [bytes, align] : asks)
    {
        std::byte* chunk = chunks.Take(bytes, align);
        ASSERT_NE(chunk, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(chunk) % align, 0u) << bytes << " at " << align;
        EXPECT_TRUE(std::all_of(chunk, chunk + bytes, [](std::byte b) { return b == std::byte{0}; }))
            << bytes;
        std::memset(chunk, static_cast<int>(taken.size() + 1), bytes);
        taken.push_back({chunk, bytes});
    }
    for (std::size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(std::count(taken[i].at, taken[i].at + taken[i].bytes, static_cast<std::byte>(i + 1)),
                  static_cast<std::ptrdiff_t>(taken[i].bytes))
            << "chunk " << i << " was written by another";
    EXPECT_THROW(chunks.Take(region + 1, 16), std::bad_alloc);
    EXPECT_THROW(chunks.Take(64, 2 * region), std::bad_alloc) << "aligned past a page";
}

// A pool whose chunk is longer than the source's regions, or aligned past a page, takes it from the heap
// and gives it back there (the address checker finds a chunk freed to the wrong place, or not freed).
TEST(ReadiedChunks, APoolWhoseChunksDoNotFitARegionTakesThemFromTheHeap)
{
    TS::CReadiedChunks chunks;
    const std::vector<std::pair<std::size_t, std::size_t>> pools = {{chunks.RegionBytes() + 4096, 16},
                                                                    {64, 2 * chunks.RegionBytes()}};
    for (const auto& [size, align] : pools)
    {
        TS::CFixedBlocks blocks(size, align, 1, &chunks);
        auto* block = static_cast<unsigned char*>(blocks.Take());
        ASSERT_NE(block, nullptr) << size << " at " << align;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % align, 0u);
        std::memset(block, 0x5a, size);
        EXPECT_EQ(blocks.ChunkCount(), 1u);
        blocks.Give(block);
    }
}

// A load's worth of records' blocks: after the quiet regions the readier runs, and the blocks come from
// regions it readied. Each region's worth of blocks waits for the next region to be ready (bounded), so
// that a slow machine takes longer instead of failing.
TEST(ReadiedChunks, TheRecordsBlocksComeFromReadiedRegions)
{
    constexpr std::size_t BlockBytes = 4096;
    const TS::CReadiedChunks& chunks = TS::RecordChunks();
    const std::size_t readiedBefore = chunks.Readier().ReadiedTaken();
    const std::size_t perRegion = chunks.RegionBytes() / BlockBytes;
    std::vector<void*> blocks;
    for (std::size_t round = 0; round < 4 && chunks.Readier().ReadiedTaken() == readiedBefore; ++round)
    {
        for (std::size_t i = 0; i < perRegion; ++i)
            blocks.push_back(TS::RecordBlocks().Take(BlockBytes));
        if (chunks.Readier().Readying())
        {
            EXPECT_TRUE(testsupport::PollUntil([&] { return chunks.Readier().ReadyWaiting(); },
                                               testsupport::EventBound, std::chrono::milliseconds(1)));
        }
    }
    for (std::size_t i = 0; i < perRegion; ++i)
        blocks.push_back(TS::RecordBlocks().Take(BlockBytes));
    EXPECT_TRUE(chunks.Readier().Readying());
    EXPECT_GT(chunks.Readier().ReadiedTaken(), readiedBefore);
    for (void* block : blocks)
        TS::RecordBlocks().Give(block, BlockBytes);
}
} // namespace
