// The portal manager's settings: the list of data portals, the slave filters and their errors, the
// working window and the class filter.

#include "ScriptedPortals.h"

#include "Vesk/WorkWindow.h"

#include "foundation/Utils/Format.h"
#include "testsupport/Bounds.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"

#include <gtest/gtest.h>

#include <future>

namespace
{
using portal_test::At;
using portal_test::Registry;
using testsupport::CountOf;
using testsupport::IniText;
using Names = std::vector<std::string>;

// GoogleTest runs SetUp once, after main starts the run and before the first test, so monitoring
// is off and the log is being captured before any manager is built.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Zabbix::SetEnabled(false);
        testsupport::LogCapture::Start();
    }
};
// Registered during static initialization, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of
// the environment, so this pointer must not be deleted; it exists to give the registering call a
// place at namespace scope.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

// One expected element of GetPortalSettings(). The name lists are compared as vectors, so their
// order counts as well as their contents.
struct Entry
{
    uint32_t id;
    uint32_t kind;
    std::string display;
    Names containers;
    Names queues;
};

struct ListCase
{
    const char* title;
    std::string main;                 // value of Main, empty for none
    std::vector<std::string> filters; // lines of the slave-filter section
    std::vector<Entry> entries;
    std::string error; // an Error 27 text expected in the log, empty for none
};

class PortalListTest : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(PortalListTest, BuildsTheDataPortalsOfTheSettings)
{
    const ListCase& c = GetParam();
    IniText ini;
    ini.Section("pt_connect_P").Key("data_init_timeout", 7);
    if (!c.main.empty())
        ini.Key("Main", c.main);
    // The key naming the filter section has to be written while pt_connect_P is still the current
    // section. Section("P_filters") then switches, and the filter lines land there in the order
    // given, which the out-of-order case depends on.
    if (!c.filters.empty())
    {
        ini.Key("data_connection_settings", "P_filters").Section("P_filters");
        for (const std::string& line : c.filters)
            ini.Line(line);
    }
    Registry registry(ini);
    portal_test::ScriptedCreator creator;
    const testsupport::LogWatch log;
    TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
    manager.SetPollStep(1);
    manager.LoadSettings();

    const auto& list = manager.GetPortalSettings();
    // Fatal on purpose: the loop below indexes c.entries by the size of the list, and a longer
    // list would read past its end.
    ASSERT_EQ(list.size(), c.entries.size());
    // The wait checked at the end of the loop depends on the portals that result, not on the
    // filters written: TwoSlaves gives three entries and 0 for each, while DuplicateName has
    // filters but falls back to one portal, which gets the 7 seconds.
    for (std::size_t i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(c.entries[i].display);
        EXPECT_EQ(list[i].name, "P");
        EXPECT_EQ(list[i].portalId, c.entries[i].id);
        EXPECT_EQ(list[i].portalKind, c.entries[i].kind);
        EXPECT_EQ(list[i].displayName, c.entries[i].display);
        EXPECT_EQ(list[i].containerNames, c.entries[i].containers);
        EXPECT_EQ(list[i].queueNames, c.entries[i].queues);
        // Only a portal without slaves waits data_init_timeout before its first cycle.
        EXPECT_EQ(list[i].initWaitSeconds, c.filters.empty() || c.entries.size() == 1 ? 7u : 0u);
    }
    EXPECT_EQ(manager.GetExpectedConnections(), c.entries.size());
    if (!c.error.empty())
    {
        EXPECT_EQ(CountOf(log.Text(), c.error), 1) << log.Text();
    }
}

const Names kAll = {"Classes", "Securities", "Firms", "Positions"};
const Entry kMain{1, 1, "P", kAll, {"Queue1"}};
// Made from "Firms|Queue1": the queue name goes to its own list, and Classes is added after the
// container the filter names.
const Entry kSlave1{2, 2, "P_sl", {"Firms", "Classes"}, {"Queue1"}};
const Entry kSlave2{3, 2, "P_sl2", {"Positions", "Classes"}, {}};
// Beside the two slaves the main portal gives up Positions and Queue1 but keeps Firms, although
// the first slave carries Firms too.
const Entry kMainBesideSlaves{1, 1, "P", {"Classes", "Securities", "Firms"}, {}};

// With the main portal off and no slaves, the single portal keeps id 1 but has kind 2, hence
// "P_sl"; with slaves, they keep ids 2 and 3. In OutOfOrderKeyIgnored filter 2 stands before
// filter 1 and is dropped, so Positions stays with the main portal while Queue1 moves to the
// slave. Each faulty filter discards all the slaves, including valid ones before it: the result is
// kMain, as if no filters were set, plus one error in the log.
INSTANTIATE_TEST_SUITE_P(
    Settings, PortalListTest,
    ::testing::Values(
        ListCase{"NoSlaves", "", {}, {kMain}, ""},
        ListCase{"NoSlavesMainOff", "0", {}, {{1, 2, "P_sl", kAll, {"Queue1"}}}, ""},
        ListCase{"TwoSlaves",
                 "1",
                 {"slave_data_filter_1=Firms|Queue1", "slave_data_filter_2=Positions"},
                 {kMainBesideSlaves, kSlave1, kSlave2},
                 ""},
        ListCase{"TwoSlavesMainOff",
                 "0",
                 {"slave_data_filter_1=Firms|Queue1", "slave_data_filter_2=Positions"},
                 {kSlave1, kSlave2},
                 ""},
        ListCase{"OutOfOrderKeyIgnored",
                 "",
                 {"slave_data_filter_2=Positions", "slave_data_filter_1=Firms|Queue1", "other=Securities"},
                 {{1, 1, "P", {"Classes", "Securities", "Firms", "Positions"}, {}}, kSlave1},
                 ""},
        ListCase{
            "DuplicateName",
            "",
            {"slave_data_filter_1=Firms", "slave_data_filter_2=Firms"},
            {kMain},
            "[PORTAL SETTINGS (P)] The parameter 'slave_data_filter_2' for section 'P_filters' contains a "
            "duplicate value Firms'."},
        ListCase{
            "OnlySeparators",
            "",
            {"slave_data_filter_1=||"},
            {kMain},
            "[PORTAL SETTINGS (P)] The parameter 'slave_data_filter_1' for section 'P_filters' is empty."},
        ListCase{
            "UnknownName",
            "",
            {"slave_data_filter_1=Firms", "slave_data_filter_2=Orders"},
            {kMain},
            "[PORTAL SETTINGS (P)] The parameter 'slave_data_filter_2' for section 'P_filters' has unknown "
            "value  'Orders'."}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return info.param.title; });

TEST(PortalStartSettings, BadTimeOfDayFailsTheStartSettings)
{
    Registry registry(IniText().Section("pt_connect_P").Key("StartTime", "9:00:00"));
    portal_test::ScriptedCreator creator;
    const testsupport::LogWatch log;
    TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
    // A plain try block instead of EXPECT_THROW, because the text of the exception is checked too.
    // An exception of another type leaves the test body and GoogleTest reports it as a failure.
    try
    {
        manager.LoadSettings();
        ADD_FAILURE() << "LoadSettings accepted a bad start time";
    }
    catch (const Library::Utils::ExceptionF& e)
    {
        EXPECT_STREQ(e.what(), "Loading of starting Portal settings is failed.");
    }
    // StopTime is not set here, and the message shows it as '000000'.
    EXPECT_EQ(CountOf(log.Text(), "[ERROR] Incorrect start time '9:00:00' or stop time '000000' format"), 1);
    EXPECT_TRUE(manager.GetPortalSettings().empty());
}

TEST(PortalStartSettings, UnreadableSettingsFileFailsTheStartSettings)
{
    Registry registry("");
    portal_test::ScriptedCreator creator;
    const testsupport::LogWatch log;
    TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
    // A small step keeps the pauses between attempts to read the file short; the load gives up
    // with an exception once they are used up.
    manager.SetPollStep(1);
    EXPECT_THROW(manager.LoadSettings(), Library::Utils::ExceptionF);
    EXPECT_EQ(
        CountOf(log.Text(), "[START SETTINGS] Unable reading configuration file '" + registry.SettingsPath()),
        1);
}

TEST(PortalStartSettings, TheProgramsStopEndsTheWaitForAnEmptySettingsFile)
{
    // The manager's own stop is not asked for: the settings are read on the kernel manager's thread,
    // which only the program's stop reaches.
    testsupport::TempDir dir{"portal"};
    const std::string settings = dir.Write("kestrin.ini", "");
    Library::Thread::Event stop(false);
    // Set before the load begins, so the wait finds the stop already requested and has no need to
    // sleep through a step.
    stop.Set();
    TS::CGlobalData global(settings, dir / "trans.mte", dir / "data.mte", &stop, nullptr, true, {});
    portal_test::ScriptedCreator creator;
    // Loading on another thread lets the test report a hang through wait_for. The future is
    // declared last and so destroyed first, and its destructor waits for the task; the objects the
    // lambda captures by reference therefore outlive it.
    auto loaded = std::async(std::launch::async,
                             [&]
                             {
                                 TS::Vesk::CPortalManager manager(&global, &creator, "P", 6);
                                 // Ten pauses of this step would outlast the bound below many times.
                                 manager.SetPollStep(30000);
                                 EXPECT_THROW(manager.LoadSettings(), Library::Utils::ExceptionF);
                             });
    EXPECT_EQ(loaded.wait_for(testsupport::EventBound), std::future_status::ready);
}

TEST(PortalStartSettings, TimeoutsWindowAndIncludeFilterWin)
{
    Registry registry(IniText()
                          .Section("pt_connect_P")
                          .Key("reconnect_timeout", 3)
                          .Key("StartTime", "220000")
                          .Key("StopTime", "060000")
                          .Key("classes", "CLSA|CLSB")
                          .Key("ExcludedClasses", "CLSC"));
    portal_test::ScriptedCreator creator;
    const testsupport::LogWatch log;
    TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
    manager.LoadSettings();
    // The setting is in seconds and the getter in milliseconds: 3 becomes 3000.
    EXPECT_EQ(manager.GetReconnectTimeoutMs(), 3000u);
    EXPECT_EQ(manager.GetStartTime(), 220000u);
    // Times are held as hhmmss numbers, so "060000" loses its leading zero and is 60000, also in
    // the log line below.
    EXPECT_EQ(manager.GetStopTime(), 60000u);
    const auto filter = manager.GetClassFilter();
    EXPECT_EQ(filter.IncludedValues(), (std::set<std::string>{"CLSA", "CLSB"}));
    // CLSC is refused because it is missing from the include list; the exclude list is out of use
    // once both are set.
    EXPECT_FALSE(filter.Matches("CLSC"));
    const std::string text = log.Text();
    EXPECT_EQ(CountOf(text, "[WARNING] [pt_connect_P] One of the settings must be empty [Classes=CLSA|CLSB]"
                            "[ExcludedClasses=CLSC]. Only the setting [Classes=CLSA|CLSB] will be used"),
              1);
    EXPECT_EQ(
        CountOf(text, "[INFO] Start-stop time loaded for portal 'P'. [StartTime:220000][StopTime:60000]."),
        1);
    // The same settings loaded again change nothing and report nothing.
    manager.LoadSettings();
    // The watch spans both loads, so a count of 1 means the second load added no line.
    EXPECT_EQ(CountOf(log.Text(), "Start-stop time loaded"), 1);
}

// A time-out outside 0..86400 seconds (-1 would wrap to some 49 days of waiting) takes its default, with
// a warning naming the file, section, key and range.
TEST(PortalStartSettings, ATimeOutOutOfRangeTakesItsDefaultWithAWarning)
{
    Registry registry(IniText().Section("pt_connect_P").Key("reconnect_timeout", -1));
    portal_test::ScriptedCreator creator;
    const testsupport::LogWatch log;
    TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
    manager.LoadSettings();
    EXPECT_EQ(manager.GetReconnectTimeoutMs(), 15000u);
    EXPECT_EQ(CountOf(log.Text(), "[WARNING] " + registry.SettingsPath() +
                                      ": [pt_connect_P] reconnect_timeout=-1 is outside 0..86400; 15 used"),
              1)
        << log.Text();
}

TEST(PortalStartSettings, ExcludeListAndNoListLetTheOthersPass)
{
    Registry registry(IniText().Section("pt_connect_P").Key("ExcludedClasses", "CLSC"));
    portal_test::ScriptedCreator creator;
    TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
    manager.LoadSettings();
    // With only an exclude list, a listed class is refused and one that is not listed passes.
    EXPECT_FALSE(manager.GetClassFilter().Matches("CLSC"));
    EXPECT_TRUE(manager.GetClassFilter().Matches("CLSA"));
}

// Times are hhmmss numbers: 220000 is 22:00:00 and 50000 is 05:00:00. A start later than the stop
// means a window across midnight, and equal values mean a window of a whole day.
struct WindowCase
{
    uint32_t start;
    uint32_t stop;
    uint32_t now;
    bool working;
    const char* shownStart; // the window's start in the messages' format
};

TEST(WorkWindow, InsideOneDayAcrossMidnightAndAlways)
{
    // The start belongs to the window and the stop does not: for 22:00 to 06:00, 220000 is inside
    // and 60000 is outside. Inside, the window shown is the running one, so at 05:00 it began on
    // the evening before; outside, it is the next one to come. With 12:00 for both, 11:00 still
    // lies in the window opened at noon the day before.
    const WindowCase cases[] = {
        {220000, 60000, 230000, true, "2025-03-07 22:00:00"},
        {220000, 60000, 50000, true, "2025-03-06 22:00:00"},
        {220000, 60000, 120000, false, "2025-03-07 22:00:00"},
        {220000, 60000, 60000, false, "2025-03-07 22:00:00"},
        {220000, 60000, 220000, true, "2025-03-07 22:00:00"},
        {90000, 180000, 120000, true, "2025-03-07 09:00:00"},
        {90000, 180000, 80000, false, "2025-03-07 09:00:00"},
        {90000, 180000, 190000, false, "2025-03-08 09:00:00"},
        // At the stop moment the coming start is tomorrow's, never one already past.
        {90000, 180000, 180000, false, "2025-03-08 09:00:00"},
        {0, 0, 0, true, "2025-03-07 00:00:00"},
        {0, 0, 235959, true, "2025-03-07 00:00:00"},
        {120000, 120000, 110000, true, "2025-03-06 12:00:00"},
    };
    for (const WindowCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.stop) + " at " + std::to_string(c.now));
        const Library::Utils::CDateTime now(At(c.now));
        const TS::Vesk::CWorkWindow window = TS::Vesk::GetWorkWindow(now, c.start, c.stop);
        EXPECT_EQ(window.Contains(now), c.working);
        EXPECT_EQ(window.start.Format(Library::Utils::CDateTime::YmdDateTime), c.shownStart);
        // Holds for equal hours and across midnight too, since the stop then falls on the day
        // after the start.
        EXPECT_LT(window.start, window.stop);
    }
}

TEST(WorkWindow, ManagerCountsNothingOutsideItsHours)
{
    Registry registry(IniText().Section("pt_connect_P").Key("StartTime", "220000").Key("StopTime", "060000"));
    portal_test::ScriptedCreator creator;
    portal_test::TestClock clock;
    TS::Vesk::CPortalManager manager(registry.globalData.get(), &creator, "P", 6);
    // The manager takes its time from the test's clock, so setting clock.seconds in the loop moves
    // it through the day without loading the settings again.
    manager.SetClock(clock.Clock());
    manager.LoadSettings();
    // The first element names the pair type and the braced ones after it follow that type, so it
    // cannot be shortened to plain braces.
    for (const auto& [now, expected] : {std::pair{230000u, 1u}, {50000u, 1u}, {120000u, 0u}})
    {
        clock.seconds = At(now);
        EXPECT_EQ(manager.IsWorkingTime(), expected == 1) << now;
        EXPECT_EQ(manager.GetExpectedPipeCount(), expected) << now;
        EXPECT_EQ(manager.GetExpectedDataPipeCount(), expected) << now;
        EXPECT_EQ(manager.GetExpectedTransPipeCount(), 0u) << now;
    }
}
} // namespace
