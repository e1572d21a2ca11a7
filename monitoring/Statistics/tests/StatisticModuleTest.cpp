// The statistics module over a clock and a send timer the test moves: its settings and start messages,
// the tracked types, the poller's first arming and its ticks, the alerts they post into the system queue,
// a reload of the period to 0 and back, and the failures that stop the poller.

#include "StatisticFixtures.h"

#include "Statistics/StatisticAlert.h"

#include "Containers/MessageQueue.h"
#include "testsupport/LogCapture.h"

#include <string>
#include <vector>

namespace
{
using namespace statistic_test;
using testsupport::CountOf;
using testsupport::IniText;
using TS::Statistic::TF_KILL_ORDER;
using TS::Statistic::TF_NEW_ORDER;

// The same date as the fake clock's initial local time, so tests that leave the clock alone and
// tests that set it with Local(Day, ...) expect arming times on one day.
constexpr uint32_t Day = 20250307;
// Both poller texts are compared by count, so a start or stop that logged its message twice would
// fail a test just as a missing message would.
constexpr const char* Started = "Thread Statistic poller has been started.";
constexpr const char* Stopped = "Thread Statistic poller has been stopped.";

// EnableTransTiming and PrintTransDetail are left out, so they keep their defaults, which the
// "defaults" case below shows to be on.
IniText StatisticSection(uint32_t period, uint32_t startDelay, uint32_t sendZeros)
{
    return IniText()
        .Section("Statistic")
        .Key("SendTimeOut", period)
        .Key("StartSendTimeOut", startDelay)
        .Key("SendZeros", sendZeros);
}

// Each case goes through one whole life of the module: build, start, first wait, stop. The
// settings getters are read after Stop, so they must still answer once the poller has ended.
TEST(StatisticStart, SettingsAreReadAndLogged)
{
    struct Case
    {
        const char* name;
        IniText ini;
        // Each of these fragments must occur exactly once in the log; those in notLogged must not
        // occur at all. A short fragment such as "set to" therefore rules out the messages of both
        // periods together.
        std::vector<std::string> logged;
        std::vector<std::string> notLogged;
        uint32_t period, startDelay;
        bool timing, detail, zeros;
    };
    // The out-of-range values are picked for what a narrowing to 32 bits would make of them:
    // 4294967297 is 2^32 + 1 and would turn into a valid period of 1, and -1 would turn into
    // 4294967295. The expected 10 and 60 show that the range is checked before any such cut.
    const std::vector<Case> cases = {
        {"defaults",
         IniText(),
         {"[START STAT SETTINGS] Parameter 'StartSendTimeOut' set to 60 sec.",
          "[START STAT SETTINGS] Parameter 'SendTimeOut' set to 10 sec.",
          "[START STAT SETTINGS] Parameter 'EnableTransTiming' has been enabled.",
          "[START STAT SETTINGS] Parameter 'PrintTransDetail' has been enabled.", Started},
         {"SendZeros"},
         10,
         60,
         true,
         true,
         false},
        {"values other than 1 are off",
         IniText()
             .Section("Statistic")
             .Key("SendTimeOut", 5)
             .Key("StartSendTimeOut", 0)
             .Key("EnableTransTiming", 2)
             .Key("PrintTransDetail", "-1")
             .Key("SendZeros", 1),
         {"Parameter 'StartSendTimeOut' set to 0 sec.", "Parameter 'SendTimeOut' set to 5 sec.",
          "Parameter 'EnableTransTiming' has been disabled.",
          "Parameter 'PrintTransDetail' has been disabled."},
         {"SendZeros"},
         5,
         0,
         false,
         false,
         true},
        {"a period of 0 pauses the statistics",
         IniText().Section("Statistic").Key("SendTimeOut", 0),
         {"Parameter 'EnableTransTiming' has been enabled.", Started},
         {"set to", "Could not initialize workflow wait timer"},
         0,
         60,
         true,
         true,
         false},
        {"a value that is not a whole number takes its default, with a warning naming it",
         IniText().Section("Statistic").Key("SendTimeOut", "30s"),
         {": [Statistic] SendTimeOut=30s is not a number in 0..86400; 10 used",
          "'SendTimeOut' set to 10 sec."},
         {},
         10,
         60,
         true,
         true,
         false},
        {"periods beyond a day take their defaults, with a warning naming them",
         IniText().Section("Statistic").Key("SendTimeOut", "4294967297").Key("StartSendTimeOut", -1),
         {": [Statistic] SendTimeOut=4294967297 is outside 0..86400; 10 used",
          ": [Statistic] StartSendTimeOut=-1 is outside 0..86400; 60 used", "'SendTimeOut' set to 10 sec.",
          "'StartSendTimeOut' set to 60 sec."},
         {},
         10,
         60,
         true,
         true,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRegistryFiles files(c.ini);
        CSteppedModule stepped;
        auto module = stepped.Make(files.registry.get());
        // The watch opens after the registry and the module are built, so the settings messages
        // and warnings expected below have to come from Start or later.
        const testsupport::LogWatch log;
        ASSERT_TRUE(module->Start());
        // Waiting for the poller's first wait before stopping lets it finish its start-up work,
        // including a first arming, so a failure message from there would be in the text. A paused
        // module (period 0) reaches this wait too.
        ASSERT_TRUE(stepped.WaitForWait(1));
        module->Stop();
        // The text is taken right after Stop and must already hold the stopped message, so Stop
        // may not return before the poller has logged its end.
        const std::string text = log.Text();
        for (const std::string& line : c.logged)
            EXPECT_EQ(CountOf(text, line), 1) << line << "\n" << text;
        for (const std::string& line : c.notLogged)
            EXPECT_EQ(CountOf(text, line), 0) << line << "\n" << text;
        EXPECT_EQ(module->GetSendTimeOut(), c.period);
        // Event expiry is derived from the period, not read from the file: a period of 10 gives
        // 20, and a paused module gives 0.
        EXPECT_EQ(module->GetEventExpiry(), 2 * c.period);
        EXPECT_EQ(module->GetStartSendTimeOut(), c.startDelay);
        EXPECT_EQ(module->IsTransTimingEnabled(), c.timing);
        EXPECT_EQ(module->IsPrintTransDetail(), c.detail);
        EXPECT_EQ(module->IsSendZeros(), c.zeros);
        EXPECT_EQ(CountOf(text, Stopped), 1);
    }
}

TEST(StatisticStart, FailuresAnswerFalse)
{
    {
        const testsupport::LogWatch log;
        CSteppedModule stepped;
        // Without a registry the module can still be built; only Start refuses, and it does so
        // without logging anything.
        EXPECT_FALSE(stepped.Make(nullptr)->Start());
        EXPECT_EQ(log.Text(), "");
    }
    {
        CRegistryFiles files{IniText()};
        CSteppedModule stepped;
        // Has to be set before the module is installed, because SetStatistic starts it and the
        // timer's usability is asked during that start.
        stepped.timer->usable = false;
        const testsupport::LogWatch log;
        // Installed through the registry: the module stays installed and the registry reports it.
        EXPECT_FALSE(files.registry->SetStatistic(stepped.Make(files.registry.get())));
        const std::string text = log.Text();
        EXPECT_EQ(CountOf(text,
                          "Internal gateway error by cause: 'Workflow runner is not valid for statistic's "
                          "module'."),
                  1)
            << text;
        EXPECT_EQ(CountOf(text, "VESK Statistic and sender's queue is not initialized."), 1);
        EXPECT_EQ(CountOf(text, Started), 0);
        // Nothing drains a module that did not start, so it takes no events.
        auto* module = static_cast<TS::Statistic::CStatistic*>(files.registry->GetStatistic());
        // The type is registered with an order flag first, so the zero count below comes from the
        // module not running and not from an untracked type.
        module->RegisterTransaction(1, TF_NEW_ORDER);
        module->OnTransIn(1, 1);
        EXPECT_EQ(module->GetPendingEventCount(), 0u);
    }
}

TEST(StatisticStart, TheSystemTimerIsStoppedAndJoinedAtOnce)
{
    CRegistryFiles files{IniText()};
    const testsupport::LogWatch log;
    {
        // Here the factory supplies the clock and timer, unlike the other tests, which inject
        // fakes. With an empty settings file the start delay is the default 60 seconds.
        auto module = TS::Statistic::CreateStatistic(files.registry.get());
        ASSERT_NE(module, nullptr);
        ASSERT_TRUE(module->Start());
    } // the first send is a minute away: the destructor wakes the poller instead of waiting for it
    EXPECT_EQ(CountOf(log.Text(), Stopped), 1);
    // The factory answers a null registry with a null pointer, whereas building the module
    // directly gives an object whose Start fails.
    EXPECT_EQ(TS::Statistic::CreateStatistic(nullptr), nullptr);
}

// Runs the module inside a registry, as its owner does. A test calls StartAt first, feeds events
// through the module or the registry's forwarders, lets the poller apply them with Step or report
// them with Tick, and collects the result with Posted. Events only sit in a pending queue until
// one of those passes.
class StatisticPoller : public ::testing::Test
{
protected:
    void StartAt(const IniText& ini, const CDateTime& now)
    {
        files = std::make_unique<CRegistryFiles>(ini);
        files->registry->CreateMessageQueue();
        queue = files->registry->GetSystemQueue();
        // The reader is added before the module starts, so it is in place for the first alert the
        // poller can post.
        reader = *queue->AddReader();
        // Local time must be set before the module is installed, since the poller computes its
        // first arming from it on its own thread.
        stepped.clock->SetLocal(now);
        auto made = stepped.Make(files->registry.get());
        // The plain pointer is taken before ownership moves into the registry; it is valid only
        // until TearDown resets the registry.
        module = made.get();
        ASSERT_TRUE(files->registry->SetStatistic(std::move(made)));
        ASSERT_TRUE(stepped.WaitForWait(1));
    }
    // The alerts the poller posted since the last call.
    std::vector<TS::Data::CStatisticAlert*> Posted()
    {
        std::vector<TS::Data::CStatisticAlert*> alerts;
        // Reading moves the reader on, so each alert is returned by one call only. A record of
        // another type would appear as a null entry and still count towards the size, which makes
        // the size checks cover everything in the queue.
        while (TS::CData* record = queue->Next(reader))
            alerts.push_back(dynamic_cast<TS::Data::CStatisticAlert*>(record));
        return alerts;
    }
    // A tracked transaction through the registry's forwarders: in, then its reply `micros` later.
    void Transaction(uint16_t type, int64_t micros, bool success = true)
    {
        const uint32_t number = files->registry->NextTransactionNumber();
        files->registry->StatOnTransIn(type, number);
        // The steady clock moves between the two events, so `micros` becomes the measured time
        // from transaction in to reply out. Local time stays put, as the fake keeps the two apart.
        stepped.clock->AdvanceMicros(micros);
        files->registry->StatOnReplyOut(number, success);
    }
    void TearDown() override
    {
        // Destroying the registry ends the module and its poller while the queue's test handles
        // and the fake timer still exist. `files` is null if StartAt did not get as far as
        // creating it.
        if (files)
            files->registry.reset();
    }

    CSteppedModule stepped;
    std::unique_ptr<CRegistryFiles> files;
    TS::Statistic::CStatistic* module = nullptr;
    TS::CMessageQueue* queue = nullptr;
    uint32_t reader = 0;
};

TEST_F(StatisticPoller, OnlyRegisteredOrderTypesAreTrackedWithTheirFirstFlags)
{
    StartAt(StatisticSection(10, 0, 0), Local(Day, 120000));
    struct Registration
    {
        uint16_t id;
        uint32_t flags;
    };
    // Id 0 is refused even with an order flag, and flags 2 or 8 alone do not make a type tracked,
    // though an extra 8 beside TF_NEW_ORDER does no harm. Id 4 comes twice to show that the second
    // registration changes nothing.
    for (const Registration& r : std::vector<Registration>{
             {0, TF_NEW_ORDER}, {2, 2}, {3, 8}, {4, TF_KILL_ORDER}, {4, TF_NEW_ORDER}, {5, TF_NEW_ORDER | 8}})
        module->RegisterTransaction(r.id, r.flags);
    struct Case
    {
        uint16_t type;
        std::size_t pending;
    };
    for (const Case& c : std::vector<Case>{{0, 0}, {2, 0}, {3, 0}, {9, 0}, {4, 1}, {5, 1}})
    {
        SCOPED_TRACE(c.type);
        const uint32_t number = files->registry->NextTransactionNumber();
        module->OnTransIn(c.type, number);
        EXPECT_EQ(module->GetPendingEventCount(), c.pending);
        module->OnReplyOut(number, true); // queued only when its transaction is
        EXPECT_EQ(module->GetPendingEventCount(), 2 * c.pending);
        // The pass empties the pending queue, so the next case counts from 0 again.
        ASSERT_TRUE(stepped.Step());
    }
    ASSERT_TRUE(stepped.Tick());
    const std::vector<TS::Data::CStatisticAlert*> alerts = Posted();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->GetReplied(), 2u);
    EXPECT_EQ(alerts[0]->GetKillOrderSuccesses(), 1u); // type 4 kept the flags of its first registration
    EXPECT_EQ(alerts[0]->GetNewOrderSuccesses(), 1u);
}

TEST_F(StatisticPoller, FirstSendFollowsTheStartDelayAndEachTickArmsTheNext)
{
    StartAt(StatisticSection(10, 60, 1), Local(Day, 120003, 400));
    using Armed = std::vector<std::pair<uint32_t, uint32_t>>;
    // 12:00:03.400 plus the 60 second delay is 12:01:03.400, which is moved up to the next
    // multiple of the 10 second period, 12:01:10.
    EXPECT_EQ(stepped.Armed(), (Armed{{Day, 120110}}));
    stepped.clock->SetLocal(Local(Day, 120110, 2));
    ASSERT_TRUE(stepped.Tick());
    // A tick six seconds late skips the grid point that is less than half a period away.
    stepped.clock->SetLocal(Local(Day, 120126));
    ASSERT_TRUE(stepped.Tick());
    // The first tick, 2 ms after 12:01:10, arms 12:01:20. At 12:01:26 the next grid point,
    // 12:01:30, is only 4 seconds off, under the 5 of half a period, so 12:01:40 is armed.
    EXPECT_EQ(stepped.Armed(), (Armed{{Day, 120110}, {Day, 120120}, {Day, 120140}}));
    EXPECT_EQ(Posted().size(), 2u); // SendZeros: one alert per tick
}

TEST_F(StatisticPoller, TicksReportWhatFinishedInTheirInterval)
{
    StartAt(StatisticSection(10, 0, 0), Local(Day, 120000));
    module->RegisterTransaction(11, TF_NEW_ORDER);
    module->RegisterTransaction(12, TF_KILL_ORDER);
    Transaction(11, 1500);
    Transaction(11, 2500);
    Transaction(12, 400);
    Transaction(11, 900, false); // replied, not measured
    Transaction(99, 100);        // untracked type
    ASSERT_TRUE(stepped.Step());
    EXPECT_EQ(module->GetPendingEventCount(), 0u);
    ASSERT_TRUE(stepped.Tick());
    std::vector<TS::Data::CStatisticAlert*> alerts = Posted();
    ASSERT_EQ(alerts.size(), 1u);
    ASSERT_NE(alerts[0], nullptr);
    std::string line;
    alerts[0]->ToDataLog(line);
    // Four replies over 10 seconds give 0.4 a second, two new-order successes 0.2 and one
    // kill-order success 0.1. The new-order times are minimum 1500, maximum 2500 and average 2000;
    // had the failed reply's 900 been measured, the minimum would be 900 and the average about
    // 1633.
    EXPECT_EQ(line, "STAT: [4][0.4][0][2][0.2][1][0.1][0][0][0][1500][2500][2000][0][0][0][0][0][0]"
                    "[0][0][0][400][400][400]");
    EXPECT_EQ(alerts[0]->GetBody().Size(), 200u);

    // An interval in which nothing happened sends nothing without SendZeros.
    ASSERT_TRUE(stepped.Tick());
    EXPECT_TRUE(Posted().empty());
}

TEST_F(StatisticPoller, AnOrderThatGoesOutInALaterIntervalIsReportedWithoutReplies)
{
    StartAt(StatisticSection(10, 0, 0), Local(Day, 120000));
    module->RegisterTransaction(11, TF_NEW_ORDER);
    module->OnTransIn(11, 1);
    stepped.clock->AdvanceMicros(100);
    module->OnTransOut(1);
    const int64_t replyIn = stepped.clock->SteadyNow() + 300000; // a time point (ns) given by the reporter
    // Ties transaction 1 to order number 4242, by which the later order events find it. The
    // explicit time point is used in place of the clock: 100 + 300 puts the reply in at 400
    // microseconds, although the clock still stands at 100.
    module->OnReplyIn(1, 4242, replyIn);
    stepped.clock->AdvanceMicros(500);
    module->OnReplyOut(1, true);
    ASSERT_TRUE(stepped.Step());
    ASSERT_TRUE(stepped.Tick());
    std::vector<TS::Data::CStatisticAlert*> alerts = Posted();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->GetReplied(), 1u);
    EXPECT_EQ(alerts[0]->GetDuration(1, 2), 300.0); // out to reply in
    EXPECT_EQ(alerts[0]->GetDuration(2, 2), 600.0); // in to reply out

    stepped.clock->AdvanceMicros(1000);
    // A time of 0 leaves the module to take its own clock, which now stands at 1600 microseconds;
    // the 1500 expected below depends on that.
    module->OnOrderIn(4242, 0);
    stepped.clock->AdvanceMicros(400);
    module->OnOrderOut(4242);
    ASSERT_TRUE(stepped.Step());
    ASSERT_TRUE(stepped.Tick());
    alerts = Posted();
    ASSERT_EQ(alerts.size(), 1u); // sent without SendZeros: an order finished
    // The reply was counted in the previous interval, so the second alert carries only the
    // finished order, and the reply duration is back to 0.
    EXPECT_EQ(alerts[0]->GetReplied(), 0u);
    EXPECT_EQ(alerts[0]->GetCompletedOrders(), 1u);
    EXPECT_EQ(alerts[0]->GetDuration(3, 2), 1500.0); // transaction out 100 to order in 1600
    EXPECT_EQ(alerts[0]->GetDuration(4, 2), 2000.0); // transaction in 0 to order out 2000
    EXPECT_EQ(alerts[0]->GetDuration(2, 2), 0.0);
}

TEST_F(StatisticPoller, APeriodReloadedToZeroAndBackResumes)
{
    StartAt(StatisticSection(10, 0, 1), Local(Day, 120000));
    module->RegisterTransaction(11, TF_NEW_ORDER);
    ASSERT_TRUE(stepped.Tick());
    EXPECT_EQ(Posted().size(), 1u);

    files->WriteSettings(StatisticSection(0, 0, 1));
    ASSERT_TRUE(files->registry->ReloadStatisticSettings(files->settings));
    // The new period is visible as soon as the reload returns, before the poller makes another
    // pass.
    EXPECT_EQ(module->GetSendTimeOut(), 0u);
    Transaction(11, 100);        // the forwarders hold it back
    ASSERT_TRUE(stepped.Tick()); // the armed send comes, and is not reported
    ASSERT_TRUE(stepped.Step());
    EXPECT_TRUE(Posted().empty());
    const std::size_t armings = stepped.Armed().size();
    ASSERT_TRUE(stepped.Step());
    EXPECT_EQ(stepped.Armed().size(), armings); // paused: nothing armed

    files->WriteSettings(StatisticSection(10, 0, 1));
    ASSERT_TRUE(files->registry->ReloadStatisticSettings(files->settings));
    stepped.clock->SetLocal(Local(Day, 120033));
    // An ordinary pass, not a tick, notices that the period is back and arms again: from 12:00:33
    // the next multiple of 10 seconds is 12:00:40.
    ASSERT_TRUE(stepped.Step());
    EXPECT_EQ(stepped.Armed().back(), (std::pair<uint32_t, uint32_t>{Day, 120040}));
    Transaction(11, 700);
    ASSERT_TRUE(stepped.Step());
    ASSERT_TRUE(stepped.Tick());
    const std::vector<TS::Data::CStatisticAlert*> alerts = Posted();
    ASSERT_EQ(alerts.size(), 1u);
    // One reply, not two: the transaction sent during the pause has left no trace.
    EXPECT_EQ(alerts[0]->GetReplied(), 1u);
    EXPECT_EQ(alerts[0]->GetDuration(2, 2), 700.0);
    EXPECT_TRUE(module->IsPollerRunning());
}

TEST_F(StatisticPoller, UnfinishedTransactionsDoNotOutliveSixPeriods)
{
    StartAt(StatisticSection(10, 0, 0), Local(Day, 120000));
    module->RegisterTransaction(11, TF_NEW_ORDER);
    // Only the incoming half is reported, so these elements stay open and can leave only by age.
    for (int i = 0; i < 50; ++i)
        files->registry->StatOnTransIn(11, files->registry->NextTransactionNumber());
    ASSERT_TRUE(stepped.Step());
    EXPECT_EQ(module->GetOpenElementCount(), 50u);
    stepped.clock->AdvanceSeconds(60);
    ASSERT_TRUE(stepped.Step());
    EXPECT_EQ(module->GetOpenElementCount(), 50u); // exactly six periods old: kept
    // The limit is 6 × 10 = 60 seconds and is exclusive: one microsecond beyond it, a plain pass
    // drops all fifty, with no tick needed.
    stepped.clock->AdvanceMicros(1);
    ASSERT_TRUE(stepped.Step());
    EXPECT_EQ(module->GetOpenElementCount(), 0u);
}

TEST_F(StatisticPoller, ARefusedArmingStopsThePollerAfterReportingItsInterval)
{
    StartAt(StatisticSection(10, 0, 1), Local(Day, 120000));
    module->RegisterTransaction(11, TF_NEW_ORDER);
    // Refused only now, after StartAt saw the first arming succeed, so the failure falls on the
    // arming made by the tick.
    stepped.Refuse(true);
    const testsupport::LogWatch log;
    stepped.clock->SetLocal(Local(Day, 120010));
    {
        // The timer is fired by hand because Tick waits for the poller to wait again, which it
        // does not do here, so Tick would run into its time-out and answer false.
        std::lock_guard<std::mutex> guard(stepped.timer->lock);
        ++stepped.timer->fires;
        stepped.timer->changed.notify_all();
    }
    ASSERT_TRUE(module->Join(10000));
    // Read after Join, when the poller can post nothing more: the interval's alert went out even
    // though the next send, 12:00:20, could not be armed.
    EXPECT_EQ(Posted().size(), 1u);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Internal gateway error by cause: 'Could not initialize workflow wait timer by "
                            "[datetime:20250307-12:00:20.000] for statistic's module. Thread poller will be "
                            "stopped...'."),
              1)
        << text;
    EXPECT_EQ(CountOf(text, Stopped), 1);
    // Nothing applies events any more: none are taken.
    files->registry->StatOnTransIn(11, 1);
    EXPECT_EQ(module->GetPendingEventCount(), 0u);
}

TEST(StatisticPollerStart, AFirstArmingThatFailsEndsThePoller)
{
    CRegistryFiles files(StatisticSection(10, 0, 0));
    CSteppedModule stepped;
    stepped.Refuse(true);
    auto module = stepped.Make(files.registry.get());
    const testsupport::LogWatch log;
    // Start still answers true, because the first arming happens on the poller's thread; its
    // failure shows only in the log and in the thread's end. The clock keeps its initial 12:00:00,
    // so the refused time is 12:00:10.
    ASSERT_TRUE(module->Start());
    ASSERT_TRUE(module->Join(10000));
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[datetime:20250307-12:00:10.000] for statistic's module"), 1) << text;
    EXPECT_EQ(CountOf(text, Started), 1);
    EXPECT_EQ(CountOf(text, Stopped), 1);
}
} // namespace
