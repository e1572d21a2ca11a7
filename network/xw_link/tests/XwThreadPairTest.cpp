// A connection's send and receive threads start as a pair: when the second cannot start, the first is
// stopped and joined (its way out may take the lock that guards both slots) before the failure returns.

#include "ThreadPair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
// Says which of the two thread makers succeeds and which start should be reported as failed: 0 for
// none, 1 for the first, 2 for the second.
struct Case
{
    const char* name;
    bool firstStarts;
    bool secondStarts;
    int expectedWhich;
};

class XwThreadPair : public ::testing::TestWithParam<Case>
{
};

TEST_P(XwThreadPair, EitherBothRunOrNoneIsLeftRunning)
{
    const Case& c = GetParam();
    std::mutex slots;
    std::thread first;
    std::thread second;
    std::mutex stopMutex;
    std::condition_variable stopCondition;
    bool stop = false;
    std::atomic<bool> firstEnded{false};
    std::atomic<bool> secondMade{false};

    // Waits for the stop signal and then takes the slots lock. StartThreadPair is called with that
    // lock held, so it has to release it while joining this thread; otherwise both would wait for
    // each other.
    auto body = [&]
    {
        {
            std::unique_lock<std::mutex> wait(stopMutex);
            stopCondition.wait(wait, [&] { return stop; });
        }
        // On its way out the thread looks at the slots, as a failing send thread does.
        std::lock_guard<std::mutex> look(slots);
        firstEnded.store(true);
    };
    // The same error std::thread itself throws when the system cannot start another thread.
    auto refuse = []
    { return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
    auto makeFirst = [&]
    {
        if (!c.firstStarts)
            throw refuse();
        return std::thread(body);
    };
    auto makeSecond = [&]
    {
        if (!c.secondStarts)
            throw refuse();
        secondMade.store(true);
        return std::thread([] {});
    };
    auto stopFirst = [&]
    {
        {
            // Setting the flag under the mutex keeps the thread from missing the signal between
            // testing the flag and going to sleep.
            std::lock_guard<std::mutex> set(stopMutex);
            stop = true;
        }
        stopCondition.notify_all();
    };

    std::unique_lock<std::mutex> lock(slots);
    const xw_link::PairStartFailure failure =
        xw_link::StartThreadPair(lock, first, second, makeFirst, makeSecond, stopFirst);
    // The lock must be held again on return, whether the pair started or not.
    EXPECT_TRUE(lock.owns_lock());
    EXPECT_EQ(failure.which, c.expectedWhich);
    if (c.expectedWhich != 0)
    {
        EXPECT_EQ(failure.error, std::make_error_code(std::errc::resource_unavailable_try_again));
        EXPECT_FALSE(first.joinable());
        EXPECT_FALSE(second.joinable());
        // False in both failing cases. With the first refused, the second maker would have
        // succeeded, so this shows it was not even called.
        EXPECT_EQ(secondMade.load(), c.firstStarts && c.secondStarts);
        if (c.firstStarts)
        {
            EXPECT_TRUE(firstEnded.load()) << "the first thread was left running";
        }
        return;
    }
    ASSERT_TRUE(first.joinable());
    ASSERT_TRUE(second.joinable());
    // Must come before the join, since the first thread needs this lock to end.
    lock.unlock();
    stopFirst();
    first.join();
    second.join();
    EXPECT_TRUE(firstEnded.load());
}

INSTANTIATE_TEST_SUITE_P(Starts, XwThreadPair,
                         ::testing::Values(Case{"Both", true, true, 0}, Case{"SecondRefused", true, false, 2},
                                           Case{"FirstRefused", false, true, 1}),
                         [](const ::testing::TestParamInfo<Case>& info)
                         { return std::string(info.param.name); });
} // namespace
