// The kernel manager with a scripted kernel, portal managers and schedule controller: the load loop,
// the limit on connections, the log files, the re-creation of ended threads and the order of the stop.

#include "KernelManagerFixtures.h"

#include "foundation/Files/FileUtils.h"
#include "testsupport/Bounds.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace kernel_test;
using testsupport::CountOf;
using testsupport::IniText;
using testsupport::LogWatch;
using testsupport::TempDir;
using TS::CTSManager;
using TS::KernelStartState;

// A program folder of its own and a settings file in it.
class KernelManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        // Relative log paths from the settings are resolved in the test's own folder from here on;
        // ConstructionNamesTheLogsAndReportsTheArguments checks the resulting paths.
        Library::FileUtils::SetModuleDirectoryOverride(m_folder.Path());
    }
    void TearDown() override { Library::FileUtils::SetModuleDirectoryOverride(""); }

    // The file name is the same at each call, so a second call replaces the settings under a
    // manager that is already running. The re-creation and reload tests rely on this.
    std::string WriteSettings(const IniText& ini) { return ini.WriteTo(m_folder, "kestrin.ini"); }
    // The manager is made but not started. Tests fill in m_creator before calling this, because a
    // scripted kernel gets a copy of the script when it is made and would not see later changes.
    std::unique_ptr<CTSManager> Make(const IniText& ini, CTSManager::Timing timing = FastTiming(),
                                     std::vector<std::string> arguments = {})
    {
        return std::make_unique<CTSManager>("svc", WriteSettings(ini), m_creator, false, arguments,
                                            std::move(timing));
    }
    // A limit of 0 attempts means no limit, and the restart time-out is in seconds. The section is
    // still open on return, so a test can chain further keys of [General] directly to the result.
    static IniText General(int maxAttempts, int restartTimeout = 0)
    {
        IniText ini;
        ini.Section("General")
            .Key("MaxKernelStartAttempts", maxAttempts)
            .Key("KernelRestartTimeout", restartTimeout);
        return ini;
    }

    TempDir m_folder{"kernelmgr"};
    ScriptedCreator m_creator;
};

// One script of load answers with the number of times each message must then appear in the log.
// The counts differ per message because a failed attempt, an announced retry and the end of the
// whole load are reported separately.
struct LoadCase
{
    const char* name;
    // Answer 1 means loaded, 2 a failure after which another attempt may follow, and 3 a failure
    // that ends the loop at once, whatever attempts are left.
    std::vector<uint8_t> loads;
    int maxAttempts;
    KernelStartState state;
    // Counts only failures that are followed by another attempt: three failures with a limit of 3
    // give 2, since the last one announces no retry.
    int unableToStart; // Error 2
    int initFailed;    // Error 32
    // Expected only when a load succeeds after an earlier failure; a first load that succeeds is
    // not reported this way.
    int completed;     // Info 51
    bool exhausted;    // Error 63
    bool notStarted;   // Info 21
};

class KernelLoadTest : public KernelManagerTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(KernelLoadTest, LoadLoopReportsEachAttemptAndEndsInItsState)
{
    const LoadCase& c = GetParam();
    m_creator.kernelScript.loads = c.loads;
    // Made before the manager, so that messages written during its construction and start are in
    // the text too.
    const LogWatch log;
    auto manager = Make(General(c.maxAttempts).Section("pt_connect_P"));
    ASSERT_TRUE(manager->Start());
    if (c.state == KernelStartState::Loaded)
    {
        // A loaded kernel keeps the thread running: wait until it watches the portal, then stop it.
        ASSERT_TRUE(m_creator.journal.WaitFor("portal P started"));
        EXPECT_EQ(manager->GetStartState(), c.state);
        // Destroying the manager ends its thread, so the log and the journal no longer change when
        // they are compared below.
        manager.reset();
    }
    else
    {
        ASSERT_TRUE(manager->WaitForThreadEnd(5000));
        EXPECT_EQ(manager->GetStartState(), c.state);
        EXPECT_EQ(m_creator.journal.Count("portal P started"), 0);
    }
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Unable to start Kernel TS. Try again in 0 seconds."), c.unableToStart);
    EXPECT_EQ(CountOf(text, "Gateway initialization failed."), c.initFailed);
    EXPECT_EQ(CountOf(text, "Gateway initialization process completed."), c.completed);
    EXPECT_EQ(CountOf(text, "[ERROR] Reconnection attempts are exhausted (MaxKernelStartAttempts = 3)"),
              c.exhausted ? 1 : 0);
    EXPECT_EQ(CountOf(text, "TS Manager thread has been stopped by cause: 'Kernel is not started'."),
              c.notStarted ? 1 : 0);
    // The kernel repeats its last answer when the script runs out, so one attempt too many would
    // not fail by itself. It would show here as a count above the length of the script.
    EXPECT_EQ(m_creator.journal.Count("load"), static_cast<int>(c.loads.size()));
}

// In Exhausted, the failures 1 and 2 each announce a retry and failure 3 reaches the limit: 2
// retries, 3 failures, one exhausted message. SucceedsAfterFailures has the limit 0, so nothing
// stops it before its third load, which gives the single completed message.
INSTANTIATE_TEST_SUITE_P(
    Scripts, KernelLoadTest,
    ::testing::Values(
        LoadCase{"Exhausted", {2, 2, 2}, 3, KernelStartState::Exhausted, 2, 3, 0, true, true},
        LoadCase{"GivesUp", {3}, 3, KernelStartState::Failed, 0, 1, 0, false, true},
        LoadCase{"FirstLoadSucceeds", {1}, 3, KernelStartState::Loaded, 0, 0, 0, false, false},
        LoadCase{"SucceedsAfterFailures", {2, 2, 1}, 0, KernelStartState::Loaded, 2, 2, 1, false, false}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(KernelManagerTest, RetriesOnlyAfterTheRestartTimeout)
{
    // Declared before the manager and so destroyed after it: the function handed over keeps a
    // pointer to this clock, and the manager's thread reads it until it ends.
    ManualClock clock;
    m_creator.kernelScript.loads = {2, 1};
    auto manager = Make(General(0, 5), FastTiming(clock.Function()));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    // The failure time is read after the load answers: let passes go by before moving the clock.
    ASSERT_TRUE(clock.WaitReads(20));
    // One millisecond short of the 5-second time-out. The single millisecond added later makes
    // 5000, so the test pins the exact moment from which a retry is allowed.
    clock.Advance(4999);
    // Many passes of the load loop read the clock; none of them may try again.
    ASSERT_TRUE(clock.WaitReads(20));
    EXPECT_EQ(m_creator.journal.Count("load"), 1);
    clock.Advance(1);
    ASSERT_TRUE(m_creator.journal.WaitFor("load", 2));
}

// A restart time-out outside 0..86400 (a negative one would wrap to about 136 years and retry never) and
// a count of attempts beyond 32 bits take their defaults, with a warning naming the file, key and range.
TEST_F(KernelManagerTest, RestartSettingsOutOfRangeTakeTheirDefaultsWithAWarning)
{
    ManualClock clock;
    m_creator.kernelScript.loads = {2, 1};
    const LogWatch log;
    IniText ini;
    // The number of attempts is 2^32 + 1, which would become 1 if it were cut to 32 bits, and the
    // loop would then give up after the first failure. The second load below shows that the
    // default 0, no limit, is in force.
    ini.Section("General").Key("MaxKernelStartAttempts", "4294967297").Key("KernelRestartTimeout", -5);
    auto manager = Make(ini, FastTiming(clock.Function()));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    ASSERT_TRUE(clock.WaitReads(20));
    // Exactly the default of 10 seconds. The real -5 from the file is never waited for, and the
    // retry message must name 10 as well.
    clock.Advance(10000);
    ASSERT_TRUE(m_creator.journal.WaitFor("load", 2));
    manager.reset();
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Unable to start Kernel TS. Try again in 10 seconds."), 1) << text;
    EXPECT_EQ(CountOf(text, ": [General] KernelRestartTimeout=-5 is outside 0..86400; 10 used"), 1) << text;
    EXPECT_EQ(CountOf(text, ": [General] MaxKernelStartAttempts=4294967297 is outside 0..2147483647; 0 used"),
              1)
        << text;
}

// A stop during a load ends the load loop as a stop: the end of the initialization says it was stopped,
// not that it failed.
TEST_F(KernelManagerTest, StopDuringALoadEndsItAndTheThreadWithoutItsStoppedMessage)
{
    // The load now returns only when the kernel is stopped with reason 3, and then answers 2. The
    // destruction below can therefore finish only if the manager passes the stop on to the kernel
    // while its thread is still inside Load.
    m_creator.kernelScript.blockLoad = true;
    const LogWatch log;
    auto manager = Make(General(0));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    manager.reset();
    const std::string text = log.Text();
    EXPECT_EQ(m_creator.journal.Count("stop 3 Service stop has been initiated"), 1);
    EXPECT_EQ(CountOf(text, "TS Manager thread has been stopped by cause: 'Kernel is not started'."), 1);
    EXPECT_EQ(CountOf(text, "Gateway initialization stopped."), 1) << text;
    EXPECT_EQ(CountOf(text, "Gateway initialization failed."), 0) << text;
    // The two messages are not a pair here: a thread that ends without a loaded kernel names the
    // cause, and the ordinary stopped message is left out.
    EXPECT_EQ(CountOf(text, "Thread TS Manager has been started."), 1);
    EXPECT_EQ(CountOf(text, "Thread TS Manager has been stopped."), 0);
}

// A stop while the loop waits to try again: the attempt that failed is reported as failed, the end of
// the initialization as stopped.
TEST_F(KernelManagerTest, StopBetweenTwoAttemptsEndsTheLoadAsStopped)
{
    m_creator.kernelScript.loads = {2};
    const LogWatch log;
    // No manual clock is given, and an hour's pause cannot run out during the test. The loop is
    // therefore surely between two attempts when the stop comes, and the load count must stay at
    // 1.
    auto manager = Make(General(0, 3600));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    // The stop comes between the attempts: once the first has been told to have failed.
    ASSERT_TRUE(testsupport::PollUntil(
        [&log] { return CountOf(log.Text(), "Unable to start Kernel TS. Try again in 3600 seconds.") == 1; },
        testsupport::EventBound, std::chrono::milliseconds(1)));
    manager.reset();
    const std::string text = log.Text();
    EXPECT_EQ(m_creator.journal.Count("load"), 1);
    EXPECT_EQ(CountOf(text, "Unable to start Kernel TS. Try again in 3600 seconds."), 1) << text;
    EXPECT_EQ(CountOf(text, "Gateway initialization failed."), 1) << text;
    EXPECT_EQ(CountOf(text, "TS Manager thread has been stopped by cause: 'Kernel is not started'."), 1);
    EXPECT_EQ(CountOf(text, "Gateway initialization stopped."), 1) << text;
}

TEST_F(KernelManagerTest, ALoadThatCompletesAfterTheStopStartsNoPortalManager)
{
    // The load sees the stop only at its end and reports itself loaded, as a long step would.
    m_creator.kernelScript.blockLoad = true;
    // The answer is 1 in spite of the stop, so the manager sees a loaded kernel and must check for
    // the stop itself before it starts the portals.
    m_creator.kernelScript.answerAfterStop = 1;
    const LogWatch log;
    auto manager = Make(General(0).Section("pt_connect_A").Key("x", 1));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    manager.reset();
    EXPECT_EQ(m_creator.journal.Count("portal A started"), 0);
    // The portal manager was made before the load, so it has to be destroyed although it never
    // started.
    EXPECT_EQ(m_creator.journal.Count("portal A destroyed"), 1);
    // Because the kernel did load, the thread ends with the ordinary message, unlike in the test
    // where the stopped load answers 2.
    EXPECT_EQ(CountOf(log.Text(), "Thread TS Manager has been stopped."), 1);
}

TEST_F(KernelManagerTest, DestructionStopsTheKernelThenRemovesEverythingInOrder)
{
    m_creator.scheduleStarts = {true};
    const LogWatch log;
    auto manager = Make(General(0).Section("pt_connect_A").Key("x", 1));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("portal A started"));
    manager.reset();
    const std::string text = log.Text();
    // The stop flag is set before the waiting message is written, so the thread's own end message may
    // come before or after that message; it comes before anything is removed.
    const std::size_t stopped = text.find("Thread TS Manager has been stopped.");
    ASSERT_NE(stopped, std::string::npos);
    // A missing removal line would give npos and pass this comparison; the search in order below
    // catches that case.
    EXPECT_LT(stopped, text.find("Removing schedule controller."));
    const std::vector<std::string> order = {"Waiting of TS Manager stopping...",
                                            "Removing schedule controller.", "Removing all VESK connections.",
                                            "Removing TS Manager.", "Removing global data container."};
    std::size_t at = 0;
    for (const std::string& line : order)
    {
        // Each search starts where the previous line was found. A line that was written too early
        // is therefore not found again, and the assertion reports it as missing or out of order.
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " missing or out of order";
        at = found;
    }
    const Journal& journal = m_creator.journal;
    EXPECT_LT(journal.IndexOf("stop 3 Service stop has been initiated"),
              journal.IndexOf("schedule destroyed"));
    EXPECT_LT(journal.IndexOf("schedule destroyed"), journal.IndexOf("portal A destroyed"));
    EXPECT_LT(journal.IndexOf("portal A destroyed"), journal.IndexOf("kernel destroyed"));
}

// A number of portal sections and slave keys whose sum decides the start: up to 20 is accepted, 21
// is refused.
struct LimitCase
{
    const char* name;
    int portals;
    int slaveKeys; // keys beginning with slave_data_filter_ in the first portal's slave section
    bool starts;
};

class ConnectionLimitTest : public KernelManagerTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(ConnectionLimitTest, MoreThanTwentyDataConnectionsRefuseTheStart)
{
    const LimitCase& c = GetParam();
    IniText ini = General(0);
    for (int i = 0; i < c.portals; ++i)
    {
        // The odd sections are written in capitals and must count like the others, so the prefix
        // of a section is matched without regard to case.
        ini.Section(i % 2 ? "PT_CONNECT_P" + std::to_string(i) : "pt_connect_P" + std::to_string(i));
        // Only the first portal refers to the slave section. Its keys are counted through this
        // reference, on top of the portals themselves.
        if (i == 0)
            ini.Key("data_connection_settings", "slaves");
    }
    // Unlike section names, key names are matched with their case. In PortalsAndSlavesMakeTwenty,
    // counting this key would turn 17 + 3 into 21 and refuse the start.
    ini.Section("slaves").Key("Slave_Data_Filter_x", "not counted: case differs");
    for (int i = 0; i < c.slaveKeys; ++i)
        ini.Key("slave_data_filter_" + std::to_string(i + 1), "Firms");
    const LogWatch log;
    auto manager = Make(ini);
    EXPECT_EQ(manager->Start(), c.starts);
    const std::string refused = "[CRITICAL] Too many vesk connections [pt_conn=" + std::to_string(c.portals) +
                                ", slave_conn=" + std::to_string(c.slaveKeys) + "][MAX_LISTENERS=20]";
    EXPECT_EQ(CountOf(log.Text(), refused), c.starts ? 0 : 1);
    // A refused start must leave no portal managers behind, not even the first twenty.
    EXPECT_EQ(manager->GetPortalManagerCount(), c.starts ? static_cast<std::size_t>(c.portals) : 0u);
}

// The cases lie on both sides of the limit, once with portals alone and once with 3 slaves added:
// 17 + 3 is still allowed, 18 + 3 is not.
INSTANTIATE_TEST_SUITE_P(Counts, ConnectionLimitTest,
                         ::testing::Values(LimitCase{"TwentyPortals", 20, 0, true},
                                           LimitCase{"TwentyOnePortals", 21, 0, false},
                                           LimitCase{"PortalsAndSlavesMakeTwenty", 17, 3, true},
                                           LimitCase{"PortalsAndSlavesMakeTwentyOne", 18, 3, false},
                                           LimitCase{"NoPortal", 0, 0, true}),
                         [](const ::testing::TestParamInfo<LimitCase>& info)
                         { return std::string(info.param.name); });

TEST_F(KernelManagerTest, PortalsAreMadeInFileOrderWithTheKernelsMarketIdAndStartedWithTheLoadDate)
{
    m_creator.kernelScript.marketId = 17;
    m_creator.kernelScript.tradeDate = 20261218;
    // The middle section lacks the prefix and must be skipped. The last one has the prefix in
    // another case and still counts, while its name keeps its own spelling, as the journal entries
    // for alpha show.
    auto manager = Make(General(0).Section("pt_connect_Beta").Section("other").Section("Pt_Connect_alpha"));
    ASSERT_TRUE(manager->Start());
    // Portals are started in file order, so the entry of the last one means that Beta has started
    // too. A portal also stores its date before it writes this entry, which makes Date valid to
    // read below.
    ASSERT_TRUE(m_creator.journal.WaitFor("portal alpha started"));
    const auto portals = m_creator.Portals();
    ASSERT_EQ(portals.size(), 2u);
    EXPECT_EQ(portals[0]->MarketId(), 17u);
    EXPECT_EQ(portals[1]->Date(), 20261218u);
    EXPECT_EQ(manager->GetTradeSessionDate(), 20261218u);
    const Journal& journal = m_creator.journal;
    EXPECT_LT(journal.IndexOf("portal Beta created"), journal.IndexOf("portal alpha created"));
    // Each reads its address at the start, its settings before the load, then starts.
    EXPECT_LT(journal.IndexOf("portal Beta address"), journal.IndexOf("portal Beta settings"));
    EXPECT_LT(journal.IndexOf("portal Beta settings"), journal.IndexOf("load"));
    EXPECT_LT(journal.IndexOf("load"), journal.IndexOf("portal Beta started"));
    // Once each: a second reading would log every warning of the settings twice.
    EXPECT_EQ(journal.Count("portal Beta settings"), 1);
}

TEST_F(KernelManagerTest, AnEndedPortalManagerMakesAllBeRecreatedFromTheCurrentSettings)
{
    const LogWatch log;
    auto manager = Make(General(0).Section("pt_connect_A"));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("portal A started"));
    // Written before the thread is ended, so that the re-creation is sure to find both sections.
    // The settings file is not watched in this test, so the new content takes effect only through
    // the re-creation.
    WriteSettings(General(0).Section("pt_connect_A").Section("pt_connect_B"));
    // The pointer is valid only until the manager destroys this portal, which it does once it sees
    // the ended thread; it must not be used after this call.
    m_creator.Portals()[0]->EndThread();
    // B starts after A, so after this wait the second start of A is in the journal as well and the
    // whole expected sequence can be compared.
    ASSERT_TRUE(m_creator.journal.WaitFor("portal B started"));
    ASSERT_TRUE(m_creator.journal.WaitFor("portal A started", 2));
    EXPECT_EQ(manager->GetPortalManagerCount(), 2u);
    const auto entries = m_creator.journal.Entries();
    const auto second = std::find(entries.begin(), entries.end(), "portal A destroyed");
    ASSERT_NE(second, entries.end());
    // After the old one is gone, each new one reads its address and settings before any starts.
    const std::vector<std::string> expected = {"portal A created",  "portal B created", "portal A address",
                                               "portal A settings", "portal B address", "portal B settings",
                                               "portal A started",  "portal B started"};
    std::vector<std::string> after;
    // The comparison begins behind the destruction of the old portal. Requests for the market id
    // are dropped because their place among the steps is not being tested.
    for (auto it = second + 1; it != entries.end(); ++it)
        if (it->rfind("market id", 0) != 0)
            after.push_back(*it);
    // Cuts off whatever follows the expected steps. Taking the smaller size keeps a list that is
    // too short as it is, instead of padding it with empty entries.
    after.resize(std::min(after.size(), expected.size()));
    EXPECT_EQ(after, expected);
    manager.reset();
    const std::string text = log.Text();
    const std::size_t restarting = text.find("Start restarting all VESK connections.");
    ASSERT_NE(restarting, std::string::npos);
    // Searched from the restart message onwards, so a recovery reported before the restart would
    // not count.
    EXPECT_NE(text.find("Connections to VESK server has recovered.", restarting), std::string::npos);
}

TEST_F(KernelManagerTest, PortalsThatCannotBeRecreatedEndTheThreadInFailure)
{
    const LogWatch log;
    auto manager = Make(General(0).Section("pt_connect_A"));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("portal A started"));
    IniText tooMany = General(0);
    // With 21 sections the new file is one over the limit. The first start passed with one portal,
    // so the refusal can come only from the re-creation.
    for (int i = 0; i < 21; ++i)
        tooMany.Section("pt_connect_P" + std::to_string(i));
    WriteSettings(tooMany);
    m_creator.Portals()[0]->EndThread();
    ASSERT_TRUE(manager->WaitForThreadEnd(5000));
    EXPECT_EQ(manager->GetStartState(), KernelStartState::Failed);
    EXPECT_EQ(manager->GetPortalManagerCount(), 0u);
    // The manager object still exists here, so it is not its destructor that removes the kernel: a
    // thread that fails cleans up before it ends.
    EXPECT_NE(m_creator.journal.IndexOf("kernel destroyed"), -1);
    EXPECT_EQ(CountOf(log.Text(),
                      "[CRITICAL] Too many vesk connections [pt_conn=21, slave_conn=0][MAX_LISTENERS=20]"),
              1);
}

TEST_F(KernelManagerTest, ChangedSettingsFileReachesThePortalManagersAndTheKernel)
{
    // The global data gets this flag negated as its last switch but one; without it a rewritten
    // file would go unnoticed and the wait below would time out.
    m_creator.watchSettings = true;
    auto manager = Make(General(0).Section("pt_connect_A"));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("portal A started"));
    EXPECT_EQ(m_creator.journal.Count("kernel settings"), 1);
    WriteSettings(General(0).Section("pt_connect_A").Key("sender_sleep_tmo", 20));
    ASSERT_TRUE(m_creator.journal.WaitFor("kernel settings changed"));
    EXPECT_LT(m_creator.journal.IndexOf("portal A reload"),
              m_creator.journal.IndexOf("kernel settings changed"));
    // After the stop nothing is told any more.
    manager.reset();
    const int changes = m_creator.journal.Count("kernel settings changed");
    WriteSettings(General(0));
    EXPECT_EQ(m_creator.journal.Count("kernel settings changed"), changes);
}

TEST_F(KernelManagerTest, ScheduleControllerThatFailsAtFirstEndsTheThreadInFailure)
{
    // The last entry of this list is used again and again, so a later try would fail as well. The
    // single message below shows that a controller which fails at the first start is not tried a
    // second time, unlike one that ends later.
    m_creator.scheduleStarts = {false};
    const LogWatch log;
    auto manager = Make(General(0));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(manager->WaitForThreadEnd(5000));
    EXPECT_EQ(manager->GetStartState(), KernelStartState::Failed);
    EXPECT_EQ(CountOf(log.Text(), "Unable to start Schedule Controller."), 1);
}

TEST_F(KernelManagerTest, EndedScheduleControllerIsRecreatedUntilItStarts)
{
    // One entry for each controller made: the first starts and is ended by the test, the second
    // refuses and gives the one "Unable to restart" message, and the third starts and gives the
    // one "is restarted" message.
    m_creator.scheduleStarts = {true, false, true};
    const LogWatch log;
    auto manager = Make(General(0));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("schedule start"));
    // The awaited entry is written just before the controller's thread starts, so this call may
    // come first. That does no harm: the end is kept in a flag, and a thread that starts later
    // sees it and ends at once.
    m_creator.schedule.load()->EndThread();
    ASSERT_TRUE(m_creator.journal.WaitFor("schedule start", 3));
    manager.reset();
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Unable to restart Schedule Controller."), 1);
    EXPECT_EQ(CountOf(text, "Schedule Controller is restarted."), 1);
}

TEST_F(KernelManagerTest, KernelThatCannotRestartStopsTheServiceWhenItAsksForIt)
{
    // The manager signals this event through the creator's pointer, so it is declared first and
    // outlives the manager.
    Library::Thread::Event serviceStop(false);
    m_creator.SetServiceStopEvent(&serviceStop);
    m_creator.kernelScript.restartAnswer = false;
    // With this answer a failed restart ends the service as well: the manager has to stop the
    // kernel with reason 3 and set the service's stop event.
    m_creator.kernelScript.autoStop = true;
    const LogWatch log;
    auto manager = Make(General(0).Section("pt_connect_A"));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("portal A started"));
    // The kernel only reports itself as not loaded. The main loop finds that on one of its next
    // passes and calls Restart, which the script lets fail.
    m_creator.kernel.load()->GoDown();
    ASSERT_TRUE(manager->WaitForThreadEnd(5000));
    EXPECT_EQ(serviceStop.Wait(1), 1);
    const Journal& journal = m_creator.journal;
    EXPECT_LT(journal.IndexOf("restart"), journal.IndexOf("stop 3 Auto-stopped"));
    EXPECT_LT(journal.IndexOf("stop 3 Auto-stopped"), journal.IndexOf("portal A destroyed"));
    EXPECT_NE(journal.IndexOf("kernel destroyed"), -1);
    // An automatic stop counts as an orderly end, so the ordinary message appears, in contrast to
    // a thread ended by an exception.
    EXPECT_EQ(CountOf(log.Text(), "Thread TS Manager has been stopped."), 1);
}

TEST_F(KernelManagerTest, KernelThatComesBackIsRestartedOncePerPass)
{
    auto manager = Make(General(0).Section("pt_connect_A"));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("portal A started"));
    m_creator.kernel.load()->GoDown();
    ASSERT_TRUE(m_creator.journal.WaitFor("restart"));
    manager.reset();
    // A successful Restart makes the kernel loaded again, so later passes have nothing to do. If
    // the manager restarted without asking for that state, the passes of 2 ms could push this
    // count above 1.
    EXPECT_EQ(m_creator.journal.Count("restart"), 1);
}

TEST_F(KernelManagerTest, ExceptionInTheThreadEndsItInFailure)
{
    // Makes LoadSettings of the portal throw. That call runs on the manager's own thread and not
    // inside Start, which is why Start still succeeds below.
    m_creator.settingsError = "bad portal settings";
    const LogWatch log;
    auto manager = Make(General(0).Section("pt_connect_A"));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(manager->WaitForThreadEnd(5000));
    EXPECT_EQ(manager->GetStartState(), KernelStartState::Failed);
    EXPECT_EQ(manager->GetGatewayStatus(), 1u);
    const std::string text = log.Text();
    EXPECT_EQ(
        CountOf(text, "General exception caught [method='TS::CTSManager::run', desc='bad portal settings']"),
        1);
    // The exception leaves the thread's normal path, so its closing message must be missing and
    // the caught text is the only account of the end.
    EXPECT_EQ(CountOf(text, "Thread TS Manager has been stopped."), 0);
}

// The factory's own portal managers: started by the kernel manager and stopped with it, whatever they
// were doing (their data portals cannot connect here).
class RealPortalCreator : public ScriptedCreator
{
public:
    std::unique_ptr<TS::Kernel::IManagedPortal> CreatePortalManager(TS::CGlobalData* globalData,
                                                                    TS::Vesk::CPortalCreator* portalCreator,
                                                                    const std::string& name,
                                                                    uint32_t marketId) override
    {
        journal.Add("real portal " + name);
        // Names the base class explicitly to pass over the scripted version. The list behind
        // Portals therefore stays empty with this creator; tests can follow its portals only
        // through the journal.
        return TS::CCreator::CreatePortalManager(globalData, portalCreator, name, marketId);
    }
    std::shared_ptr<TS::Vesk::CPortalCreator> CreatePortalCreator() override
    {
        return TS::CCreator::CreatePortalCreator();
    }
};

TEST_F(KernelManagerTest, FactoryPortalManagersStopWithTheKernelManager)
{
    // Used in place of m_creator, so Make cannot serve here and the manager is built by hand. The
    // kernel is still the scripted one and loads at the first attempt.
    RealPortalCreator creator;
    const std::string settings = WriteSettings(General(0)
                                                   .Section("pt_connect_A")
                                                   .Key("server_ip_address", "127.0.0.1")
                                                   .Key("Port", 1)
                                                   .Section("pt_connect_B"));
    for (int i = 0; i < 3; ++i)
    {
        // The journal is shared by all three rounds, so each wait has to ask for one entry more
        // than there were before the round.
        const int loads = creator.journal.Count("load");
        auto manager = std::make_unique<CTSManager>("svc", settings, creator, false,
                                                    std::vector<std::string>{}, FastTiming());
        ASSERT_TRUE(manager->Start());
        ASSERT_TRUE(creator.journal.WaitFor("real portal B", i + 1));
        // Stopped at a different moment each round: while loading, starting or running its portals.
        if (i > 0)
        {
            // The first round skips this wait and stops as soon as both portals are made; the
            // later rounds stop only once their load has begun.
            ASSERT_TRUE(creator.journal.WaitFor("load", loads + 1));
        }
        manager.reset();
    }
    // One kernel per round: each must be gone after its manager, at whichever point the stop
    // arrived.
    EXPECT_EQ(creator.journal.Count("kernel destroyed"), 3);
}

TEST_F(KernelManagerTest, KernelThatCannotBeMadeRefusesTheStart)
{
    m_creator.makeKernel = false;
    const LogWatch log;
    auto manager = Make(General(0));
    EXPECT_FALSE(manager->Start());
    EXPECT_FALSE(manager->RunUserCommand());
    // Both calls refuse without a kernel, yet together they write the cause only once.
    EXPECT_EQ(CountOf(log.Text(), "TS Manager thread has been stopped by cause: 'Kernel is not valid'."), 1);
}

TEST_F(KernelManagerTest, UserCommandRunsInTheCallerWithTheStartArguments)
{
    const LogWatch log;
    auto manager = Make(General(0), FastTiming(), {"convert", "x"});
    EXPECT_TRUE(manager->RunUserCommand());
    // The entry is checked without waiting, because the command has run by the time the call
    // returns. No manager thread is started for it.
    EXPECT_EQ(m_creator.journal.Count("user command: convert x"), 1);
    manager.reset();
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "TS Manager is created for starting by user command."), 1);
    EXPECT_EQ(CountOf(text, "Thread TS Manager has been started."), 0);
}

TEST_F(KernelManagerTest, ConstructionNamesTheLogsAndReportsTheArguments)
{
    const LogWatch log;
    auto manager = Make(General(0).Section("Files").Key("TransLogFileName", "t/trans.log"), FastTiming(),
                        {"a", "", "b"});
    const std::string settings = m_folder / "kestrin.ini";
    // The empty argument is handed on unchanged, which gives the two spaces between a and b, while
    // the log line further down leaves it out. The data log is not named in the settings and gets
    // its default place under logs.
    EXPECT_EQ(m_creator.journal.Count("global data " + settings + " " + (m_folder / "t/trans.log") + " " +
                                      (m_folder / "logs/data.mte") + " service a  b"),
              1);
    // The folder was not there before: making the manager creates it, even without a start.
    EXPECT_TRUE(Library::FileUtils::DirectoryExists(m_folder / "logs"));
    EXPECT_EQ(CountOf(log.Text(), "Service start arguments: [a b]"), 1);
}

// Each case sets two independent things at once: how the creator answers for the statistics
// poller, and the value of the translation setting.
struct ConstructionCase
{
    const char* name;
    int statisticStarts;
    // Only the value 1 gives a dictionary; 0 and 2 both leave it out, so the setting is not simply
    // tested for being non-zero.
    int dynamicTranslation;
    bool statisticReported;
    bool dictionary;
};

class ConstructionTest : public KernelManagerTest, public ::testing::WithParamInterface<ConstructionCase>
{
};

TEST_P(ConstructionTest, StatisticsPollerAndDictionaryFollowTheFactoryAndTheSettings)
{
    const ConstructionCase& c = GetParam();
    m_creator.statisticStarts = c.statisticStarts;
    const LogWatch log;
    auto manager = Make(General(0).Key("UseDynamicSecurityTranslation", c.dynamicTranslation));
    ASSERT_NE(manager->GetGlobalData(), nullptr);
    // A poller that was made but did not start is treated like none at all: neither case writes
    // the message.
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Statistics poller is created."), c.statisticReported ? 1 : 0);
    EXPECT_EQ(manager->GetGlobalData()->GetDictionary() != nullptr, c.dictionary);
    EXPECT_NE(manager->GetGlobalData()->GetSystemQueue(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Settings, ConstructionTest,
                         ::testing::Values(ConstructionCase{"PollerStarts", 1, 0, true, false},
                                           ConstructionCase{"PollerFailsToStart", 0, 1, false, true},
                                           ConstructionCase{"NoPoller", -1, 2, false, false}),
                         [](const ::testing::TestParamInfo<ConstructionCase>& info)
                         { return std::string(info.param.name); });

TEST_F(KernelManagerTest, ShellServicesAreAskedAtConstructionStartAndEveryReportPeriod)
{
    // The functions below hold references to this journal, so it must live until the services are
    // replaced at the end of the test.
    Journal shell;
    CTSManager::ShellServices services;
    services.checkCrashDumpSettings = [&](bool force)
    { shell.Add(force ? "crash dumps forced" : "crash dumps"); };
    services.setSystemInfoArguments = [&](const std::vector<std::string>& arguments)
    { shell.Add("arguments " + std::to_string(arguments.size())); };
    services.openSystemInfo = [&](const std::string& path) { shell.Add("report " + path); };
    services.logEnvironmentSnapshot = [&] { shell.Add("snapshot"); };
    services.reportProcessStatus = [&] { shell.Add("status"); };
    CTSManager::SetShellServices(services);
    ManualClock clock;
    {
        // The value 2 is the period of the status report in seconds, which is why the clock is
        // moved by 2000 ms at a time below.
        auto manager = Make(General(0).Key("Memory", 2), FastTiming(clock.Function()), {"x", "y"});
        // The report is opened at the path the global data read, once it is made.
        EXPECT_EQ(shell.Entries(),
                  (std::vector<std::string>{"arguments 2",
                                            "report " + manager->GetGlobalData()->GetSystemInfoFileName(),
                                            "snapshot"}));
        EXPECT_FALSE(manager->GetGlobalData()->GetSystemInfoFileName().empty());
        ASSERT_TRUE(manager->Start());
        ASSERT_TRUE(m_creator.journal.WaitFor("load"));
        // Ten readings of a clock that stands still: the loop has been running, and no report may
        // be due yet.
        ASSERT_TRUE(clock.WaitReads(10));
        EXPECT_EQ(shell.Count("status"), 0);
        clock.Advance(2000);
        ASSERT_TRUE(shell.WaitFor("status"));
        clock.Advance(2000);
        ASSERT_TRUE(shell.WaitFor("status", 2));
    }
    // The services are set for the class and not for one manager. They are cleared after the inner
    // block has destroyed the manager, so none of its threads can still be calling them.
    CTSManager::SetShellServices({});
    EXPECT_EQ(shell.Count("crash dumps"), 1);
    EXPECT_EQ(shell.Count("crash dumps forced"), 0);
}

TEST_F(KernelManagerTest, DataLogIsShiftedByTheLogDepth)
{
    m_folder.Write("d/data.mte", "current");
    m_folder.Write("d/data.mte.1", "older");
    m_folder.Write("d/data.mte.2", "oldest");
    CTSManager::Timing timing = FastTiming();
    // The fast timing keeps no copies, so the depth is set here. With 2, the current log becomes
    // .1 and the old .1 becomes .2, whose former content is lost; a file .3 must not appear.
    timing.logDepth = 2;
    auto manager = Make(General(0).Section("Files").Key("DataLogFileName", "d/data.mte"), timing);
    // The global data opens a fresh data log.
    EXPECT_EQ(m_folder.Read("d/data.mte"), "");
    EXPECT_EQ(m_folder.Read("d/data.mte.1"), "current");
    EXPECT_EQ(m_folder.Read("d/data.mte.2"), "older");
    EXPECT_FALSE(m_folder.Exists("d/data.mte.3"));
}
} // namespace
