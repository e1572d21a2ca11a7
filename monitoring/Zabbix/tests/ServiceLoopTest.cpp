// The agent as the service routine drives it: Init, the running check, Restart after a failed start,
// and Shutdown, all on the program's own settings file.
#include "AgentHarness.h"

#include "Zabbix/ZabbixAgent.h"

#include <gtest/gtest.h>
#include <testsupport/TakenPort.h>
#include <testsupport/TestResults.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace
{
using testsupport::CountOf;
using testsupport::IniText;
using testsupport::TakenPort;

// The agent's settings: passive checks only, on the loopback address and the port.
IniText PassiveOnlyOn(uint16_t port)
{
    return IniText()
        .Section("ZBX")
        .Key("ServerAddresses", "127.0.0.1")
        .Key("ActiveEnabled", 0)
        .Key("PassiveEnabled", 1)
        .Key("BindAddress", "127.0.0.1")
        .Key("BindPort", port);
}

// The reason of a start that could not listen on the loopback port because another listener holds it.
std::string PortTakenReason(uint16_t port, const std::string& settingsPath)
{
    return "Unable to listen for passive checks on 127.0.0.1:" + std::to_string(port) +
           " ([ZBX] BindAddress, BindPort of " + settingsPath + "): Address already in use.";
}

TEST(ServiceLoop, FailedStartIsRetriedByRestartOnceTheSettingsAreMended)
{
    zbx_test::AgentFolder folder;
    const uint16_t port = zbx_test::FreePort();
    folder.WriteSettings(IniText().Section("ZBX").Key("ServerAddresses", ",,").Key("PassiveEnabled", 1));
    EXPECT_FALSE(Zabbix::Init());
    EXPECT_FALSE(Zabbix::IsRunning());
    std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[ERROR] Zabbix server addresses were not specified ([ZBX] ServerAddresses of " +
                               folder.SettingsPath() + ")."),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "[ZBX] Agent DISABLED"), 1);

    folder.WriteSettings(IniText()
                             .Section("ZBX")
                             .Key("ServerAddresses", "127.0.0.1")
                             .Key("ActiveEnabled", 0)
                             .Key("PassiveEnabled", 1)
                             .Key("BindAddress", "127.0.0.1")
                             .Key("BindPort", port));
    EXPECT_TRUE(Zabbix::Restart());
    const zbx_test::Client client(port);
    client.SendFrame("gw.foo");
    EXPECT_EQ(zbx_test::Payload(client.ReadAll(5000)), "ZBX_NOTSUPPORTED");
    log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[INFO] Zabbix agent restarted."), 1);
    EXPECT_EQ(CountOf(log, "[ZBX] Agent ENABLED"), 1);

    Zabbix::Shutdown();
    EXPECT_FALSE(Zabbix::IsRunning());
    EXPECT_FALSE(zbx_test::Client(port).Connected());
    EXPECT_GE(CountOf(folder.AgentLogText(), "[INFO] Shutting down Zabbix agent..."), 1);
}

TEST(ServiceLoop, APortThatIsTakenIsNamedWithTheSystemsReasonAndTheAgentSaysWhyItIsDisabled)
{
    zbx_test::AgentFolder folder;
    const TakenPort taken;
    const std::string path = folder.WriteSettings(PassiveOnlyOn(taken.Port()));
    EXPECT_FALSE(Zabbix::Init());
    const std::string reason = PortTakenReason(taken.Port(), path);
    const std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[ERROR] " + reason), 1) << log;
    EXPECT_EQ(CountOf(log, "[ZBX] Agent DISABLED (its start failed: " + reason + ")"), 1) << log;
    Zabbix::Shutdown();
}

TEST(ServiceLoop, APortThatStaysTakenIsLoggedOnceThenCountedOverTheRestarts)
{
    zbx_test::AgentFolder folder;
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    Zabbix::SetRestartClock([&now] { return now; });
    TakenPort taken;
    const std::string path = folder.WriteSettings(PassiveOnlyOn(taken.Port()));
    const std::string reason = PortTakenReason(taken.Port(), path);
    const std::string counted = "[INFO] Zabbix agent's passive checks listener: the same failure again, ";

    // The start and eleven restarts, each after the longest pause: the failure is logged at the first.
    EXPECT_FALSE(Zabbix::Init());
    for (int restart = 1; restart <= 11; ++restart)
    {
        now += std::chrono::seconds(61);
        EXPECT_FALSE(Zabbix::Restart()) << restart;
    }
    std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[ZBX] Agent DISABLED (its start failed: " + reason + ")"), 12) << log;
    EXPECT_EQ(CountOf(log, "[ERROR] " + reason), 1) << log;
    EXPECT_EQ(CountOf(log, counted + "10 times so far: " + reason), 1) << log;

    // Once the port is free the agent listens, and the count of the failure is written.
    taken.Release();
    now += std::chrono::seconds(61);
    EXPECT_TRUE(Zabbix::Restart());
    log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, counted + "11 times in all: " + reason), 1) << log;
    EXPECT_EQ(CountOf(log, "[ERROR] " + reason), 1) << log;
    Zabbix::Shutdown();
    Zabbix::SetRestartClock({});
}

TEST(ServiceLoop, AgentServesAgainOnTheSamePortRightAfterAStop)
{
    // Every answered check leaves the agent's side of the connection waiting out its close; a restart
    // binds the port all the same.
    zbx_test::AgentFolder folder;
    const uint16_t port = zbx_test::FreePort();
    const std::string path = folder.WriteSettings(IniText()
                                                      .Section("ZBX")
                                                      .Key("ServerAddresses", "127.0.0.1")
                                                      .Key("ActiveEnabled", 0)
                                                      .Key("PassiveEnabled", 1)
                                                      .Key("BindAddress", "127.0.0.1")
                                                      .Key("BindPort", port));
    Zabbix::CZabbixAgent agent;
    for (int run = 1; run <= 2; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(agent.Start(path, "kestrin"));
        ASSERT_TRUE(agent.IsRunning());
        const zbx_test::Client client(port);
        client.SendFrame("gw.foo");
        EXPECT_EQ(zbx_test::Payload(client.ReadAll(5000)), "ZBX_NOTSUPPORTED");
        agent.Stop();
    }
}

TEST(ServiceLoop, RestartsOfAFailingAgentWaitForAPauseThatGrows)
{
    zbx_test::AgentFolder folder;
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    Zabbix::SetRestartClock([&now] { return now; });
    folder.WriteSettings(IniText().Section("ZBX").Key("ServerAddresses", ",").Key("ActiveEnabled", 0));
    // Each restart that tries a start and fails says when the next one comes.
    const auto attempts = [&folder]
    { return CountOf(folder.AgentLogText(), "[INFO] Next restart of the Zabbix agent in "); };

    // Time of each call from the start, and whether it tries a start: at once, then after 2 s, 4 s, 8 s.
    struct Step
    {
        int second;
        bool tries;
    };
    const Step steps[] = {{0, true}, {1, false}, {2, true}, {5, false}, {6, true}, {13, false}, {14, true}};
    const auto start = now;
    int tried = attempts();
    for (const Step& step : steps)
    {
        now = start + std::chrono::seconds(step.second);
        EXPECT_FALSE(Zabbix::Restart()) << step.second;
        const int after = attempts();
        EXPECT_EQ(after - tried, step.tries ? 1 : 0) << "at " << step.second << " s";
        tried = after;
    }
    EXPECT_EQ(CountOf(folder.AgentLogText(), "[INFO] Next restart of the Zabbix agent in 16 s."), 1);
    // The settings fail every try the same way: their reason is written once, with its key and file.
    const std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[ERROR] Zabbix server addresses were not specified ([ZBX] ServerAddresses of " +
                               folder.SettingsPath() + ")."),
              1)
        << log;

    // Mended: the next due restart brings the agent up and the pause starts again from nothing.
    folder.WriteSettings(
        IniText().Section("ZBX").Key("ServerAddresses", "127.0.0.1").Key("ActiveEnabled", 0));
    now = start + std::chrono::seconds(30);
    EXPECT_TRUE(Zabbix::Restart());
    EXPECT_EQ(CountOf(folder.AgentLogText(), "[INFO] Zabbix agent restarted."), 1);
    EXPECT_TRUE(Zabbix::Restart()) << "a restart after a success is due at once";
    EXPECT_EQ(CountOf(folder.AgentLogText(), "[INFO] Zabbix agent restarted."), 2);
    Zabbix::Shutdown();
    Zabbix::SetRestartClock({});
}

TEST(ServiceLoop, BothKindsOffRunsWithoutThreads)
{
    zbx_test::AgentFolder folder;
    folder.WriteSettings(
        IniText().Section("ZBX").Key("ServerAddresses", "127.0.0.1").Key("ActiveEnabled", 0));
    EXPECT_TRUE(Zabbix::Init());
    EXPECT_TRUE(Zabbix::IsRunning());
    Zabbix::Shutdown();
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zbx_test::AgentEnvironment);
    return testsupport::RunAllTests();
}
