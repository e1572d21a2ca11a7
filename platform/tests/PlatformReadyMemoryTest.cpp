// The memory readier: its regions are zero and apart; while the takes are few there is no thread; past
// them a thread readies the next region, whose pages are in place before the caller touches them; a stop
// ends the thread and the takes go on; a region that cannot be mapped is answered null; a forked child's
// stop does not wait for a thread it lacks; the leak checker looks into the regions.

#include "platform/OwnMemory.h"
#include "platform/ReadyMemory.h"
#include "testsupport/Bounds.h"
#include "testsupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
using Platform::MemoryReadier;

std::size_t PageSize()
{
    return Platform::MemoryPageSize();
}

// How many pages of the region the system holds in memory now.
std::size_t ResidentPages(void* region, std::size_t bytes)
{
    std::vector<unsigned char> resident(bytes / PageSize());
    if (::mincore(region, bytes, resident.data()) != 0)
        return 0;
    return static_cast<std::size_t>(
        std::count_if(resident.begin(), resident.end(), [](unsigned char page) { return (page & 1) != 0; }));
}

bool AllZero(const unsigned char* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](unsigned char value) { return value == 0; });
}

TEST(PlatformMemoryReadier, RegionsAreZeroAndApartAndTheThreadStartsOnlyPastTheQuietTakes)
{
    MemoryReadier readier(100 * 1024 + 1, 2);
    const std::size_t bytes = readier.RegionBytes();
    EXPECT_EQ(bytes % PageSize(), 0u);
    EXPECT_GE(bytes, 100u * 1024 + 1);

    std::vector<unsigned char*> regions;
    for (int i = 0; i < 4; ++i)
    {
        auto* region = static_cast<unsigned char*>(readier.Take());
        ASSERT_NE(region, nullptr);
        EXPECT_TRUE(AllZero(region, bytes)) << "region " << i;
        std::fill_n(region, bytes, static_cast<unsigned char>(i + 1));
        regions.push_back(region);
        EXPECT_EQ(readier.Readying(), i >= 2) << "after take " << i + 1;
    }
    for (std::size_t i = 0; i < regions.size(); ++i)
        EXPECT_EQ(std::count(regions[i], regions[i] + bytes, static_cast<unsigned char>(i + 1)),
                  static_cast<std::ptrdiff_t>(bytes))
            << "region " << i << " was written by another";
    for (unsigned char* region : regions)
        MemoryReadier::Unmap(region, bytes);
}

TEST(PlatformMemoryReadier, AReadiedRegionHasItsPagesInPlaceBeforeItsFirstTouch)
{
    MemoryReadier readier(1024 * 1024, 0);
    const std::size_t bytes = readier.RegionBytes();
    void* mapped = readier.Take(); // none readied yet: mapped now, and the next one asked for
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(readier.ReadiedTaken(), 0u);
    EXPECT_EQ(ResidentPages(mapped, bytes), 0u) << "a region mapped at the take gets its pages as it is used";

    ASSERT_TRUE(testsupport::PollUntil([&] { return readier.ReadyWaiting(); }, testsupport::EventBound,
                                       std::chrono::milliseconds(1)));
    auto* readied = static_cast<unsigned char*>(readier.Take());
    ASSERT_NE(readied, nullptr);
    EXPECT_EQ(readier.ReadiedTaken(), 1u);
    EXPECT_EQ(ResidentPages(readied, bytes), bytes / PageSize());
    EXPECT_TRUE(AllZero(readied, bytes));
    MemoryReadier::Unmap(mapped, bytes);
    MemoryReadier::Unmap(readied, bytes);
}

TEST(PlatformMemoryReadier, AStopEndsTheThreadAndTheTakesGoOn)
{
    MemoryReadier readier(64 * 1024, 0);
    void* first = readier.Take();
    ASSERT_TRUE(readier.Readying());
    ASSERT_TRUE(testsupport::PollUntil([&] { return readier.ReadyWaiting(); }, testsupport::EventBound,
                                       std::chrono::milliseconds(1)));
    readier.Stop();
    EXPECT_FALSE(readier.Readying());
    EXPECT_FALSE(readier.ReadyWaiting()) << "the region readied and not taken was given back";
    void* after = readier.Take();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(readier.ReadiedTaken(), 0u);
    readier.Stop(); // a second stop is harmless
    MemoryReadier::Unmap(first, readier.RegionBytes());
    MemoryReadier::Unmap(after, readier.RegionBytes());
}

// A region the system cannot map (larger than the address space) is answered null, by a take and by
// the thread alike; the readier stays usable and stops as any other.
TEST(PlatformMemoryReadier, ARegionTheSystemCannotMapIsAnsweredNull)
{
    MemoryReadier readier(std::size_t{1} << 48, 0);
    EXPECT_EQ(readier.Take(), nullptr);
    EXPECT_TRUE(readier.Readying());
    EXPECT_EQ(readier.Take(), nullptr);
    EXPECT_EQ(readier.ReadiedTaken(), 0u);
    readier.Stop();
    EXPECT_FALSE(readier.Readying());
}

// The child of a fork has the readier's state but not its thread: its stop must not wait for a thread
// that does not exist there, and its takes go on.
TEST(PlatformMemoryReadier, AForkedChildStopsWithoutTheThreadItLacksAndTakesRegions)
{
    MemoryReadier readier(64 * 1024, 0);
    void* first = readier.Take();
    ASSERT_TRUE(readier.Readying());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        readier.Stop();
        void* region = readier.Take();
        ::_exit(region != nullptr && !readier.Readying() ? 0 : 1);
    }
    int status = 0;
    const bool ended = testsupport::PollUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                              testsupport::EventBound, std::chrono::milliseconds(5));
    if (!ended)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child's stop waited for the thread";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(readier.Readying()) << "the parent's thread still runs";
    MemoryReadier::Unmap(first, readier.RegionBytes());
}

#if defined(__SANITIZE_ADDRESS__)
// Stores a new heap block's only pointer in the region (out of line, so that no copy stays in the
// caller's frame).
[[gnu::noinline]] void KeepOnlyInRegion(void* region)
{
    *static_cast<int**>(region) = new int(7);
}

// The leak checker looks into the regions: a heap block whose only pointer lies in one is no leak.
TEST(PlatformMemoryReadier, TheLeakCheckerLooksIntoTheRegions)
{
    MemoryReadier readier(64 * 1024, 0);
    void* region = readier.Take();
    ASSERT_NE(region, nullptr);
    KeepOnlyInRegion(region);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    delete *static_cast<int**>(region);
    MemoryReadier::Unmap(region, readier.RegionBytes());
}
#endif
} // namespace
