#include "Kernel/StartStopScheduler.h"

#include "Containers/ContainerCreator.h"
#include "Containers/GlobalData.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"
#include "testsupport/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using TS::CStartStopScheduler;
using TS::TTimerObserverId;
using namespace std::chrono_literals;

constexpr uint32_t kDay = 86400000;
constexpr uint32_t kHour = 3600000;

// A local time on some day, at hhmmss.
Library::Utils::CDateTime At(uint32_t hhmmss)
{
    const int64_t day = 19853; // a Friday in 2024
    return Library::Utils::CDateTime(day * 86400 + (hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60 +
                                     hhmmss % 100);
}

using testsupport::Gate;
using testsupport::Journal;

// An observer with a daily window that writes its calls to a journal and runs optional hooks in them.
class Observer : public TS::IStartStopObserver
{
public:
    Observer(std::string name, uint32_t start, uint32_t stop, Journal& journal)
        : m_name(std::move(name)), m_start(start), m_stop(stop), m_journal(journal)
    {
    }
    uint32_t GetStartTime() const override { return m_start; }
    uint32_t GetStopTime() const override { return m_stop; }
    void OnStart() override
    {
        if (onStart)
            onStart();
        m_journal.Add(m_name + " start");
    }
    void OnStop() override
    {
        if (onStop)
            onStop();
        m_journal.Add(m_name + " stop");
    }
    std::string GetName() const override { return m_name; }

    std::function<void()> onStart;
    std::function<void()> onStop;

private:
    std::string m_name;
    uint32_t m_start;
    uint32_t m_stop;
    Journal& m_journal;
};

// A scheduler over a fixed clock, with an owner (any non-null registry pointer; it is only kept).
class SchedulerTest : public ::testing::Test
{
protected:
    explicit SchedulerTest(uint32_t now = 120000) : scheduler([now] { return At(now); })
    {
        scheduler.SetOwner(reinterpret_cast<TS::CGlobalData*>(&ownerStandIn));
    }

    // Returns once every call the queue had due before has returned: the queue runs its calls one
    // after another, and this observer's start is due after them.
    void DrainQueue()
    {
        Journal drained;
        Observer marker("marker", 0, 0, drained);
        ASSERT_TRUE(scheduler.Subscribe(&marker));
        ASSERT_TRUE(drained.WaitForCount(1));
        scheduler.Unsubscribe(&marker);
    }

    int ownerStandIn = 0;
    CStartStopScheduler scheduler;
};

TEST(StartStopDelaysTest, DelayTable)
{
    struct Case
    {
        uint32_t start, stop, now;
        uint32_t startDelay, stopDelay;
    };
    const Case cases[] = {
        // A window inside a day: before, at and inside the window, at its end and after it.
        {90000, 180000, 80000, kHour, 10 * kHour},
        {90000, 180000, 90000, 0, 9 * kHour},
        {90000, 180000, 120000, 0, 21600000},
        {90000, 180000, 180000, 0, 0},
        {90000, 180000, 200000, 13 * kHour, 22 * kHour},
        // A window over midnight: after its start, after midnight inside it, at its end, between windows,
        // at its start.
        {220000, 60000, 230000, 0, 25200000},
        {220000, 60000, 10000, 0, 5 * kHour},
        {220000, 60000, 60000, 0, 0},
        {220000, 60000, 120000, 36000000, 64800000},
        {220000, 60000, 220000, 0, 8 * kHour},
        // Equal start and stop: at once, and a day later.
        {100000, 100000, 100000, 0, kDay},
        {100000, 100000, 235959, 0, kDay},
        {0, 0, 0, 0, kDay},
        // Seconds count.
        {90001, 90002, 90000, 1000, 2000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.stop) + " at " + std::to_string(c.now));
        const TS::StartStopDelays delays = TS::ComputeStartStopDelays(c.start, c.stop, c.now);
        EXPECT_EQ(delays.start, c.startDelay);
        EXPECT_EQ(delays.stop, c.stopDelay);
    }
}

TEST(StartStopDelaysTest, TimesOfDay)
{
    const std::pair<uint32_t, bool> cases[] = {{0, true},       {235959, true},  {240000, false},
                                               {236000, false}, {235960, false}, {1000000, false}};
    for (const auto& [value, valid] : cases)
        EXPECT_EQ(TS::IsValidTimeOfDay(value), valid) << value;
}

TEST_F(SchedulerTest, WindowThatIsOverRunsStartThenStopAndEndsTheSubscription)
{
    const testsupport::LogWatch log;
    Journal journal;
    // Seen at 120000: the window 115959-120000 starts at once and stops at once.
    Observer desk("Desk", 115959, 120000, journal);
    ASSERT_TRUE(scheduler.Subscribe(&desk));
    ASSERT_TRUE(journal.WaitForCount(2));
    DrainQueue();
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"Desk start", "Desk stop"}));
    EXPECT_FALSE(desk.IsRunning());
    EXPECT_FALSE(scheduler.IsSubscribed(&desk));
    EXPECT_FALSE(scheduler.IsRegistered({TTimerObserverId::kStart, &desk}));
    EXPECT_FALSE(scheduler.IsRegistered({TTimerObserverId::kStop, &desk}));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "Subscribing [Desk] on Start [115959] and Stop [120000]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Time [Desk] to Start [0 ms]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Time [Desk] to Stop [0 ms]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "[INFO] STARTING [Desk]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "[INFO] STOPPING [Desk]"), 1);
    // The window may be subscribed again: it runs once more and ends its subscription again (its calls
    // are due at once, so the test waits for them instead of racing them with an unsubscribe).
    ASSERT_TRUE(scheduler.Subscribe(&desk));
    ASSERT_TRUE(journal.WaitForCount(4));
    DrainQueue();
    EXPECT_EQ(journal.Entries(),
              (std::vector<std::string>{"Desk start", "Desk stop", "Desk start", "Desk stop"}));
    EXPECT_FALSE(scheduler.IsSubscribed(&desk));
}

TEST_F(SchedulerTest, RefusedSubscriptionsChangeNothing)
{
    const testsupport::LogWatch log;
    Journal journal;
    Observer later("Later", 180000, 190000, journal);
    ASSERT_TRUE(scheduler.Subscribe(&later));
    const auto startHandle = scheduler.FindHandle({TTimerObserverId::kStart, &later});
    EXPECT_FALSE(scheduler.Subscribe(&later));
    EXPECT_EQ(scheduler.FindHandle({TTimerObserverId::kStart, &later}), startHandle);

    Observer badStart("BadStart", 250000, 100000, journal);
    Observer badStop("BadStop", 100000, 126000, journal);
    EXPECT_FALSE(scheduler.Subscribe(&badStart));
    EXPECT_FALSE(scheduler.Subscribe(&badStop));
    EXPECT_FALSE(scheduler.Subscribe(nullptr));
    EXPECT_FALSE(scheduler.IsSubscribed(&badStart));
    EXPECT_FALSE(scheduler.IsSubscribed(&badStop));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "Subscribing [BadStart] refused: start 250000 or stop 100000"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Subscribing [BadStop] refused"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Subscribing [Later] on Start"), 1);

    EXPECT_TRUE(scheduler.Unsubscribe(&later));
    EXPECT_FALSE(scheduler.Unsubscribe(&later));
    EXPECT_TRUE(journal.Entries().empty());
}

TEST(StartStopOwnerTest, NoOwnerNoSubscriptionAndOnlyTheOwnerReleasesItself)
{
    CStartStopScheduler scheduler([] { return At(120000); });
    Journal journal;
    Observer desk("Desk", 90000, 180000, journal);
    EXPECT_FALSE(scheduler.Subscribe(&desk));
    EXPECT_FALSE(scheduler.SetOwner(nullptr));
    int a = 0;
    int b = 0;
    auto* owner = reinterpret_cast<TS::CGlobalData*>(&a);
    EXPECT_TRUE(scheduler.SetOwner(owner));
    EXPECT_FALSE(scheduler.ReleaseOwner(reinterpret_cast<TS::CGlobalData*>(&b)));
    EXPECT_EQ(scheduler.GetOwner(), owner);
    EXPECT_TRUE(scheduler.ReleaseOwner(owner));
    EXPECT_EQ(scheduler.GetOwner(), nullptr);
    EXPECT_FALSE(scheduler.Subscribe(&desk));
}

TEST(StartStopOwnerTest, TheRegistryOwnsTheProcessSchedulerWhileItLives)
{
    testsupport::TempDir dir("scheduler");
    dir.Write("kestrin.ini", "");
    TS::CContainerCreator creator;
    {
        TS::CGlobalData registry(dir / "kestrin.ini", dir / "trans.mte", dir / "data.mte", nullptr, &creator,
                                 true, {});
        EXPECT_EQ(CStartStopScheduler::Instance().GetOwner(), &registry);
    }
    EXPECT_EQ(CStartStopScheduler::Instance().GetOwner(), nullptr);
}

// The calls as the queue makes them, given directly: a stop before a start does nothing, a second start
// does nothing, empty contexts are ignored.
TEST_F(SchedulerTest, CallsFollowTheRunningFlag)
{
    Journal journal;
    Observer far("Far", 200000, 210000, journal);
    ASSERT_TRUE(scheduler.Subscribe(&far));
    TS::CQtTimerContext start({TTimerObserverId::kStart, &far}, &scheduler);
    TS::CQtTimerContext stop({TTimerObserverId::kStop, &far}, &scheduler);
    TS::CQtTimerContext nobody({TTimerObserverId::kStart, nullptr}, &scheduler);

    scheduler.OnTimer(nullptr);
    scheduler.OnTimer(&nobody);
    scheduler.OnTimer(&stop);
    EXPECT_TRUE(journal.Entries().empty());
    EXPECT_TRUE(scheduler.IsSubscribed(&far));

    scheduler.OnTimer(&start);
    scheduler.OnTimer(&start);
    EXPECT_TRUE(far.IsRunning());
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"Far start"});

    scheduler.OnTimer(&stop);
    EXPECT_FALSE(far.IsRunning());
    EXPECT_FALSE(scheduler.IsSubscribed(&far));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"Far start", "Far stop"}));
}

TEST_F(SchedulerTest, UnsubscribingFromInsideItsOwnCallIsSafe)
{
    Journal journal;
    auto desk = std::make_unique<Observer>("Desk", 110000, 130000, journal);
    std::atomic<bool> unsubscribed{false};
    desk->onStart = [&] { unsubscribed = scheduler.Unsubscribe(desk.get()); };
    ASSERT_TRUE(scheduler.Subscribe(desk.get()));
    ASSERT_TRUE(journal.WaitForCount(1));
    DrainQueue();
    EXPECT_TRUE(unsubscribed);
    EXPECT_FALSE(scheduler.IsSubscribed(desk.get()));
    EXPECT_FALSE(scheduler.IsRegistered({TTimerObserverId::kStop, desk.get()}));
    // Nothing of the scheduler refers to the observer any more.
    desk.reset();
    DrainQueue();
    EXPECT_EQ(journal.Entries(), std::vector<std::string>{"Desk start"});
}

// Unsubscribing from another thread while the observer's call runs returns after that call, so the
// observer may be destroyed at once.
TEST_F(SchedulerTest, UnsubscribeWaitsForTheRunningCall)
{
    Journal journal;
    auto desk = std::make_unique<Observer>("Desk", 110000, 130000, journal);
    Gate entered;
    Gate release;
    std::atomic<bool> finished{false};
    desk->onStart = [&]
    {
        entered.Open();
        release.Wait();
        finished = true;
    };
    ASSERT_TRUE(scheduler.Subscribe(desk.get()));
    ASSERT_TRUE(entered.Wait());
    std::atomic<bool> finishedWhenUnsubscribed{false};
    std::thread unsubscriber(
        [&]
        {
            EXPECT_TRUE(scheduler.Unsubscribe(desk.get()));
            finishedWhenUnsubscribed = finished.load();
            desk.reset();
        });
    release.Open();
    unsubscriber.join();
    EXPECT_TRUE(finishedWhenUnsubscribed);
}

std::size_t ThreadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Destroying a scheduler waits for a running call and leaves no thread behind.
TEST(StartStopLifetimeTest, NoThreadOutlivesTheScheduler)
{
    testsupport::LogCapture::Start();
    const std::size_t before = ThreadCount();
    Journal journal;
    Observer desk("Desk", 110000, 130000, journal);
    Gate entered;
    Gate release;
    std::atomic<bool> finished{false};
    desk.onStart = [&]
    {
        entered.Open();
        release.Wait();
        finished = true;
    };
    int owner = 0;
    auto scheduler = std::make_unique<CStartStopScheduler>([] { return At(120000); });
    scheduler->SetOwner(reinterpret_cast<TS::CGlobalData*>(&owner));
    ASSERT_TRUE(scheduler->Subscribe(&desk));
    ASSERT_TRUE(entered.Wait());
    std::thread destroyer([&] { scheduler.reset(); });
    release.Open();
    destroyer.join();
    EXPECT_TRUE(finished);
    EXPECT_EQ(ThreadCount(), before);
}
} // namespace
