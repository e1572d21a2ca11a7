// Per-thread slots: each thread sees its own value, and a thread's value is cleaned up when it ends.

#include "platform/ThreadSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

std::atomic<int> g_cleaned{0};

void CountCleanUp(void* value)
{
    g_cleaned += *static_cast<int*>(value);
    delete static_cast<int*>(value);
}

TEST(PlatformThreadSlot, ValuesArePerThreadAndCleanedAtTheirThreadsEnd)
{
    Platform::ThreadSlot slot(CountCleanUp);
    EXPECT_EQ(slot.Get(), nullptr);
    int own = 0;
    slot.Set(&own);
    std::thread(
        [&slot]
        {
            EXPECT_EQ(slot.Get(), nullptr);
            slot.Set(new int(7));
        })
        .join();
    EXPECT_EQ(g_cleaned, 7);
    EXPECT_EQ(slot.Get(), &own);
    slot.Set(nullptr); // the main thread's value is the test's own
}

} // namespace
