// The kernel manager's metrics as the monitoring agent reads them: the gateway status in each start
// state, the connection sums and the fixed texts.

#include "KernelManagerFixtures.h"

#include "Kernel/ElapsedTime.h"
#include "Vesk/MetricProviderManager.h"
#include "Vesk/Metrics.h"
#include "foundation/Files/FileUtils.h"
#include "testsupport/IniText.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using namespace kernel_test;
using testsupport::IniText;
using testsupport::TempDir;
using TS::CTSManager;
using TS::KernelStartState;

// Each test builds a CTSManager from an ini file in a temporary folder, with a clock moved by hand
// and a scripted creator for the portals and the kernel, and then reads metrics by key from the
// registry. The manager is a local of the test body, so it is destroyed before the folder, clock
// and creator it was built with.
class KernelMetricsTest : public ::testing::Test
{
protected:
    // The parameterised suite derived from this class inherits this set-up and runs it again, so
    // both calls have to bear being repeated in one process.
    static void SetUpTestSuite()
    {
        // Before any provider is made: the agent is on for this program.
        Zabbix::SetEnabled(true);
        testsupport::LogCapture::Start();
    }
    // Makes the test's folder the module directory, which the gw.dir check compares with. TearDown
    // clears it so that the next test does not inherit this folder.
    void SetUp() override { Library::FileUtils::SetModuleDirectoryOverride(m_folder.Path()); }
    void TearDown() override { Library::FileUtils::SetModuleDirectoryOverride(""); }

    // Builds the manager without starting it. The file name matters to other tests: the reload
    // step overwrites the same kestrin.ini, and gw.config is expected to give its path.
    std::unique_ptr<CTSManager> Make(IniText ini)
    {
        const std::string path = ini.WriteTo(m_folder, "kestrin.ini");
        return std::make_unique<CTSManager>("svc", path, m_creator, false, std::vector<std::string>{},
                                            FastTiming(m_clock.Function()));
    }
    // EXPECT_TRUE is used because gtest's ASSERT macros need a function that returns void. After
    // an unanswered key the test therefore goes on with whatever the string holds.
    static std::string Value(const std::string& key)
    {
        std::string answer;
        EXPECT_TRUE(Zabbix::CZbxMetricProviderManager::Instance().GetValue(key, answer)) << key;
        return answer;
    }
    // Started with two portals A and B, loaded, both watched.
    std::unique_ptr<CTSManager> StartTwoPortals(int gateInitTimeout = 0)
    {
        auto manager = Make(IniText()
                                .Section("ZBX")
                                .Key("GateInitTimeout", gateInitTimeout)
                                .Section("Service")
                                .Key("name", "kestrin-test")
                                .Section("pt_connect_A")
                                .Section("pt_connect_B"));
        EXPECT_TRUE(manager->Start());
        // Start() returns before the portals are up, so this waits for B, the second section.
        // After it the tests may index both portals.
        EXPECT_TRUE(m_creator.journal.WaitFor("portal B started"));
        return manager;
    }

    TempDir m_folder{"kernelmetrics"};
    ManualClock m_clock;
    ScriptedCreator m_creator;
};

// Walks one manager through its states: a portal without a connection gives 1, a portal that has
// not started gives 0 and later 4, and a kernel that went down gives 1. Each step changes as
// little as it can, so a wrong answer points to its cause.
TEST_F(KernelMetricsTest, StatusOfALoadedKernelFollowsTheConnections)
{
    auto manager = StartTwoPortals(60);
    const auto portals = m_creator.Portals();
    ASSERT_EQ(portals.size(), 2u);
    EXPECT_EQ(Value("gw.status"), "0");

    portals[1]->connected = 0;
    EXPECT_EQ(Value("gw.status"), "1");

    // A portal manager that has not started its portals leaves the decision to the start time-out.
    portals[1]->notStarted = true;
    EXPECT_EQ(Value("gw.status"), "0");
    // The setting counts seconds and the clock milliseconds: 60 becomes 60000, and 60001 is the
    // first value past it.
    m_clock.Advance(60001);
    EXPECT_EQ(Value("gw.status"), "4");
    // A has started and lost its connection, which outranks the time-out of B: the answer goes
    // from 4 to 1.
    portals[0]->connected = 0;
    EXPECT_EQ(Value("gw.status"), "1");

    // Both portals are put back first, so that the kernel going down is the one cause left for the
    // 1.
    portals[0]->connected = 1;
    portals[1]->notStarted = false;
    portals[1]->connected = 1;
    m_creator.kernel.load()->GoDown();
    EXPECT_EQ(Value("gw.status"), "1");
}

// The blocked load keeps the state at NotLoaded, so the clock alone decides. The limit itself
// still counts as in time: 60000 gives 0 and 60001 gives 4.
TEST_F(KernelMetricsTest, StatusWhileLoadingTurnsFourOnlyAfterTheStartTimeOut)
{
    m_creator.kernelScript.blockLoad = true;
    auto manager = Make(IniText().Section("ZBX").Key("GateInitTimeout", 60));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    EXPECT_EQ(manager->GetStartState(), KernelStartState::NotLoaded);
    m_clock.Advance(60000);
    EXPECT_EQ(Value("gw.status"), "0");
    m_clock.Advance(1);
    EXPECT_EQ(Value("gw.status"), "4");
}

// A time-out of 0 means no limit, not one that has already run out: even 10,000 seconds into the
// load the status is 0.
TEST_F(KernelMetricsTest, StatusWithoutAStartTimeOutStaysZeroWhileLoading)
{
    m_creator.kernelScript.blockLoad = true;
    auto manager = Make(IniText().Section("ZBX").Key("GateInitTimeout", 0));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    m_clock.Advance(10'000'000);
    EXPECT_EQ(Value("gw.status"), "0");
}

TEST_F(KernelMetricsTest, StatusAfterExhaustedAttemptsIsOne)
{
    m_creator.kernelScript.loads = {2};
    auto manager =
        Make(IniText().Section("General").Key("MaxKernelStartAttempts", 2).Key("KernelRestartTimeout", 0));
    ASSERT_TRUE(manager->Start());
    // The thread ends by itself after the second attempt. Waiting for that before reading the
    // state keeps the checks from racing with the attempts.
    ASSERT_TRUE(manager->WaitForThreadEnd(5000));
    EXPECT_EQ(manager->GetStartState(), KernelStartState::Exhausted);
    EXPECT_EQ(Value("gw.status"), "1");
}

// The sums are 3 + 2 = 5 for all pipes, 3 + 1 = 4 for data and 0 + 1 = 1 for transactions, where A
// keeps its initial count.
TEST_F(KernelMetricsTest, SumsAddTheExpectedCountsOfEveryPortal)
{
    auto manager = StartTwoPortals();
    const auto portals = m_creator.Portals();
    portals[0]->expected = 3;
    portals[0]->expectedData = 3;
    portals[1]->expected = 2;
    portals[1]->expectedData = 1;
    portals[1]->expectedTrans = 1;
    EXPECT_EQ(Value("gw.pipes.cnt.all"), "5");
    EXPECT_EQ(Value("gw.pipes.data.cnt.all"), "4");
    EXPECT_EQ(Value("gw.pipes.trans.cnt.all"), "1");
}

TEST_F(KernelMetricsTest, SumsWithoutPortalsAreZeroAndTextsNameTheProgram)
{
    // No pt_connect section, so there are no portals to add up and the sum has to be answered as 0
    // rather than fail.
    auto manager = Make(IniText().Section("Service").Key("name", "kestrin-test"));
    ASSERT_TRUE(manager->Start());
    ASSERT_TRUE(m_creator.journal.WaitFor("load"));
    EXPECT_EQ(Value("gw.pipes.cnt.all"), "0");
    EXPECT_EQ(Value("gw.svc.name"), "kestrin-test");
    EXPECT_EQ(Value("gw.config"), m_folder / "kestrin.ini");
    EXPECT_EQ(Value("gw.dir"), m_folder.Path());
    EXPECT_EQ(Value("gw.binary"), Library::FileUtils::GetModuleFileName());
    EXPECT_EQ(Value("gw.log"), g_Syslog.GetLogFileName());
}

// The manager is not started, so its keys are there from construction on. The first query proves
// that, and shows "Service" as the name when the ini gives none; the failure afterwards is then
// due to the destruction.
TEST_F(KernelMetricsTest, DestroyedManagerAnswersNoMore)
{
    {
        auto manager = Make(IniText());
        EXPECT_EQ(Value("gw.svc.name"), "Service");
    }
    std::string answer;
    EXPECT_FALSE(Zabbix::CZbxMetricProviderManager::Instance().GetValue("gw.svc.name", answer));
}

// The kernel manager's metrics asked from the agent's side while a portal manager is being made, loads
// its settings (at the start and on a re-creation) or applies a changed settings file: each query must
// answer while the step still runs, and the stop afterwards must not hang. The metrics are asked the way
// the agent asks them, under the registry's lock, which a portal manager that is made needs as well.
class KernelMetricsDuringPortalStepTest : public KernelMetricsTest,
                                          public ::testing::WithParamInterface<const char*>
{
};

TEST_P(KernelMetricsDuringPortalStepTest, StatusAndSumsAnswerWhileThePortalManagerIsInTheStep)
{
    // Only a guard against a query that never comes back.
    constexpr auto QueryGuard = std::chrono::seconds(60);
    const std::string step = GetParam();
    // The hook holds these by reference and may run until the manager is gone. They are declared
    // before the manager, so they outlive it even when an ASSERT leaves the test early.
    std::mutex lock;
    std::vector<bool> answered;
    std::vector<std::future<bool>> queries;
    m_creator.watchSettings = true;
    m_creator.portalHook = [&](const std::string& at)
    {
        if (at != step)
            return;
        // The query needs a thread of its own while the hook holds the step open. If the step kept
        // a lock that the query needs, the wait below would run out. A deferred task would not
        // start at all during wait_for.
        auto query = std::async(std::launch::async,
                                []
                                {
                                    std::string status;
                                    std::string sum;
                                    const auto& registry = Zabbix::CZbxMetricProviderManager::Instance();
                                    return registry.GetValue("gw.status", status) &&
                                           registry.GetValue("gw.pipes.cnt.all", sum);
                                });
        const bool inTime = query.wait_for(QueryGuard) == std::future_status::ready;
        // Taken after the wait, so it guards just the two vectors and no query is waited for under
        // it.
        const std::lock_guard<std::mutex> guard(lock);
        answered.push_back(inTime);
        // The future is kept because the destructor of one made by std::async blocks until its
        // task ends, which would hang the step on a stuck query.
        queries.push_back(std::move(query));
    };
    auto manager = StartTwoPortals();
    if (step == "reload")
    {
        IniText changed;
        changed.Section("pt_connect_A").Key("sender_sleep_tmo", 20).Section("pt_connect_B");
        changed.WriteTo(m_folder, "kestrin.ini");
        ASSERT_TRUE(m_creator.journal.WaitFor("portal B reload"));
    }
    else
    {
        // Ending A's thread has the portals made again, B included, so the second "portal B
        // started" marks the end of the re-creation.
        m_creator.Portals()[0]->EndThread();
        ASSERT_TRUE(m_creator.journal.WaitFor("portal B started", 2));
    }
    std::size_t beforeStop = 0;
    {
        const std::lock_guard<std::mutex> guard(lock);
        beforeStop = answered.size();
    }
    // Without this the test would pass with nothing checked if the hook had not met the step's
    // name.
    ASSERT_NE(beforeStop, 0u);
    // The lock must be free here: a hook that runs during the stop takes it too, and the stop
    // would wait for that hook.
    manager.reset();
    const std::lock_guard<std::mutex> guard(lock);
    for (std::size_t i = 0; i < answered.size(); ++i)
    {
        EXPECT_TRUE(answered[i]) << step << " #" << i;
        // Once the manager is going (a late reload, say) its keys are no longer answered.
        const bool value = queries[i].get();
        if (i < beforeStop)
        {
            EXPECT_TRUE(value) << step << " #" << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, KernelMetricsDuringPortalStepTest,
                         ::testing::Values("made", "settings", "reload"));

// Spins for at least 50 microseconds on the steady clock. A delayed thread can only make the
// difference larger, hence GE. The round trip through long long shows that the value has no
// fraction.
TEST(ElapsedTimeTest, CountsWholeMicrosecondsForward)
{
    const double first = TS::ElapsedMicroseconds();
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
    while (std::chrono::steady_clock::now() < until)
    {
    }
    const double second = TS::ElapsedMicroseconds();
    EXPECT_GE(second - first, 50.0);
    EXPECT_EQ(second, static_cast<double>(static_cast<long long>(second)));
}
} // namespace
