// The doorbell: a ring wakes the thread waiting on it, a ring that comes first lets the next wait return
// at once, and rings without a waiter never block the ringer; one wait takes every ring so far; a wait with
// a time-out tells a ring from the time-out.

#include "platform/Doorbell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Platform::Doorbell;

TEST(PlatformDoorbell, RingWakesTheWaiterAndEarlyRingsAreKept)
{
    Doorbell bell;
    ASSERT_TRUE(bell.Valid());
    bell.Ring();
    bell.Wait(); // rang before: returns at once

    // Far more rings than the pipe holds, with nobody waiting: the ringer goes on.
    for (int i = 0; i < 200'000; ++i)
        bell.Ring();
    bell.Wait();

    std::atomic<int> state{0};
    std::thread waiter(
        [&]
        {
            // Leftover rings may end a wait early: the waiter looks at the state, as the callers do.
            while (state.load() == 0)
                bell.Wait();
            state = 2;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state = 1;
    bell.Ring();
    waiter.join();
    EXPECT_EQ(state.load(), 2);
}

TEST(PlatformDoorbell, AWaitWithATimeOutTellsARingFromTheTimeOut)
{
    Doorbell bell;
    ASSERT_TRUE(bell.Valid());
    EXPECT_FALSE(bell.Wait(50)) << "nobody rang";
    for (int i = 0; i < 3; ++i)
        bell.Ring();
    EXPECT_TRUE(bell.Wait(0)) << "rang before the wait";
    EXPECT_FALSE(bell.Wait(50)) << "that wait took every ring";
    std::thread ringer([&] { bell.Ring(); });
    EXPECT_TRUE(bell.Wait(20'000));
    ringer.join();
}
} // namespace
