// The service run of the real program under a stand-in for systemd: its states in its runtime folder and
// on the notification socket, the stop and shutdown signals, a failed start, and the run under an account.

#include "ProgramRunner.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace shell_test
{
namespace
{
// A datagram socket standing in for systemd's notification socket. It has an abstract name (systemd's
// "@" form): a path in the test's folder may pass the 107 bytes a socket's path can hold when the build
// tree lies deep, and a path cut short there names another socket than the program is told. Any account
// may send to it.
class NotifySocket
{
public:
    NotifySocket()
    {
        static std::atomic<int> made{0};
        const std::string name =
            "kestrin-test-notify-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        m_path = "@" + name;
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size), 0) << std::strerror(errno);
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message, empty when none arrives within the limit.
    std::string Next(std::chrono::milliseconds limit = testsupport::EventBound)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
            return {};
        char buffer[4096] = {}; // a state line names folders, which may lie deep
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer - 1, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};
} // namespace

// The environment of a service run: the test's unit and runtime folders and its notification socket.
std::map<std::string, std::string> ServiceEnvironment(const ProgramFolder& folder, const NotifySocket& notify)
{
    return {{"KESTRIN_UNIT_DIR", folder / "units"},
            {"KESTRIN_RUNTIME_DIR", folder / "run"},
            {"NOTIFY_SOCKET", notify.Path()},
            {"KESTRIN_EVENT_LOG_FILE", folder / "events.txt"}};
}

TEST(ServiceRun, StopAndShutdownSignalsEndTheRunCleanly)
{
    // SIGTERM is the stop control; SIGPWR, and a signal after the first, the shutdown control.
    const std::vector<std::vector<int>> cases{{SIGTERM}, {SIGPWR}, {SIGTERM, SIGTERM}};
    for (const std::vector<int>& signals : cases)
    {
        SCOPED_TRACE("first signal " + std::to_string(signals.front()) + ", " +
                     std::to_string(signals.size()) + " signal(s)");
        const ProgramFolder folder;
        WriteGatewayFixture(folder, FreePort()); // loaded, with no server to connect to
        NotifySocket notify;
        const auto environment = ServiceEnvironment(folder, notify);
        ASSERT_EQ(RunProgram(folder, {"install"}, environment).exitCode, 0);
        Child child(folder, {}, environment, SystemdLauncher());
        EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=Running");
        const std::string state = folder / "run/kestrin-demo/state";
        EXPECT_EQ(
            testsupport::ReadFile(state).rfind(
                "state=4\ncheckpoint=0\nexitcode=0\npid=" + std::to_string(child.Pid()) + "\nstarttime=", 0),
            0u)
            << testsupport::ReadFile(state);
        for (const int signal : signals)
            child.Signal(signal);
        EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=Stopping");
        const Outcome& outcome = child.Wait();
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(testsupport::ReadFile(state), "state=1\ncheckpoint=0\nexitcode=0\npid=0\nstarttime=0\n");
        const std::string log = testsupport::ReadFile(folder / "gateway.log");
        EXPECT_GE(CountOf(log, "Stopping service 'Vesk Kestrin Demo'."), 1);
        EXPECT_EQ(CountOf(log, "Removing TS Manager."), 1) << log;
    }
}

TEST(ServiceRun, AnAbortedStartEndsWith1067AndAFailingExitCode)
{
    // Without its securities file the kernel gives up at once.
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    NotifySocket notify;
    const auto environment = ServiceEnvironment(folder, notify);
    ASSERT_EQ(RunProgram(folder, {"install"}, environment).exitCode, 0);
    Child child(folder, {}, environment, SystemdLauncher());
    std::string message = notify.Next();
    if (message.rfind("READY=1", 0) == 0)
        message = notify.Next();
    // In Linux words: what happened, where the reason is and what to run.
    EXPECT_EQ(message, "STOPPING=1\nSTATUS=Stopping after a failure: the gateway's kernel did not start or "
                       "gave up; the reason is in " +
                           folder / "gateway.log" +
                           " (run 'journalctl -u shelltest' for the service's output)\nEXIT_STATUS=1");
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(testsupport::ReadFile(folder / "run/shelltest/state"),
              "state=1\ncheckpoint=0\nexitcode=1067\npid=0\nstarttime=0\n");
}

TEST(ServiceRun, AServiceWithoutItsInstalledRecordSaysSoAndDoesNotStart)
{
    // Started by systemd from a unit the program did not install (or after "remove"): no record.
    const ProgramFolder folder;
    WriteGatewayFixture(folder, FreePort());
    NotifySocket notify;
    const auto environment = ServiceEnvironment(folder, notify);
    const Outcome outcome = RunProgram(folder, {}, environment, SystemdLauncher());
    EXPECT_EQ(outcome.exitCode, 1);
    const std::string record = folder / "units/kestrin-demo.service.state";
    const std::string text = "kestrin-demo error: 1060 | OpenService failed | " + record +
                             ": (1060):The specified service does not exist as an installed service. The "
                             "service is not installed in the unit folder " +
                             folder / "units" + ", so it is not started: run '" + folder.Program() +
                             " install' (with the unit folder of its settings, or $KESTRIN_UNIT_DIR, as "
                             "systemd runs it)";
    EXPECT_EQ(outcome.err, text + "\n");
    EXPECT_EQ(testsupport::ReadFile(folder / "events.txt"), "kestrin-demo | " + text + "\n");
    EXPECT_EQ(notify.Next(), "STATUS=Not installed: no service record " + record + "\nEXIT_STATUS=1");
    EXPECT_FALSE(std::filesystem::exists(folder / "run/kestrin-demo/state"));
    EXPECT_EQ(testsupport::ReadFile(folder / "gateway.log").find("TS Manager is created."),
              std::string::npos);
}

// The value of a key of the unit file, empty when it has none.
std::string UnitValue(const std::string& unit, const std::string& key)
{
    const auto at = unit.find("\n" + key + "=");
    if (at == std::string::npos)
        return {};
    const auto from = at + key.size() + 2;
    return unit.substr(from, unit.find('\n', from) - from);
}

TEST(ServiceRun, TheServiceRunsUnderItsAccountAndReportsIntoItsRuntimeFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a service account needs root";
    const std::string name = ServiceAccount();
    ASSERT_FALSE(name.empty()) << "the account could not be made";
    const passwd account = *::getpwnam(name.c_str());

    // The account runs its own copy of the program and its libraries, in the temporary folder: the build
    // tree may lie where only its owner may enter.
    const ProgramFolder folder{ProgramFolder::OwnCopy{}};
    if (const std::string closed = ClosedParent(folder.Dir().Path()); !closed.empty())
        GTEST_SKIP() << "the service account cannot pass through " << closed
                     << " to reach its copy of the program (set TMPDIR to a folder others may enter)";
    WriteGatewayFixture(folder, FreePort());
    NotifySocket notify;
    auto environment = ServiceEnvironment(folder, notify);
    environment["LD_LIBRARY_PATH"] = folder.LibraryPath();
    ASSERT_EQ(RunProgram(folder, {"install", name}, environment).exitCode, 0);
    const std::string unit = testsupport::ReadFile(folder / "units/kestrin-demo.service");
    EXPECT_EQ(UnitValue(unit, "User"), name);
    EXPECT_EQ(UnitValue(unit, "RuntimeDirectory"), "kestrin-demo");
    EXPECT_EQ(UnitValue(unit, "WorkingDirectory"), folder.Dir().Path());
    ASSERT_EQ(UnitValue(unit, "ExecStart"), folder.Program());

    // What the account may touch, as an installation gives it: its program folder with its log, and
    // the runtime folder that systemd makes for the unit. The unit folder stays root's.
    GiveTo(folder.Dir().Path(), account, 0755);
    GiveTo(folder / "gateway.log", account, 0644);
    std::filesystem::create_directories(folder / "run/kestrin-demo");
    GiveTo(folder / "run/kestrin-demo", account, 0755);

    {
        Child child(folder, {}, environment, SystemdLauncher(name));
        ASSERT_EQ(notify.Next(), "READY=1\nSTATUS=Running") << testsupport::ReadFile(folder / "events.txt");
        // Running means the kernel's start has begun; its load ends on its own thread.
        ASSERT_TRUE(WaitForText(folder / "gateway.log", "[INFO] TS started succesfully."))
            << testsupport::ReadFile(folder / "gateway.log");
        const std::string state = testsupport::ReadFile(folder / "run/kestrin-demo/state");
        EXPECT_EQ(
            state.rfind("state=4\ncheckpoint=0\nexitcode=0\npid=" + std::to_string(child.Pid()) + "\n", 0),
            0u)
            << state;
        child.Signal(SIGTERM);
        const Outcome& outcome = child.Wait();
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(testsupport::ReadFile(folder / "run/kestrin-demo/state"),
                  "state=1\ncheckpoint=0\nexitcode=0\npid=0\nstarttime=0\n");
    }

    // A runtime folder the account may not write: the failure is reported and the service never starts.
    ASSERT_EQ(::chown((folder / "run/kestrin-demo").c_str(), 0, 0), 0);
    std::filesystem::remove(folder / "run/kestrin-demo/state");
    std::filesystem::remove(folder / "run/kestrin-demo/state.lock");
    const Outcome refused = RunProgram(folder, {}, environment, SystemdLauncher(name));
    EXPECT_EQ(refused.exitCode, 1);
    // Once, naming the state file and the reason.
    const std::string events = testsupport::ReadFile(folder / "events.txt");
    const std::string refusal = "kestrin-demo | kestrin-demo error: 13 | SetServiceStatus failed | " +
                                folder / "run/kestrin-demo/state: (13):Permission denied\n";
    EXPECT_EQ(CountOf(events, refusal), 1) << events;
    EXPECT_EQ(CountOf(events, "SetServiceStatus failed"), 1) << events;
    EXPECT_NE(refused.err.find("SetServiceStatus failed | " + folder / "run/kestrin-demo/state"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(CountOf(testsupport::ReadFile(folder / "gateway.log"), "TS started succesfully"), 1);

    // A log file the account may not write: the start ends with 1 and says which file and why.
    GiveTo(folder / "run/kestrin-demo", account, 0755);
    ASSERT_EQ(::chown((folder / "gateway.log").c_str(), 0, 0), 0);
    const Outcome noLog = RunProgram(folder, {}, environment, SystemdLauncher(name));
    EXPECT_EQ(noLog.exitCode, 1);
    const std::string text = "Unable to open the log file " + folder / "gateway.log" + ": Permission denied";
    EXPECT_NE(noLog.err.find(text), std::string::npos) << noLog.err;
    EXPECT_EQ(CountOf(testsupport::ReadFile(folder / "events.txt"), text), 1)
        << testsupport::ReadFile(folder / "events.txt");
}

} // namespace shell_test
