// The active checker against a scripted Zabbix server on loopback: the request as sent, the reports of
// due items, refusals and bad replies that leave the checker running, and a stop that returns promptly
// while it connects to a server that never answers.
#include "AgentHarness.h"
#include "TestProviders.h"

#include "Zabbix/ZabbixAgent.h"

#include <gtest/gtest.h>
#include <testsupport/TestResults.h>

#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
using testsupport::CountOf;
using testsupport::IniText;
using Reply = zbx_test::ScriptedServer::Reply;

IniText ActiveSettings(uint16_t serverPort, const std::string& servers = "127.0.0.1",
                       const std::string& host = "kestrin")
{
    return IniText()
        .Section("ZBX")
        .Key("ActiveEnabled", 1)
        .Key("ServerAddresses", servers)
        .Key("ServerPort", serverPort)
        .Key("Hostname", host)
        .Key("ConnectionTmo", 2);
}

class ActiveAgent : public ::testing::Test
{
protected:
    void StartAgent(IniText settings)
    {
        ASSERT_TRUE(agent.Start(folder.WriteSettings(std::move(settings)), "prog"));
        ASSERT_TRUE(agent.IsRunning());
    }
    // Waits until the agent's log holds the text (at most 10 s).
    bool WaitForLog(const std::string& text)
    {
        for (int i = 0; i < 200; ++i)
        {
            if (CountOf(folder.AgentLogText(), text) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the log offers no event to wait on
        }
        return false;
    }

    zbx_test::AgentFolder folder;
    Zabbix::CZabbixAgent agent;
    zbx_test::KernelProvider kernel{zbx_test::KernelValues{}};
};

const std::string kList =
    R"({"response":"success","data":[{"key":"gw.svc.name","delay":1},{"key":"gw.nothing","delay":1}]})";

TEST_F(ActiveAgent, RequestsTheListThenReportsDueItemsInOneReport)
{
    zbx_test::ScriptedServer server({{kList}, {kList}, {R"({"response":"success","info":"processed: 2"})"}});
    StartAgent(ActiveSettings(server.Port(), "127.0.0.1,10.9.9.9"));
    const std::vector<std::string> requests = server.WaitRequests(3, 10000);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "{\n\"request\":\"active checks\",\n\"host\":\"kestrin\"\n}");
    EXPECT_EQ(requests[1], requests[0]); // the first pass asks again at once
    const std::string& report = requests[2];
    EXPECT_EQ(report.rfind("{\n\"request\":\"agent data\",\n\"data\":[\n", 0), 0u) << report;
    EXPECT_NE(report.find("\"key\":\"gw.svc.name\",\n\"value\":\"KestrinSvc\""), std::string::npos) << report;
    EXPECT_NE(report.find("\"key\":\"gw.nothing\",\n\"value\":\"ZBX_NOTSUPPORTED\""), std::string::npos)
        << report;
    ASSERT_TRUE(WaitForLog("[ZBX] Server responded to the metrics sent by the gateway:"));
    const std::string log = folder.AgentLogText();
    EXPECT_EQ(
        CountOf(log, "[ZBX] Active checker received list of 2 active checks. Starting periodic reporting."),
        2);
    EXPECT_EQ(CountOf(log, "[ZBX] 1. gw.svc.name (delay 1 secs)"), 2);
    EXPECT_EQ(CountOf(log, "[ZBX] 1. Key: gw.svc.name. Value: KestrinSvc"), 1);
    EXPECT_EQ(CountOf(log, "Thread Zabbix active checker has been started."), 1);
}

// The host name, the server's keys and the system's paths are UTF-8 and are reported byte for byte;
// only the program's own texts are converted from Windows-1251.
TEST_F(ActiveAgent, ReportsKeysAndHostAsTheServerKnowsThem)
{
    const std::string gateUtf8 = "\xD1\x88\xD0\xBB\xD1\x8E\xD0\xB7"; // "шлюз"
    zbx_test::KernelValues values;
    values.dir = "/opt/" + gateUtf8;
    values.svcName = "\xF8\xEB\xFE\xE7"; // "шлюз" in Windows-1251
    const zbx_test::KernelProvider cyrillic(values);
    kernel.Detach();
    const zbx_test::PortalProvider gate{{"\xF8\xEB\xFE\xE7", 4, 0, "srv3:7003", "", {}, {}}};
    const std::string key = "gw.pipes.cnt[" + gateUtf8 + "]";
    const std::string list = R"({"response":"success","data":[{"key":")" + key +
                             R"(","delay":1},{"key":"gw.dir","delay":1},{"key":"gw.svc.name","delay":1}]})";
    zbx_test::ScriptedServer server({{list}, {list}, {R"({"response":"success","info":"processed: 3"})"}});
    StartAgent(ActiveSettings(server.Port(), "127.0.0.1", gateUtf8 + "-1"));
    const std::vector<std::string> requests = server.WaitRequests(3, 10000);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "{\n\"request\":\"active checks\",\n\"host\":\"" + gateUtf8 + "-1\"\n}");
    const std::string& report = requests[2];
    EXPECT_EQ(CountOf(report, "\"host\":\"" + gateUtf8 + "-1\""), 3) << report;
    EXPECT_EQ(CountOf(report, "\"key\":\"" + key + "\",\n\"value\":\"4\""), 1) << report;
    EXPECT_EQ(CountOf(report, "\"key\":\"gw.dir\",\n\"value\":\"/opt/" + gateUtf8 + "\""), 1) << report;
    EXPECT_EQ(CountOf(report, "\"key\":\"gw.svc.name\",\n\"value\":\"" + gateUtf8 + "\""), 1) << report;
}

// The server's text reaches the agent's log escaped: a key, a reply or a refusal holding CR LF stays on its
// one line and adds none of its own.
TEST_F(ActiveAgent, TheServersTextIsLoggedEscapedOnItsOneLine)
{
    const std::string list = "{\"response\":\"success\",\r\n\"data\":[{\"key\":\"gw.x\\r\\n[FORGED] key\","
                             "\"delay\":1}]}";
    zbx_test::ScriptedServer server(
        {{list}, {list}, {"{\"response\":\"success\",\r\n\"info\":\"processed: 1\"}\r\n[FORGED] answer"}});
    StartAgent(ActiveSettings(server.Port()));
    ASSERT_EQ(server.WaitRequests(3, 10000).size(), 3u);
    ASSERT_TRUE(WaitForLog("[ZBX] Server responded to the metrics sent by the gateway:"));
    agent.Stop();
    zbx_test::ScriptedServer refusing({{"{\"response\":\"failed\\r\\n[FORGED] refusal\"}"}});
    StartAgent(ActiveSettings(refusing.Port()));
    ASSERT_TRUE(WaitForLog("for active checks request."));
    agent.Stop();

    const std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "\n[FORGED]"), 0) << log;
    EXPECT_EQ(CountOf(log, "[ZBX] 1. gw.x\\r\\n[FORGED] key (delay 1 secs)"), 2) << log;
    EXPECT_EQ(CountOf(log, "[ZBX] 1. Key: gw.x\\r\\n[FORGED] key. Value: ZBX_NOTSUPPORTED"), 1) << log;
    EXPECT_EQ(CountOf(log, "\"processed: 1\"}\\r\\n[FORGED] answer"), 1) << log;
    EXPECT_EQ(CountOf(log, "Server returned error 'failed\\r\\n[FORGED] refusal' for active checks request."),
              1)
        << log;
}

TEST_F(ActiveAgent, RefusalsAndBadRepliesLeaveTheCheckerWaitingForTheNextPeriod)
{
    struct Case
    {
        Reply reply;
        std::string logged;
    };
    const Case cases[] = {
        {{R"({"response":"failed","info":"host [kestrin] not found"})"},
         "[ERROR][ZBX] Server returned error 'failed' for active checks request."},
        {{R"({"response":12,"data":[]})"},
         "[ERROR] Unexpected server json text structure ('response' element is not a text)."},
        {{"[1,2,3]"}, "[ERROR] Unexpected server json text structure ('response' element missing)."},
        {{"{not json"}, "[ERROR] Unable to parse json text returned by server."},
        {{"", false, true}, "[ZBX] Active checker is unable to receive active checks."},
    };
    for (const Case& c : cases)
    {
        zbx_test::ScriptedServer server({c.reply});
        StartAgent(ActiveSettings(server.Port()));
        ASSERT_EQ(server.WaitRequests(1, 10000).size(), 1u);
        EXPECT_TRUE(WaitForLog(c.logged)) << c.logged;
        // The checker waits the refresh period (120 s) before it asks again; it does not end.
        EXPECT_TRUE(agent.IsRunning()) << c.logged;
        const auto started = std::chrono::steady_clock::now();
        agent.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
}

TEST_F(ActiveAgent, UnreachableServerIsLoggedWithItsAddress)
{
    const uint16_t closed = zbx_test::FreePort();
    StartAgent(ActiveSettings(closed));
    EXPECT_TRUE(WaitForLog("[ERROR][ZBX] Unable to connect to 127.0.0.1:" + std::to_string(closed) + "."));
    EXPECT_TRUE(agent.IsRunning());
}

TEST_F(ActiveAgent, StopReturnsPromptlyWhileConnectingToAServerThatNeverAnswers)
{
    // A listener whose backlog is full drops further connection requests: the connect hangs.
    const int hole = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(hole, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ::getsockname(hole, reinterpret_cast<sockaddr*>(&at), &length);
    ASSERT_EQ(::listen(hole, 0), 0);
    std::vector<int> fillers; // non-blocking: the ones beyond the backlog stay half-way
    for (int i = 0; i < 3; ++i)
    {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<const sockaddr*>(&at), sizeof at);
    }

    StartAgent(ActiveSettings(ntohs(at.sin_port)).Key("ConnectionTmo", 60));
    ASSERT_TRUE(WaitForLog("to request active checks..."));
    const auto started = std::chrono::steady_clock::now();
    agent.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(agent.IsRunning());
    // It was still connecting: nothing was sent, and the stop is no connection failure.
    const std::string log = folder.AgentLogText();
    EXPECT_EQ(CountOf(log, "[ZBX] Active checker is sending request"), 0);
    EXPECT_EQ(CountOf(log, "Unable to connect"), 0);
    for (const int fd : fillers)
        ::close(fd);
    ::close(hole);
}
} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zbx_test::AgentEnvironment);
    return testsupport::RunAllTests();
}
