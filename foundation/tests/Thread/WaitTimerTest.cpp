/*
 * Checks a timer whose Wait runs the callback on the waiting thread and tells by its result what
 * ended the wait: 0 for a stop, 2 for an expiry, 3 for the second event, -1 when the limit passes.
 * A moment is given as two local-time integers, YYYYMMDD and HHMMSS. The fixture fixes the time
 * zone and uses up the initial signal, so each test starts with nothing pending. One further test
 * checks the conversion to epoch seconds across a daylight saving change.
 */
#include "foundation/Thread/WaitTimer.h"
#include "Thread/Detail.h"
#include "foundation/Thread/Thread.h"
#include "testsupport/LogCapture.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace Library::Thread;

namespace
{
struct Recorder : IWtGlobalWorkflow
{
    void OnTimer() override
    {
        ++count;
        tid = CurrentThreadId();
        // time() may lag the timer's clock by a tick; read the clock the timer runs on.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        firedAt = now.tv_sec;
        // Runs after count is raised, so an action can tell from count which call it is in.
        if (action)
            action();
    }
    std::atomic<int> count{0};
    uint32_t tid = 0;
    std::time_t firedAt = 0;
    std::function<void()> action;
};

// Packs a moment into the two integers that SetAt takes: 15 July 2024, 10:00:00 local time becomes
// 20240715 and 100000. The tm fields count years from 1900 and months from 0, hence the two
// corrections.
void LocalInts(std::time_t t, uint32_t& date, uint32_t& time)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    date = static_cast<uint32_t>((tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
    time = static_cast<uint32_t>(tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec);
}

class WaitTimerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A fixed zone makes the local dates in the tables mean the same moment on every machine;
        // tzset makes the C library read the new value.
        setenv("TZ", "UTC0", 1);
        tzset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(timer.IsValid());
        // Uses up the initial signal; otherwise the first Wait of a test could answer 3 instead of
        // the result it checks.
        ASSERT_EQ(timer.Wait(1), 3) << "the second event starts signalled";
    }

    CWaitTimer timer;
    Recorder cb;
};

TEST(WaitTimer, FreshTimerAnswersTheSecondEventOnceThenTimesOut)
{
    CWaitTimer timer;
    EXPECT_TRUE(timer.IsValid());
    EXPECT_EQ(timer.Wait(1), 3);
    EXPECT_EQ(timer.Wait(20), -1);
}

TEST_F(WaitTimerTest, StopEndsTheWait)
{
    timer.Stop(false);
    EXPECT_EQ(timer.Wait(1000), 0);
    EXPECT_EQ(timer.Wait(10), -1) << "the stop event is auto-reset";

    std::thread stopper([&] { timer.Stop(false); });
    EXPECT_EQ(timer.Wait(0), 0);
    stopper.join();
}

TEST_F(WaitTimerTest, NullCallbackIsRefused)
{
    EXPECT_FALSE(timer.SetAt(20000101, 120000, nullptr));
    EXPECT_FALSE(timer.SetPeriodic(0, 1, nullptr));
    EXPECT_EQ(timer.Wait(20), -1);
}

TEST_F(WaitTimerTest, PastMomentFiresAtOnceOnTheWaitingThread)
{
    const struct
    {
        uint32_t date, time;
    } cases[] = {{20000101, 120000}, {19691231, 235959}, {16010101, 0}};
    // In UTC, 19691231 235959 is epoch second -1, the same value mktime uses to report an error,
    // so a valid early moment must not be mistaken for a failure.
    for (const auto& c : cases)
    {
        // The recorder is shared by all rows, so each row compares with the count it started from.
        const int before = cb.count;
        ASSERT_TRUE(timer.SetAt(c.date, c.time, &cb)) << c.date;
        EXPECT_EQ(timer.Wait(5000), 2) << c.date;
        EXPECT_EQ(cb.count, before + 1) << c.date;
        EXPECT_EQ(cb.tid, CurrentThreadId());
        EXPECT_EQ(timer.Wait(20), -1) << "one expiry, one callback";
    }
}

TEST_F(WaitTimerTest, InvalidDateOrTimeIsRefusedAndDoesNotFire)
{
    const struct
    {
        uint32_t date, time;
    } cases[] = {{0, 0},
                 {20231301, 0},
                 {20230230, 0},
                 {20240100, 0},
                 {20240101, 240000},
                 {20240101, 126000},
                 {20240101, 120060},
                 {99991232, 0}};
    testsupport::LogCapture::Start();
    for (const auto& c : cases)
    {
        // An earlier arming is dropped by the refused one.
        ASSERT_TRUE(timer.SetAt(20000101, 0, &cb));
        // The table breaks one limit at a time: month 13, 30 February, day 0, hour 24, minute 60
        // (126000), second 60 (120060) and day 32.
        EXPECT_FALSE(timer.SetAt(c.date, c.time, &cb)) << c.date << " " << c.time;
        EXPECT_EQ(timer.Wait(30), -1) << c.date << " " << c.time;
    }
    EXPECT_EQ(cb.count, 0);
    const std::string log = testsupport::LogCapture::Text();
    EXPECT_NE(log.find("): [ERROR] SetWaitableTimer refused an invalid due time [date=20230230, time=0]"),
              std::string::npos)
        << log;
}

TEST_F(WaitTimerTest, FutureMomentFiresOnceWhenDue)
{
    // The target is a whole second, so the timer is due within about a second and the test stays
    // short.
    const std::time_t target = std::time(nullptr) + 1;
    uint32_t date = 0, time = 0;
    LocalInts(target, date, time);
    ASSERT_TRUE(timer.SetAt(date, time, &cb));
    EXPECT_EQ(timer.Wait(10000), 2);
    EXPECT_EQ(cb.count, 1);
    EXPECT_GE(cb.firedAt, target) << "must not fire early";
    EXPECT_EQ(timer.Wait(20), -1);
}

TEST_F(WaitTimerTest, ArmingResetsTheStopEvent)
{
    timer.Stop(false);
    // A due time this far ahead cannot expire during the test, so only a leftover stop signal
    // could end the next wait early.
    ASSERT_TRUE(timer.SetAt(99991231, 235959, &cb));
    EXPECT_EQ(timer.Wait(20), -1) << "the earlier stop does not end this wait";
    timer.Stop(true);
    EXPECT_EQ(timer.Wait(1000), 0);
}

TEST_F(WaitTimerTest, StopCancelsAPendingExpiryOnlyWhenAsked)
{
    const struct
    {
        bool cancel;
        std::vector<int> results;
    } cases[] = {{true, {0, -1}}, {false, {2, 0, -1}}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(timer.SetAt(20000101, 0, &cb)); // expired at once, not yet waited for
        timer.Stop(c.cancel);
        std::vector<int> results;
        // The last wait of each row expects -1 and gets a short limit; the others get 1000 ms.
        // With cancel false the pending expiry is answered first, then the stop: 2, 0, -1.
        for (std::size_t i = 0; i < c.results.size(); ++i)
            results.push_back(timer.Wait(i + 1 == c.results.size() ? 20 : 1000));
        EXPECT_EQ(results, c.results) << "cancel " << c.cancel;
    }
}

TEST_F(WaitTimerTest, PeriodicFiresRepeatedlyAndPeriodZeroCancels)
{
    ASSERT_TRUE(timer.SetPeriodic(0, 1, &cb));
    EXPECT_EQ(timer.Wait(5000), 2);
    EXPECT_EQ(timer.Wait(5000), 2);
    EXPECT_EQ(cb.count, 2);

    ASSERT_TRUE(timer.SetPeriodic(0, 1, &cb)); // expired at once, not yet waited for
    // Period 0 also drops the expiry that is already pending, so the wait below times out and the
    // count stays at 2.
    EXPECT_TRUE(timer.SetPeriodic(0, 0, &cb));
    EXPECT_EQ(timer.Wait(50), -1);
    EXPECT_EQ(cb.count, 2);
}

TEST_F(WaitTimerTest, CallbackMayRearmTheTimer)
{
    cb.action = [&]
    {
        // Arms the timer again from inside Wait, which is what calls the callback. The condition
        // limits this to the first call, so there are two expiries and then a time-out.
        if (cb.count == 1)
            timer.SetAt(20000101, 0, &cb);
    };
    ASSERT_TRUE(timer.SetAt(20000101, 0, &cb));
    EXPECT_EQ(timer.Wait(5000), 2);
    EXPECT_EQ(timer.Wait(5000), 2);
    EXPECT_EQ(timer.Wait(20), -1);
    EXPECT_EQ(cb.count, 2);
}

TEST(WaitTimerDueTime, FollowsTheDaylightSavingRuleOfTheTargetDate)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv gave.
    const std::string saved = old ? old : "";
    // Five hours behind UTC, with daylight saving from the second Sunday in March to the first
    // Sunday in November. So 10:00 is 15:00 UTC in the January row but 14:00 UTC in the July row.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    const struct
    {
        uint32_t date, time;
        bool ok;
        int64_t seconds;
    } cases[] = {
        {20240115, 100000, true, 1705330800}, // EST, UTC-5
        {20240715, 100000, true, 1721052000}, // EDT, UTC-4
        {20240230, 100000, false, 0},
        {20240115, 246000, false, 0},
    };
    for (const auto& c : cases)
    {
        int64_t seconds = 0;
        EXPECT_EQ(Detail::LocalDateTimeToEpoch(c.date, c.time, seconds), c.ok) << c.date;
        if (c.ok)
        {
            EXPECT_EQ(seconds, c.seconds) << c.date;
        }
    }
    // Puts the zone back for other tests in the process, and keeps a variable that was unset apart
    // from one that was empty.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
} // namespace
