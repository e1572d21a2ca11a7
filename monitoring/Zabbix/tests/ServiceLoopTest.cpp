// The agent as the service routine drives it: Init, the running check, Restart after a failed start,
// and Shutdown, all on the program's own settings file.
#include "AgentHarness.h"

#include "Zabbix/ZabbixAgent.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::CountOf;
using testsupport::IniText;

TEST(ServiceLoop, FailedStartIsRetriedByRestartOnceTheSettingsAreMended)
{
    zbx_test::AgentFolder folder;
    const uint16_t port = zbx_test::FreePort();
    folder.WriteSettings(IniText().Section("ZBX").Key("ServerAddresses", ",,").Key("PassiveEnabled", 1));
    EXPECT_FALSE(Zabbix::Init());
    EXPECT_FALSE(Zabbix::IsRunning());
    std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[ERROR] Zabbix server addresses were not specified."), 1);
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
    return RUN_ALL_TESTS();
}
