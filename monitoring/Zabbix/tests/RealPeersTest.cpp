// The agent against Debian's own Zabbix programs on loopback: zabbix_get asks every "gw." key of a
// running agent and gets what the providers give; a zabbix_proxy (SQLite, its own folder) answers the
// active checker's request and refuses the unknown host. Skipped, saying why, when a program is missing;
// under CI that fails.
#include "AgentHarness.h"
#include "PeerProcesses.h"
#include "TestProviders.h"

#include "Zabbix/ZabbixAgent.h"

#include "Vesk/MetricProviderManager.h"
#include "Vesk/MonitoringLogger.h"
#include "Vesk/SysAndZabbixLogger.h"

#include "foundation/Syslog/MessageCodes.h"
#include "testsupport/TextForm.h"

#include <gtest/gtest.h>
#include <testsupport/TestResults.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using testsupport::CountOf;
using testsupport::IniText;
using zbx_test::Child;
using zbx_test::FreeZabbixPort;
using zbx_test::Output;

// The first two paths are required and are checked by the test that needs them; the SQLite tool
// and the schema are optional, and without them the proxy's start is only slower.
const char* kZabbixGet = "/usr/bin/zabbix_get";
const char* kZabbixProxy = "/usr/sbin/zabbix_proxy";
const char* kSqlite = "/usr/bin/sqlite3";
const char* kProxySchema = "/usr/share/zabbix-proxy-sqlite3/schema.sql.gz";

// Each key is asked twice: through zabbix_get and the agent's socket, then straight from the
// provider registry in this process. Equal results show that the framing and the transport change
// nothing.
TEST(RealPeers, ZabbixGetReadsEveryGatewayKey)
{
    // Stands first in the test body because the macro returns from the enclosing function when it
    // skips or fails, before a folder, a port or an agent exists.
    ZBX_REQUIRE_PEER(zbx_test::MissingProgram({kZabbixGet}, "zabbix-agent"));
    zbx_test::AgentFolder folder;
    const uint16_t port = zbx_test::FreePort();
    // The providers are declared before the agent, so they are destroyed after it and the agent
    // never outlives the values it serves.
    const zbx_test::KernelProvider kernel{zbx_test::KernelValues{}};
    const zbx_test::PortalProvider first{{"P1", 2, 30, "srv1:7001", "a:1", {"T1"}, {"B", "C"}}};
    const zbx_test::PortalProvider second{{"P2", 5, 12, "srv2:7002", "b:2", {"T2"}, {"C", "A"}}};
    Zabbix::CZabbixAgent agent;
    ASSERT_TRUE(agent.Start(folder.WriteSettings(IniText()
                                                     .Section("ZBX")
                                                     .Key("ActiveEnabled", 0)
                                                     .Key("PassiveEnabled", 1)
                                                     .Key("ServerAddresses", "127.0.0.1")
                                                     .Key("BindAddress", "127.0.0.1")
                                                     .Key("BindPort", port)),
                            "kestrin"));
    // The single quotes keep the shell from reading the brackets of a key such as gw.pipes.cnt[P2]
    // as a file pattern; a key must therefore hold no single quote itself. Only standard output is
    // returned, less its last newline, so a failed call shows up as a text that does not match.
    auto get = [port](const std::string& key)
    {
        return Output(std::string(kZabbixGet) + " -s 127.0.0.1 -t 5 -p " + std::to_string(port) + " -k '" +
                      key + "'");
    };

    // A message reported through a monitoring logger is kept for gw.messages.
    const Zabbix::CSysAndZabbixLogger<19> logger;
    get("gw.messages"); // empties what was kept before
    // Must come after the emptying read above and before the loop, which expects exactly this one
    // message at id 19.
    logger.Log(AppendSyslogParam(NewSyslogError(Syslog::Error::ErrorFreeText, g_Syslog), "portal P2 lost"));

    // Ids 0 to 19 are asked by their registered names; 20 to 33 are asked by number, so id 20
    // becomes gw.source.20.
    for (uint32_t id = 0; id < 34; ++id)
    {
        const std::string key = Zabbix::GetMetricName(id).empty() ? "" : Zabbix::GetMetricName(id);
        const std::string name = id < 20 ? key : std::string();
        const std::string asked = id < 20 ? key : std::string("gw.source.") + std::to_string(id);
        const std::string got = get(asked);
        if (id == 19)
        {
            // The time of the message is not known beforehand, so only its form is checked:
            // "12:34:56 [ERROR] portal P2 lost" passes. The size test comes first because
            // substr(8) throws on a shorter string. The registry is not asked here, since the
            // agent's read has already taken the message.
            EXPECT_TRUE(got.size() > 8 && testsupport::IsOfForm(got.substr(0, 8), "##:##:##") &&
                        got.substr(8) == " [ERROR] portal P2 lost")
                << got;
            continue;
        }
        std::string expected;
        // A key the registry refuses must reach zabbix_get as ZBX_NOTSUPPORTED.
        if (!Zabbix::CZbxMetricProviderManager::Instance().GetValue(asked, expected))
            expected = "ZBX_NOTSUPPORTED";
        EXPECT_EQ(got, expected) << asked;
    }
    // The named form and the keys without a provider.
    EXPECT_EQ(get("gw.pipes.cnt[P2]"), "5");
    // The sum over both portals, 2 + 5.
    EXPECT_EQ(get("gw.pipes.cnt"), "7");
    // The lists B,C and C,A merged: sorted, with the shared C given once.
    EXPECT_EQ(get("gw.classes.data"), "A,B,C");
    EXPECT_EQ(get("gw.status"), "0");
    EXPECT_EQ(get("gw.source.status"), "ZBX_NOTSUPPORTED");
}

TEST(RealPeers, ZabbixProxyAnswersTheActiveChecksRequest)
{
    ZBX_REQUIRE_PEER(zbx_test::MissingProgram({kZabbixProxy}, "zabbix-proxy-sqlite3"));
    zbx_test::AgentFolder folder;
    // Holds the proxy's database, settings, log and sockets; declared before the proxy, so it goes
    // only after the child process has been stopped.
    const testsupport::TempDir proxyDir("zabbix-proxy");
    const uint16_t proxyPort = FreeZabbixPort();
    // The proxy makes its database itself when it is missing, but much faster from the schema at once.
    if (std::filesystem::exists(kSqlite) && std::filesystem::exists(kProxySchema))
        Output("zcat " + std::string(kProxySchema) + " | " + kSqlite +
               " -cmd 'PRAGMA synchronous=OFF' -cmd 'PRAGMA journal_mode=MEMORY' " + (proxyDir / "proxy.db") +
               " > /dev/null");
    // In mode 0 the proxy fetches its hosts from the server, and port 1 is not expected to have
    // one. Its database therefore stays without hosts, which is why the agent's host name is
    // refused.
    const std::string config =
        proxyDir.Write("proxy.conf", IniText()
                                         .Line("ProxyMode=0")
                                         .Line("Server=127.0.0.1:1")
                                         .Line("Hostname=kestrin-test-proxy")
                                         .Line("ListenIP=127.0.0.1")
                                         .Line("ListenPort=" + std::to_string(proxyPort))
                                         .Line("DBName=" + (proxyDir / "proxy.db"))
                                         .Line("LogType=file")
                                         .Line("LogFile=" + (proxyDir / "proxy.log"))
                                         .Line("PidFile=" + (proxyDir / "proxy.pid"))
                                         .Line("SocketDir=" + proxyDir.Path())
                                         .Line("AllowRoot=1")
                                         .Text());
    // Ready once its trapper accepts connections (the proxy offers no other signal).
    const std::unique_ptr<Child> proxy = zbx_test::StartedWhenReady(
        std::make_unique<Child>(std::vector<std::string>{kZabbixProxy, "-f", "-c", config}),
        [proxyPort] { return zbx_test::Client(proxyPort).Connected(); }, std::chrono::seconds(15));
    ASSERT_TRUE(proxy) << proxyDir.Read("proxy.log");

    Zabbix::CZabbixAgent agent;
    // ActiveEnabled is left out: active checks run by default. The host name set here comes back
    // in the proxy's refusal.
    ASSERT_TRUE(agent.Start(folder.WriteSettings(IniText()
                                                     .Section("ZBX")
                                                     .Key("ServerAddresses", "127.0.0.1")
                                                     .Key("ServerPort", proxyPort)
                                                     .Key("Hostname", "kestrin-unknown-host")),
                            "kestrin"));
    const std::string refusal = "[ERROR][ZBX] Server returned error 'failed' for active checks request.";
    std::string log;
    // Waits at most 200 times 50 ms, ten seconds, and ends at the first refusal seen.
    for (int i = 0; i < 200 && CountOf(log, refusal) == 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the agent's log offers no event
        log = folder.AgentLogText();
    }
    EXPECT_EQ(CountOf(log, refusal), 1) << log;
    // Looks in the same copy of the log as the line above, so the proxy's reply has to be logged
    // no later than the refusal itself.
    EXPECT_EQ(CountOf(log, "\"info\":\"host [kestrin-unknown-host] not found\""), 1) << log;
    EXPECT_TRUE(agent.IsRunning()); // the refusal waits for the next period, it ends nothing
}
} // namespace

// The environment has to be registered before the tests run; GoogleTest takes ownership of it and
// deletes it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zbx_test::AgentEnvironment);
    return testsupport::RunAllTests();
}
