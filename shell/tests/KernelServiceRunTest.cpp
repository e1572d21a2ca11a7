// The kernel service of the real program: the debug run stopped by SIGINT, and a user command.

#include "ProgramRunner.h"

#include "testsupport/TakenPort.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace shell_test
{

// The gateway on the demo fixture, loaded, with no server to connect to: it keeps trying until stopped.
void WriteLoadedGateway(const ProgramFolder& folder)
{
    WriteGatewayFixture(folder, FreePort());
}

TEST(KernelServiceRun, DebugRunStopsOnceOnSigintAndExitsWithZero)
{
    const ProgramFolder folder;
    WriteLoadedGateway(folder);
    const std::string log = folder / "gateway.log";
    Child child(folder, {"debug"});
    ASSERT_TRUE(WaitForText(log, "Debugging service 'Vesk Kestrin Demo'.")) << testsupport::ReadFile(log);
    ASSERT_TRUE(WaitForText(log, "[INFO] TS started succesfully.")) << testsupport::ReadFile(log);
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "Stopping service 'Vesk Kestrin Demo'."), 1) << text;
    EXPECT_EQ(CountOf(text, "Current TARVEX version is 13.0.0."), 1);
    EXPECT_EQ(CountOf(text, "Removing TS Manager."), 1);
    EXPECT_LT(text.find("Debugging service"), text.find("Stopping service"));
}

TEST(KernelServiceRun, SecondStopSignalFindsTheShutdownDone)
{
    const ProgramFolder folder;
    WriteLoadedGateway(folder);
    const std::string log = folder / "gateway.log";
    Child child(folder, {"debug"});
    ASSERT_TRUE(WaitForText(log, "[INFO] TS started succesfully.")) << testsupport::ReadFile(log);
    child.Signal(SIGINT);
    child.Signal(SIGTERM);
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(log);
    // The second request may come after the run has ended; the kernel manager goes once either way.
    EXPECT_GE(CountOf(text, "Stopping service 'Vesk Kestrin Demo'."), 1) << text;
    EXPECT_EQ(CountOf(text, "Removing TS Manager."), 1) << text;
}

TEST(KernelServiceRun, AKernelThatGivesUpEndsTheDebugRunAsAFailure)
{
    // Without its securities file (and without an exchange price-range file) the load gives up at once.
    const ProgramFolder folder;
    WriteSettings(folder);
    const Outcome outcome = RunProgram(folder, {"debug"});
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 1);
    const std::string text = testsupport::ReadFile(folder / "gateway.log");
    EXPECT_NE(text.find("TS Manager thread has been stopped by cause: 'Kernel is not started'."),
              std::string::npos)
        << text;
    EXPECT_EQ(CountOf(text, "Removing TS Manager."), 1);
}

TEST(KernelServiceRun, AFailedAgentStartIsReportedAndTheWatchRestartsTheAgentOnceItCan)
{
    const ProgramFolder folder;
    const uint16_t port = FreePort();
    const std::string agentLog = folder / "zabbix.log";
    // No server address: the agent's settings fail their check.
    WriteGatewayFixture(
        folder, FreePort(),
        "[ZBX]\nEnabled=1\nActiveEnabled=0\nPassiveEnabled=1\nBindAddress=127.0.0.1\nBindPort=" +
            std::to_string(port) + "\nServerAddresses=\nLogFileName=" + agentLog + "\n");
    const std::string log = folder / "gateway.log";
    Child child(folder, {"debug"});
    // The reason, naming the key and the file, is in the gateway's log as well as in the agent's.
    const std::string reason = "Zabbix server addresses were not specified ([ZBX] ServerAddresses of " +
                               (folder / "kestrin.ini") + ").";
    ASSERT_TRUE(WaitForText(log, "[ERROR] Zabbix init failed: " + reason)) << testsupport::ReadFile(log);
    EXPECT_TRUE(WaitForText(agentLog, "[ERROR] " + reason));

    // Mended while the gateway runs (replaced in one step, so that no start reads half a file): the
    // watch's next restart brings the agent up.
    const std::string settings = testsupport::ReadFile(folder / "kestrin.ini");
    folder.Dir().Write("kestrin.ini.new",
                       Replaced(settings, "ServerAddresses=\n", "ServerAddresses=127.0.0.1\n"));
    std::filesystem::rename(folder / "kestrin.ini.new", folder / "kestrin.ini");
    ASSERT_TRUE(WaitForText(agentLog, "[INFO] Zabbix agent restarted.", 1, 90s))
        << testsupport::ReadFile(agentLog);

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = std::string("ZBXD\x01\x07\0\0\0\0\0\0\0", 13) + "gw.foo1";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string answer;
    char chunk[256];
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, 20000) == 1)
    {
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        answer.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    EXPECT_EQ(answer, std::string("ZBXD\x01\x10\0\0\0\0\0\0\0", 13) + "ZBX_NOTSUPPORTED");

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(CountOf(testsupport::ReadFile(log), "[ERROR] Zabbix init failed"), 1);
}

TEST(KernelServiceRun, APortThatStaysTakenIsLoggedOnceOverTheAgentsRestartsThenCounted)
{
    const ProgramFolder folder;
    testsupport::TakenPort taken;
    const std::string port = std::to_string(taken.Port());
    const std::string agentLog = folder / "zabbix.log";
    WriteGatewayFixture(folder, FreePort(),
                        "[ZBX]\nEnabled=1\nActiveEnabled=0\nPassiveEnabled=1\nServerAddresses=127.0.0.1\n"
                        "BindAddress=127.0.0.1\nBindPort=" +
                            port + "\nLogFileName=" + agentLog + "\n");
    const std::string reason = "Unable to listen for passive checks on 127.0.0.1:" + port;
    Child child(folder, {"debug"});
    // The start and the watch's first two restarts (after which it waits 4 s) all fail the same way.
    ASSERT_TRUE(WaitForText(agentLog, "[INFO] Next restart of the Zabbix agent in 4 s.", 1, 90s))
        << testsupport::ReadFile(agentLog);
    std::string text = testsupport::ReadFile(agentLog);
    EXPECT_GE(CountOf(text, "[ZBX] Agent DISABLED (its start failed: " + reason), 3) << text;
    EXPECT_EQ(CountOf(text, "[ERROR] " + reason), 1) << text;

    // Freed: the next restart listens, and the count of the failure's repeats is written.
    taken.Release();
    ASSERT_TRUE(WaitForText(agentLog, "[INFO] Zabbix agent restarted.", 1, 90s))
        << testsupport::ReadFile(agentLog);
    text = testsupport::ReadFile(agentLog);
    EXPECT_EQ(CountOf(text, "[INFO] Zabbix agent's passive checks listener: the same failure again, "), 1)
        << text;
    EXPECT_EQ(CountOf(text, " times in all: " + reason), 1) << text;
    EXPECT_EQ(CountOf(text, "[ERROR] " + reason), 1) << text;

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST(KernelServiceRun, UserCommandRunsWithoutAgentOrRunningState)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    const Outcome outcome = RunProgram(folder, {"parse"});
    ASSERT_TRUE(outcome.ended);
    const std::string text = testsupport::ReadFile(folder / "gateway.log");
    EXPECT_NE(text.find("for starting by user command"), std::string::npos) << text;
    EXPECT_EQ(text.find("[ZBX] Agent"), std::string::npos) << text;
    EXPECT_EQ(outcome.exitCode, 0) << text;
}
} // namespace shell_test
