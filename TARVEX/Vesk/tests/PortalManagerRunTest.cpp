// The portal manager's thread with scripted data portals: restarts, the working window, settings reloads,
// stopping from every waiting state, and the portal metrics with the monitoring agent enabled.

#include "ScriptedPortals.h"

#include "Vesk/MetricProviderManager.h"

#include "foundation/IniFile/IniFile.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include "MonitoringAgentOn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace
{
using portal_test::At;
using portal_test::Registry;
using portal_test::ScriptedCreator;
using portal_test::ScriptedPortal;
using portal_test::TestClock;
using testsupport::CountOf;
using testsupport::IniText;

// Initializing a namespace-scope constant makes the registration run before main, so the
// environment's set-up comes before the first test. GoogleTest takes ownership of the object, so
// it is never deleted here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new vesk_test::MonitoringAgentOn);

// A stop has to end every wait far sooner than this; the poll step of the stop tests is a minute.
constexpr auto kStopBound = std::chrono::seconds(10);

// One portal "P" over its own registry, with a kernel and a test clock.
struct Portal
{
    // Member order matters: the kernel is built from the registry's globalData, and members go in
    // reverse order, so the registry outlives everything that points into it.
    Registry registry;
    ScriptedCreator creator;
    portal_test::RecordingKernel kernel{registry.globalData.get()};
    TestClock clock;
    // Held by pointer so that it can be made in the constructor body, once the kernel is attached,
    // and destroyed in the destructor before the kernel is detached.
    std::unique_ptr<TS::Vesk::CPortalManager> manager;

    // The manager is left loaded but not started, so a test can still set scripts or replace the
    // clock before the first data portal is made. Unless told otherwise it is noon and the manager
    // polls every 5 ms.
    explicit Portal(const std::string& ini, uint32_t pollStep = 5, int64_t now = At(120000)) : registry(ini)
    {
        registry.globalData->SetKernel(&kernel);
        clock.seconds = now;
        manager = std::make_unique<TS::Vesk::CPortalManager>(registry.globalData.get(), &creator, "P", 6);
        // The test clock goes in before the settings are loaded and the thread starts, so the
        // working window is judged by the test's time and not by the time of day of the run.
        manager->SetClock(clock.Clock());
        manager->SetPollStep(pollStep);
        manager->LoadSettings();
    }
    ~Portal()
    {
        // The manager goes while the kernel and the registry it works with still exist. The
        // registry's pointer is cleared next, because the kernel, declared after the registry, is
        // destroyed before it.
        manager.reset();
        registry.globalData->SetKernel(nullptr);
    }
    // Stops the manager; answers how long it took.
    std::chrono::steady_clock::duration Stop()
    {
        // Real elapsed time on the steady clock; the portal's own test clock stands still unless a
        // test moves it.
        const auto begin = std::chrono::steady_clock::now();
        manager->StopManager();
        return std::chrono::steady_clock::now() - begin;
    }
};

// The first key lands in the section opened last, so the caller must pass a text that ends in the
// portal's own section. The filter gives the portal a second data portal, the slave known to the
// creator as "P_sl".
IniText WithSlave(IniText ini)
{
    return ini.Key("data_connection_settings", "P_filters")
        .Section("P_filters")
        .Key("slave_data_filter_1", "Firms");
}

// Two data portals are made at the start. Ending the slave alone must bring the count to four,
// which shows that the main one was replaced along with it.
TEST(PortalManagerRun, EndedDataPortalRestartsAllOfThePortal)
{
    const testsupport::LogWatch log;
    Portal portal(WithSlave(IniText().Section("pt_connect_P").Key("reconnect_timeout", 0)));
    ASSERT_TRUE(portal.manager->Start(nullptr));
    ASSERT_TRUE(portal.creator.WaitMade(2));
    // Waiting for both entries of the start fixes their places in the list, so indexes 2 to 4
    // below belong to the restart.
    EXPECT_EQ(portal.kernel.WaitActions(2), (std::vector<std::string>{"4 P", "4 P"}));

    ASSERT_TRUE(portal.creator.With("P_sl", [](ScriptedPortal& p) { p.End(); }));
    ASSERT_TRUE(portal.creator.WaitMade(4));
    const std::vector<std::string> actions = portal.kernel.WaitActions(5);
    // The list may already be longer than five, as the new data portals add entries of their own,
    // so the length is checked as a minimum before indexing.
    ASSERT_GE(actions.size(), 5u);
    EXPECT_EQ(actions[2], "1 P");
    EXPECT_EQ(actions[3], "2 P");
    EXPECT_EQ(actions[4], "2 P");
    // The thread has to be over before the log is read, or the line about its stop could still be
    // missing.
    portal.Stop();
    EXPECT_TRUE(portal.creator.WaitNoneLive());

    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Thread Portal Manager [P] has been started."), 1);
    EXPECT_GE(CountOf(text, "Restart data and transaction portals."), 1);
    EXPECT_GE(CountOf(text, "Create data and transaction Portals. ID: 'P'."), 2);
    EXPECT_EQ(CountOf(text, "Thread Portal Manager has been stopped."), 1);
    EXPECT_EQ(CountOf(text, "[INFO] Waiting stop of Portal Manager 'P'."), 0); // not destroyed yet
}

TEST(PortalManagerRun, LostConnectionRestartsAfterTheReconnectTime)
{
    Portal portal(IniText().Section("pt_connect_P").Key("reconnect_timeout", 0));
    ASSERT_TRUE(portal.manager->Start(nullptr));
    ASSERT_TRUE(portal.creator.WaitMade(1));
    ASSERT_TRUE(portal.creator.With("P", [](ScriptedPortal& p) { p.Lose(); }));
    ASSERT_TRUE(portal.creator.WaitMade(2));
    // With a single data portal the start leaves one entry instead of two, so the first entry of
    // the restart is at index 1 here and not at 2.
    EXPECT_EQ(portal.kernel.WaitActions(3)[1], "1 P");
    portal.Stop();
}

// The long reconnect time keeps the manager in its pause after the failure; with 0 it would go on
// making new data portals while the test looks at the first two.
TEST(PortalManagerRun, FailedConnectOfTheMainPortalLeavesTheSlavesUnconnected)
{
    Portal portal(WithSlave(IniText().Section("pt_connect_P").Key("reconnect_timeout", 600)));
    // The script has to be in place before Start, since the manager's thread makes and connects
    // the portal. Its first value, false, makes the connect fail.
    portal.creator.SetScript("P", portal_test::Script{false});
    ASSERT_TRUE(portal.manager->Start(nullptr));
    // Both objects are made even though the main one does not connect, so the count alone says
    // nothing about the slave's connection.
    ASSERT_TRUE(portal.creator.WaitMade(2));
    // The slave is never connected, and the restart stops both and pauses.
    ASSERT_TRUE(portal.creator.WaitNoneLive());
    // The "4 P" entries that a successful start leaves in the first test are absent: the list
    // holds the entry of the restart alone.
    EXPECT_EQ(portal.kernel.WaitActions(1), (std::vector<std::string>{"1 P"}));
    EXPECT_LT(portal.Stop(), kStopBound);
}

// The start time is later than the stop time, so the window runs from 22:00 to 06:00 of the next
// day. The clock is taken through noon (outside), 23:00 and 00:59:59 (inside) and the next noon
// (outside).
TEST(PortalManagerRun, WindowAcrossMidnightWaitsStartsAndCloses)
{
    const testsupport::LogWatch log;
    Portal portal(IniText()
                      .Section("pt_connect_P")
                      .Key("reconnect_timeout", 0)
                      .Key("StartTime", "220000")
                      .Key("StopTime", "060000"),
                  5, At(120000));
    EXPECT_FALSE(portal.manager->HasStartedPortals());
    ASSERT_TRUE(portal.manager->Start(nullptr));
    // Reads of the clock show that the thread has been round its loop, so the zero below is a
    // decision to wait and not a thread that has yet to run.
    ASSERT_TRUE(portal.clock.WaitTimeReads(3));
    EXPECT_EQ(portal.creator.Made(), 0);
    // Waiting for its hours counts as started, with nothing expected.
    EXPECT_TRUE(portal.manager->HasStartedPortals());
    // The wait is reported once per start time, although the loop reads the clock again and again.
    EXPECT_EQ(CountOf(log.Text(), "[INFO] Portal 'P' is waiting for start time [2025-03-07 22:00:00]."), 1);
    EXPECT_EQ(portal.manager->GetExpectedPipeCount(), 0u);

    portal.clock.seconds = At(230000);
    ASSERT_TRUE(portal.creator.WaitMade(1));
    // Past midnight the window goes on.
    portal.clock.seconds = At(235959) + 3600;
    // 23:59:59 plus 3600 seconds is 00:59:59 on 8 March, still before the stop at 06:00. The loop
    // has to go round at that time without making a second data portal.
    ASSERT_TRUE(portal.clock.WaitTimeReads(3));
    EXPECT_EQ(portal.creator.Made(), 1);

    // The next day at noon the window has closed: the data portals go and the manager waits again.
    portal.clock.seconds = At(120000) + 86400;
    // A day after the first noon it is 12:00 on 8 March: the stop time of 06:00 has passed and the
    // next start is at 22:00 the same day, which is what the two log lines must name.
    ASSERT_TRUE(portal.creator.WaitNoneLive());
    ASSERT_TRUE(portal.clock.WaitTimeReads(3));
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[INFO] Portal's 'P' stop time came [2025-03-08 06:00:00]. Next start time "
                            "[2025-03-08 22:00:00]."),
              1);
    EXPECT_EQ(CountOf(text, "[INFO] Portal 'P' is waiting for start time [2025-03-08 22:00:00]."), 1);
    EXPECT_LT(portal.Stop(), kStopBound);
}

TEST(PortalManagerRun, ReloadSetsThePauseOfLiveDataPortals)
{
    const testsupport::LogWatch log;
    Portal portal(IniText().Section("pt_connect_P"));
    Library::Ini::CIniFile before(portal.registry.SettingsPath());
    // Before the data portals exist a reload changes no pause.
    portal.registry.Rewrite(IniText().Section("pt_connect_P").Key("sender_sleep_tmo", 0));
    EXPECT_TRUE(portal.manager->ReloadSettings(&before));
    EXPECT_EQ(CountOf(log.Text(), "The parameter sender_sleep_tmo"), 0);
    // Without a settings file the reload is refused.
    EXPECT_FALSE(portal.manager->ReloadSettings(nullptr));

    ASSERT_TRUE(portal.manager->Start(nullptr));
    // Waits for the connect and not just for the making, so that the reloads below meet a data
    // portal in use.
    ASSERT_TRUE(portal.creator.WaitConnects(1));
    // This one object serves all the reloads below, across the rewrite of the file. The change to
    // 40 is seen because a reload takes what the file holds at that moment, not what it held when
    // the object was made.
    Library::Ini::CIniFile ini(portal.registry.SettingsPath());
    const std::string reported =
        "[SETTINGS] The parameter sender_sleep_tmo for portal ('pt_connect_P') has been set to 15 msec.";
    // 0 means 15, and it is reported on every reload.
    EXPECT_TRUE(portal.manager->ReloadSettings(&ini));
    EXPECT_TRUE(portal.manager->ReloadSettings(&ini));
    EXPECT_EQ(CountOf(log.Text(), reported), 2);

    portal.registry.Rewrite(IniText().Section("pt_connect_P").Key("sender_sleep_tmo", 40));
    EXPECT_TRUE(portal.manager->ReloadSettings(&ini));
    // The pause is already 40, so this second reload reports nothing and the count below stays at
    // one, unlike the setting of 0 above.
    EXPECT_TRUE(portal.manager->ReloadSettings(&ini));
    uint32_t pause = 0;
    ASSERT_TRUE(portal.creator.With("P", [&](ScriptedPortal& p) { pause = p.GetSenderSleep(); }));
    EXPECT_EQ(pause, 40u);
    EXPECT_EQ(CountOf(log.Text(), "has been set to 40 msec."), 1);
    portal.Stop();
}

// One case for each state in which the manager's thread can be waiting. A stop must wake the
// thread at once, must leave it not running and must leave no data portal alive.
TEST(PortalManagerRun, StopEndsEveryWait)
{
    struct StopCase
    {
        const char* state;
        std::string ini;
        std::function<bool(Portal&)> reach; // waits until the manager is in the state
    };
    // The classes case has nothing to wait for: CLSA is never added, so the thread cannot get past
    // that wait. The start time case counts clock reads in all, because with a minute between
    // polls further reads would come too late.
    const StopCase cases[] = {
        {"classes", IniText().Section("pt_connect_P").Key("classes", "CLSA"), [](Portal&) { return true; }},
        {"start time", IniText().Section("pt_connect_P").Key("StartTime", "220000").Key("StopTime", "230000"),
         [](Portal& p) { return p.clock.WaitTimeReadsInAll(3); }},
        {"first cycle", WithSlave(IniText().Section("pt_connect_P")),
         [](Portal& p) { return p.creator.WaitInitWait(); }},
        {"reconnect pause", IniText().Section("pt_connect_P").Key("reconnect_timeout", 600),
         [](Portal& p)
         {
             // The steps build on one another: the data portal must exist before it can be ended,
             // and once none is alive the restart has taken it down and the pause of 600 lies
             // ahead.
             return p.creator.WaitMade(1) && p.creator.With("P", [](ScriptedPortal& d) { d.End(); }) &&
                    p.creator.WaitNoneLive();
         }},
        {"watching", IniText().Section("pt_connect_P"), [](Portal& p) { return p.creator.WaitMade(1); }},
    };
    for (const StopCase& c : cases)
    {
        SCOPED_TRACE(c.state);
        // With 60000 ms between polls, a stop noticed only at the next poll could take up to a
        // minute and would miss the bound of 10 seconds.
        Portal portal(c.ini, 60000);
        portal.creator.SetScript("P", portal_test::Script{true, true, true});
        ASSERT_TRUE(portal.manager->Start(nullptr));
        ASSERT_TRUE(c.reach(portal));
        EXPECT_LT(portal.Stop(), kStopBound);
        EXPECT_FALSE(portal.manager->IsRunning());
        EXPECT_TRUE(portal.creator.WaitNoneLive());
    }
}

TEST(PortalManagerRun, WaitsForTheClassesOfAnIncludeFilter)
{
    Portal portal(IniText().Section("pt_connect_P").Key("classes", "CLSA|CLSB"));
    ASSERT_TRUE(portal.manager->Start(nullptr));
    portal.registry.AddClass("CLSA");
    EXPECT_EQ(portal.creator.Made(), 0);
    // The filter names two classes and the manager waits for both; the first alone must not start
    // a data portal.
    portal.registry.AddClass("CLSB");
    ASSERT_TRUE(portal.creator.WaitMade(1));
    portal.Stop();
}

TEST(PortalManagerRun, RegistryWithoutClassesEndsTheThreadWithoutADataPortal)
{
    // Declared first so that the folder outlives the registry, whose log files lie in it.
    testsupport::TempDir dir{"portalbare"};
    const std::string settings = IniText().Section("pt_connect_P").WriteTo(dir, "kestrin.ini");
    // Built directly, without the Registry helper, and no container is registered in it, so the
    // manager's thread finds no classes to work with.
    TS::CGlobalData bare(settings, dir / "trans.mte", dir / "data.mte", nullptr, nullptr, true,
                         std::vector<std::string>{});
    ScriptedCreator creator;
    const testsupport::LogWatch log;
    TS::Vesk::CPortalManager manager(&bare, &creator, "P", 6);
    manager.LoadSettings();
    ASSERT_TRUE(manager.Start(nullptr));
    // Nobody calls StopManager, so a successful join means that the thread returned by itself; the
    // 60000 ms are just an upper limit. The exception is caught and logged inside run, which is
    // why the usual stop line still follows.
    ASSERT_TRUE(manager.Join(60000)); // it ends by itself
    EXPECT_EQ(creator.Made(), 0);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "General exception caught [method='TS::Vesk::CPortalManager::run', "
                            "desc='Invalid reference on GlobalData object.']"),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "Thread Portal Manager has been stopped."), 1);
}

// The working window closes while the data portals start, and the main one does not connect: the start
// counts as complete (nothing is expected outside the window) but leaves no thread to wait for.
TEST(PortalManagerRun, AStartThatLeavesNoThreadToWatchEndsTheThreadWithError37)
{
    const testsupport::LogWatch log;
    Portal portal(IniText()
                      .Section("pt_connect_P")
                      .Key("reconnect_timeout", 0)
                      .Key("StartTime", "100000")
                      .Key("StopTime", "140000"));
    portal.creator.SetScript("P", portal_test::Script{false});
    ScriptedCreator& creator = portal.creator;
    // The time depends on the creator: 12:00 until the first data portal is made, 15:00 from then
    // on. The window from 10:00 to 14:00 thus closes between the making of the portal and the
    // outcome of its connect, whatever the speed of the threads.
    portal.manager->SetClock(TS::Vesk::CPortalClock{
        [&creator] { return Library::Utils::CDateTime(creator.Made() == 0 ? At(120000) : At(150000)); },
        [] { return 1000u; }});
    ASSERT_TRUE(portal.manager->Start(nullptr));
    ASSERT_TRUE(portal.manager->Join(60000)); // it ends by itself
    // A single data portal and no restart line: the thread ends with the error instead of trying
    // again, even though a reconnect time of 0 would allow it at once.
    EXPECT_EQ(portal.creator.Made(), 1);
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "Internal gateway error by cause: 'Invalid thread status of Data Portal'."), 1)
        << text;
    EXPECT_EQ(CountOf(text, "Restart data and transaction portals."), 0) << text;
    EXPECT_EQ(CountOf(text, "Thread Portal Manager has been stopped."), 1);
}

TEST(PortalManagerRun, TradeSessionDateOfTheSettingsOrTheProvider)
{
    // Stands in for the source of the date when the setting cannot be used. It is declared before
    // the managers because they are given its address.
    struct Provider final : TS::ITradeSessionDateProvider
    {
        uint32_t GetTradeSessionDate() const override { return 20250307; }
    } provider;
    // A date beyond yyyymmdd is not cut to 32 bits (20250310 + 2^32 would be 20250310): the provider's
    // date is used, with a warning naming the setting.
    const std::pair<std::string, uint32_t> cases[] = {
        {"20250310", 20250310}, {"20251399", 20250307}, {"4315217606", 20250307}};
    // 20251399 lies within the accepted range but has month 13, so the provider's date is used
    // without a warning. 4315217606 is beyond the range and brings both the warning and the
    // provider's date.
    for (const auto& [setting, expected] : cases)
    {
        const testsupport::LogWatch log;
        Portal portal(IniText().Section("pt_connect_P").Key("trade_session_date", setting));
        ASSERT_TRUE(portal.manager->Start(&provider));
        ASSERT_TRUE(portal.creator.WaitMade(1));
        EXPECT_EQ(portal.creator.lastTradeDate.load(), expected) << setting;
        // The market given to the manager's constructor is handed on to the creator unchanged.
        EXPECT_EQ(portal.creator.lastMarketId.load(), 6u);
        portal.Stop();
        // The length picks out the ten-digit value, the one case that is out of range; the two
        // eight-digit values must leave no such line.
        EXPECT_EQ(CountOf(log.Text(), ": [pt_connect_P] trade_session_date=" + setting +
                                          " is outside 0..99991231; 0 used"),
                  setting.size() > 8 ? 1 : 0)
            << log.Text();
    }
}

// Asks the process-wide metric provider, where the managers answer. A key with an id in brackets
// asks one portal, a key without it asks all of them together. A refused key fails the test but
// does not end it.
std::string Value(const std::string& key)
{
    std::string answer;
    EXPECT_TRUE(Zabbix::CZbxMetricProviderManager::Instance().GetValue(key, answer)) << key << ": " << answer;
    return answer;
}

// Both managers share one registry and one settings file but have their own creators and clocks,
// so A can be fully connected while B has failed and is pausing.
TEST(PortalMetrics, TwoPortalsAnswerTogetherAndOneByOne)
{
    Registry registry(IniText()
                          .Section("pt_connect_A")
                          .Key("server_ip_address", "localhost")
                          .Key("Port", 7001)
                          .Key("classes", "X|Y")
                          .Key("data_connection_settings", "A_filters")
                          .Section("A_filters")
                          .Key("slave_data_filter_1", "Firms")
                          .Section("pt_connect_B")
                          .Key("server_ip_address", "srvb")
                          .Key("Port", 7002)
                          .Key("reconnect_timeout", 600)
                          .Key("ExcludedClasses", "X"));
    registry.AddClass("X");
    registry.AddClass("Y");
    // Z is the one class added with the flag, and the one that gw.classes.trans lists below.
    registry.AddClass("Z", true);
    ScriptedCreator creatorA;
    ScriptedCreator creatorB;
    // The slave reports another address than the main portal, so the source metric has two
    // distinct entries to show for A.
    creatorA.SetScript("A_sl", portal_test::Script{true, true, false, "127.0.0.1:7002"});
    creatorB.SetScript("B", portal_test::Script{false});
    TestClock clockA;
    TestClock clockB;
    TS::Vesk::CPortalManager a(registry.globalData.get(), &creatorA, "A", 6);
    TS::Vesk::CPortalManager b(registry.globalData.get(), &creatorB, "B", 6);
    Library::Ini::CIniFile ini(registry.SettingsPath());
    for (auto [manager, clock] : {std::pair{&a, &clockA}, {&b, &clockB}})
    {
        clock->seconds = At(120000);
        manager->SetClock(clock->Clock());
        manager->SetPollStep(5);
        manager->LoadSettings();
        manager->ReadServerAddress(&ini);
    }
    ASSERT_TRUE(a.Start(nullptr));
    ASSERT_TRUE(b.Start(nullptr));
    ASSERT_TRUE(clockA.WaitTickReadsInAll(1)); // A found all connected
    ASSERT_TRUE(clockA.WaitTimeReads(1));      // and has kept the tick
    ASSERT_TRUE(creatorB.WaitMade(1));
    ASSERT_TRUE(creatorB.WaitNoneLive()); // B failed and pauses

    EXPECT_EQ(Value("gw.pipes.cnt"), "2");
    EXPECT_EQ(Value("gw.pipes.cnt[A]"), "2");
    EXPECT_EQ(Value("gw.pipes.cnt[B]"), "0");
    EXPECT_EQ(Value("gw.pipes.data.cnt"), "2");
    EXPECT_EQ(Value("gw.pipes.trans.cnt"), "0");
    // 90000 ticks of a millisecond make the 90 seconds expected for A. The answer for all portals
    // together stays 0 while B is not connected.
    clockA.ticks += 90000;
    EXPECT_EQ(Value("gw.data.connect.time[A]"), "90");
    EXPECT_EQ(Value("gw.data.connect.time"), "0");
    EXPECT_EQ(Value("gw.trans.connect.time"), "0");
    EXPECT_EQ(Value("gw.addr.dest"), "localhost:7001,srvb:7002");
    // These are the addresses of the live connections, while gw.addr.dest shows the configured
    // ones. B has no connection and so answers with an empty text.
    EXPECT_EQ(Value("gw.addr.dest.source[A]"), "127.0.0.1:7001,127.0.0.1:7002");
    EXPECT_EQ(Value("gw.addr.dest.source[B]"), "");
    // The classes of both portals together, each named once: X and Y through A's include list, Y
    // and Z through B, which excludes X.
    EXPECT_EQ(Value("gw.classes.data"), "X,Y,Z");
    EXPECT_EQ(Value("gw.classes.data[B]"), "Y,Z");
    EXPECT_EQ(Value("gw.classes.trans"), "Z");
    EXPECT_EQ(a.GetConnectedPipeCount(), 2);
    EXPECT_EQ(a.GetExpectedPipeCount(), 2u);

    // A reload changes the address the metric shows
    registry.Rewrite(IniText().Section("pt_connect_B").Key("server_ip_address", "srvc").Key("Port", 7003));
    // The new file has no section for A any more, so B alone is reloaded.
    EXPECT_TRUE(b.ReloadSettings(&ini));
    EXPECT_EQ(Value("gw.addr.dest[B]"), "srvc:7003");
    // and the class filter: B's exclude list is gone.
    EXPECT_EQ(Value("gw.classes.data[B]"), "X,Y,Z");
    a.StopManager();
    b.StopManager();
}

// A count of transaction connections beyond 32 bits takes its default, with a warning naming the file,
// section, key and range: cut to 32 bits, 4294967297 would be 1. A port outside 1..65535 is shown as none
// (0) and left to the connection, which refuses it naming the setting: no second word of it here.
TEST(PortalMetrics, APortOrACountOutOfRangeTakesItsDefault)
{
    using Read = std::function<std::string(TS::Vesk::CPortalManager&, Library::Ini::CIniFile&)>;
    const Read address = [](TS::Vesk::CPortalManager& manager, Library::Ini::CIniFile& ini)
    {
        // No thread is started in this test: reading the address is enough for the metric to show
        // it.
        EXPECT_TRUE(manager.ReadServerAddress(&ini));
        return Value("gw.addr.dest[P]");
    };
    const Read count = [](TS::Vesk::CPortalManager& manager, Library::Ini::CIniFile& ini)
    { return std::to_string(manager.GetTransConnectionCount(&ini)); };
    struct Case
    {
        const char* key;
        const char* value;
        // Refers to one of the two readers above, which are declared before the table and outlive
        // it.
        const Read& read;
        const char* shown;
        const char* warning; // after "<file>: ", empty when the value is taken
    };
    const Case cases[] = {
        {"Port", "7001", address, "srv:7001", ""},
        {"Port", "65536", address, "srv:0", ""},
        {"Port", "4294967297", address, "srv:0", ""},
        {"Port", "-1", address, "srv:0", ""},
        {"Port", "0", address, "srv:0", ""},
        {"trans_connection_count", "3", count, "3", ""},
        {"trans_connection_count", "4294967297", count, "1",
         "[pt_connect_P] trans_connection_count=4294967297 is outside 0..2147483647; 1 used"},
        {"trans_connection_count", "-1", count, "1",
         "[pt_connect_P] trans_connection_count=-1 is outside 0..2147483647; 1 used"},
    };
    // For 4294967297 the default of 1 equals the value cut to 32 bits, so the number shown cannot
    // tell the two apart; the expected warning does.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Registry registry(
            IniText().Section("pt_connect_P").Key("server_ip_address", "srv").Key(c.key, c.value));
        portal_test::ScriptedCreator creator;
        TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
        Library::Ini::CIniFile ini(registry.SettingsPath());
        // The watch begins after the registry and the manager are made, so it covers the one read
        // of this case and not their construction.
        const testsupport::LogWatch log;
        EXPECT_EQ(c.read(manager, ini), c.shown);
        const std::string text = log.Text();
        // An empty expectation means no warning of any kind, which also holds for the refused
        // ports.
        if (c.warning[0] == '\0')
            EXPECT_EQ(CountOf(text, "[WARNING]"), 0) << text;
        else
            EXPECT_EQ(CountOf(text, "[WARNING] " + registry.SettingsPath() + ": " + c.warning), 1) << text;
    }
}

TEST(PortalMetrics, GoneManagerIsNoLongerAsked)
{
    Registry registry(IniText().Section("pt_connect_A"));
    ScriptedCreator creator;
    {
        TS::Vesk::CPortalManager a(registry.globalData.get(), &creator, "A", 6);
        // A manager answers from its construction on, before its settings are loaded or its thread
        // is started.
        EXPECT_EQ(Value("gw.pipes.cnt[A]"), "0");
    }
    std::string answer;
    // Asked directly, because Value expects an answer and would fail the test on the refusal
    // wanted here.
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.pipes.cnt[A]", answer));
}

TEST(PortalMetrics, RecoveredConnectionsReachTheRecentMessages)
{
    const testsupport::LogWatch log;
    Portal portal(IniText().Section("pt_connect_P").Key("reconnect_timeout", 0));
    Value("gw.messages");
    ASSERT_TRUE(portal.manager->Start(nullptr));
    ASSERT_TRUE(portal.clock.WaitTickReadsInAll(1)); // the first start found it connected
    // A check that finds the connection lost, then a start that finds it back.
    ASSERT_TRUE(portal.creator.With("P", [](ScriptedPortal& p) { p.Lose(); }));
    ASSERT_TRUE(portal.creator.WaitMade(2));
    // The clock's tick is read when a start finds everything connected, so a second read marks the
    // recovery. The second data portal being made would be too early, as it need not be connected
    // yet.
    ASSERT_TRUE(portal.clock.WaitTickReadsInAll(2)) << log.Text();
    portal.Stop();
    EXPECT_NE(Value("gw.messages").find("Connections to VESK server has recovered."), std::string::npos);
}
} // namespace
