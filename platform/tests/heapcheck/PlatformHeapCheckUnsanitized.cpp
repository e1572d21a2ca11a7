// The heap check on the C library's own allocator: a program of the check alone, built without the
// sanitizers (whose allocators take that one's place), so that the sanitized test build runs it too.

#include "platform/HeapCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Two freed blocks of one size wait in the allocator's cache of this thread; a write after free
// overwrites the newer one's link to the older, as a stray pointer would.
void DamageTheHeap()
{
    void* older = std::malloc(40);
    void* newer = std::malloc(40);
    std::free(older);
    void* volatile stale = newer;
    std::free(newer);
    std::memset(stale, 0x5A, 16);
}

TEST(PlatformHeapCheck, AHealthyHeapPasses)
{
    const Platform::HeapCheckResult checked = Platform::CheckHeap();
    EXPECT_EQ(checked.verdict, Platform::HeapVerdict::Healthy);
    EXPECT_EQ(checked.signal, 0);
}

// The damaged heap is the checking child's copy; the caller, whose own heap is as damaged, reports the
// verdict and ends before it allocates again.
TEST(PlatformHeapCheck, AHeapAStrayWriteDamagedIsFound)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DamageTheHeap();
            const Platform::HeapCheckResult checked = Platform::CheckHeap();
            std::fprintf(stderr, "verdict %d signal %d\n", static_cast<int>(checked.verdict), checked.signal);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "verdict 1 signal (6|7|11)\n");
}
} // namespace
