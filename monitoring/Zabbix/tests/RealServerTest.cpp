// The agent against Debian's Zabbix server 6.0 on loopback, one server for the whole program: a host with
// the agent's Hostname, active items the agent fetches and reports and passive items the server polls;
// every value must arrive in the server's history as the server stores it (UTF-8), a key with a
// Cyrillic parameter included. A host the server does not know is refused.
#include "AgentHarness.h"
#include "PeerProcesses.h"
#include "TestProviders.h"
#include "ZabbixServerPeer.h"

#include "Zabbix/ZabbixAgent.h"

#include <gtest/gtest.h>
#include <testsupport/TestResults.h>

#include <map>
#include <sstream>

namespace
{
using testsupport::CountOf;
using testsupport::IniText;

const std::string kGateUtf8 = "\xD1\x88\xD0\xBB\xD1\x8E\xD0\xB7"; // "шлюз", as the server holds it
const std::string kGate1251 = "\xF8\xEB\xFE\xE7";                 // the same word inside the program

struct Item
{
    int id;
    bool active; // "Zabbix agent (active)", else "Zabbix agent" polled by the server
    std::string key;
    bool text; // kept in history_str, else in history_uint
    std::string expected;
};

const std::vector<Item>& Items()
{
    static const std::vector<Item> items = {
        {1, true, "gw.status", false, "3"},
        {2, true, "gw.pipes.cnt[P1]", false, "2"},
        {3, true, "gw.pipes.cnt[" + kGateUtf8 + "]", false, "5"},
        {4, true, "gw.dir", true, "/opt/" + kGateUtf8},
        {5, false, "gw.svc.name", true, kGateUtf8},
        {6, false, "gw.pipes.data.cnt[" + kGateUtf8 + "]", false, "5"},
        {7, false, "gw.pipes.cnt.all", false, "7"},
    };
    return items;
}

// The host, disabled until the agent runs, its agent interface and its items.
std::string Configuration(const std::string& host, uint16_t agentPort)
{
    std::ostringstream sql;
    sql << "INSERT INTO hosts (hostid,host,name,status) VALUES (10001,'" << host << "','" << host << "',1);"
        << "INSERT INTO hosts_groups (hostgroupid,hostid,groupid) VALUES (1,10001,1);"
        << "INSERT INTO interface (interfaceid,hostid,main,type,useip,ip,dns,port) VALUES "
        << "(1,10001,1,1,1,'127.0.0.1',''," << agentPort << ");";
    for (const Item& item : Items())
        sql << "INSERT INTO items (itemid,type,hostid,name,key_,delay,value_type,interfaceid) VALUES ("
            << item.id << "," << (item.active ? 7 : 0) << ",10001,'item " << item.id << "','" << item.key
            << "','1s'," << (item.text ? 1 : 3) << "," << (item.active ? "NULL" : "1") << ");";
    sql << "INSERT INTO item_rtdata (itemid) SELECT itemid FROM items;";
    return sql.str();
}

std::string Tail(const std::string& text)
{
    const std::size_t keep = 16 * 1024;
    return text.size() <= keep ? text : text.substr(text.size() - keep);
}

// The newest stored value of every item that has one.
std::map<int, std::string> History(zbx_test::ZabbixServerPeer& server)
{
    const std::string rows = server.Query("SELECT DISTINCT ON (itemid) itemid, value FROM (SELECT itemid, "
                                          "clock, ns, value::text FROM history_uint "
                                          "UNION ALL SELECT itemid, clock, ns, value FROM history_str) AS h "
                                          "ORDER BY itemid, clock DESC, ns DESC");
    std::map<int, std::string> values;
    std::istringstream lines(rows);
    for (std::string line; std::getline(lines, line);)
    {
        const std::size_t bar = line.find('|');
        if (bar != std::string::npos)
            values[std::atoi(line.substr(0, bar).c_str())] = line.substr(bar + 1);
    }
    return values;
}

TEST(RealZabbixServer, StoresWhatTheAgentReportsAndWhatItPollsAndRefusesAnUnknownHost)
{
    ZBX_REQUIRE_PEER(zbx_test::ZabbixServerPeer::Missing());
    zbx_test::ZabbixServerPeer server;
    const std::string failed = server.Start();
    ASSERT_EQ(failed, "");
    const uint16_t agentPort = zbx_test::FreePort();
    ASSERT_TRUE(server.Exec(Configuration("kestrin-real", agentPort)));

    zbx_test::KernelValues values;
    values.status = 3;
    values.svcName = kGate1251;
    values.dir = "/opt/" + kGateUtf8; // a path of the system: UTF-8 already
    values.pipesAll = 7;
    const zbx_test::KernelProvider kernel(values);
    const zbx_test::PortalProvider first{{"P1", 2, 0, "srv1:7001", "", {}, {}}};
    const zbx_test::PortalProvider gate{{kGate1251, 5, 0, "srv2:7002", "", {}, {}}};
    {
        zbx_test::AgentFolder folder;
        Zabbix::CZabbixAgent agent;
        ASSERT_TRUE(agent.Start(folder.WriteSettings(IniText()
                                                         .Section("ZBX")
                                                         .Key("ActiveEnabled", 1)
                                                         .Key("PassiveEnabled", 1)
                                                         .Key("ServerAddresses", "127.0.0.1")
                                                         .Key("ServerPort", server.Port())
                                                         .Key("BindAddress", "127.0.0.1")
                                                         .Key("BindPort", agentPort)
                                                         .Key("Hostname", "kestrin-real")
                                                         .Key("PeriodicDiagnosticsReceiveRetry", 1)),
                                "kestrin"));
        ASSERT_TRUE(server.Exec("UPDATE hosts SET status=0 WHERE hostid=10001"));

        std::map<int, std::string> stored;
        const bool complete = zbx_test::ZabbixServerPeer::WaitFor(
            [&]
            {
                stored = History(server);
                return stored.size() == Items().size();
            });
        for (const Item& item : Items())
            EXPECT_EQ(stored[item.id], item.expected)
                << item.key << (item.active ? " (active)" : " (passive)");
        if (!complete)
            ADD_FAILURE() << "agent log, its end:\n"
                          << Tail(folder.AgentLogText()) << "\nserver log, its end:\n"
                          << Tail(server.ServerLog());
        EXPECT_TRUE(agent.IsRunning());
    }

    // A host the server does not know: the refusal waits for the next period, it ends nothing.
    zbx_test::AgentFolder folder;
    Zabbix::CZabbixAgent agent;
    ASSERT_TRUE(agent.Start(folder.WriteSettings(IniText()
                                                     .Section("ZBX")
                                                     .Key("ServerAddresses", "127.0.0.1")
                                                     .Key("ServerPort", server.Port())
                                                     .Key("Hostname", "kestrin-unknown-host")),
                            "kestrin"));
    const std::string refusal = "[ERROR][ZBX] Server returned error 'failed' for active checks request.";
    std::string log;
    EXPECT_TRUE(zbx_test::ZabbixServerPeer::WaitFor(
        [&]
        {
            log = folder.AgentLogText();
            return CountOf(log, refusal) > 0;
        }))
        << log;
    EXPECT_EQ(CountOf(log, "\"info\":\"host [kestrin-unknown-host] not found\""), 1) << log;
    EXPECT_TRUE(agent.IsRunning());
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zbx_test::AgentEnvironment);
    return testsupport::RunAllTests();
}
