// "install", "remove" and the service run of the real program, against a unit folder of the test: the
// removal of a running service, of one that does not stop and of a state whose pid went to another
// program.

#include "ProgramRunner.h"

#include "platform/ServiceHost.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace shell_test
{
TEST(ServiceVerbs, InstallAndRemoveUseTheUnitFolder)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    const std::string units = folder / "units";
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", units}};

    const Outcome installed = RunProgram(folder, {"install"}, env);
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    EXPECT_NE(installed.out.find("Service start arguments: []"), std::string::npos) << installed.out;
    EXPECT_NE(installed.out.find("[SYSINFO] "), std::string::npos);
    EXPECT_NE(installed.out.find("Service 'Shell Test Gateway' is installed."), std::string::npos);
    const std::string unit = testsupport::ReadFile(units + "/shelltest.service");
    EXPECT_NE(unit.find("ExecStart=" + folder.Program() + "\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("Description=Shell Test Gateway\n"), std::string::npos);
    EXPECT_NE(unit.find("Type=notify\n"), std::string::npos);
    EXPECT_EQ(unit.find("User="), std::string::npos);

    const Outcome again = RunProgram(folder, {"install"}, env);
    EXPECT_EQ(again.exitCode, 1);
    // The unit file that is there is named.
    const std::string exists =
        "Could not execute service action 'Create' [reason=(1073):The specified service "
        "already exists. [unit file " +
        units + "/shelltest.service]]";
    EXPECT_NE(again.out.find(exists), std::string::npos) << again.out;
    EXPECT_EQ(again.err, exists + "\n");

    // Enabled as systemctl enables it.
    std::filesystem::create_directories(units + "/multi-user.target.wants");
    std::filesystem::create_symlink(units + "/shelltest.service",
                                    units + "/multi-user.target.wants/shelltest.service");
    const Outcome removed = RunProgram(folder, {"remove"}, env);
    EXPECT_EQ(removed.exitCode, 0) << removed.out;
    EXPECT_NE(removed.out.find("Could not execute service action 'ControlService' [reason=(1062):"),
              std::string::npos)
        << removed.out;
    EXPECT_NE(removed.out.find("Service 'Shell Test Gateway' is removed."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(units + "/shelltest.service"));
    EXPECT_FALSE(std::filesystem::exists(units + "/shelltest.service.state"));
    // Nothing of the service is left in the unit folder: not its enable link, nor the folder's lock.
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::symlink_status(units + "/multi-user.target.wants/shelltest.service")));
    EXPECT_FALSE(std::filesystem::exists(units + "/.kestrin-services.lock"));

    // The log's echo: one line a message, from the first line on, and the last one ends.
    for (const Outcome* outcome : {&installed, &again, &removed})
    {
        ASSERT_FALSE(outcome->out.empty());
        EXPECT_NE(outcome->out.front(), '\n') << outcome->out;
        EXPECT_EQ(outcome->out.back(), '\n') << outcome->out;
    }
    EXPECT_EQ(removed.out.find("\n\n"), std::string::npos) << removed.out;

    const Outcome missing = RunProgram(folder, {"remove"}, env);
    EXPECT_EQ(missing.exitCode, 1);
    const std::string notThere =
        "Could not execute service action 'Open' [reason=(1060):The specified service "
        "does not exist as an installed service. [no service record " +
        units + "/shelltest.service.state in the unit folder " + units + "]]";
    EXPECT_NE(missing.out.find(notThere), std::string::npos) << missing.out;
    EXPECT_EQ(missing.err, notThere + "\n");
}

TEST(ServiceVerbs, InstallIntoAUnitFolderThatCannotBeMadeNamesTheFolder)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    // A file where the unit folder would go: no account, root included, can make the folder.
    folder.Dir().Write("units", "");
    const std::string events = folder / "events.txt";
    const Outcome installed =
        RunProgram(folder, {"install"},
                   {{"KESTRIN_UNIT_DIR", folder / "units/inner"}, {"KESTRIN_EVENT_LOG_FILE", events}});
    EXPECT_EQ(installed.exitCode, 1);
    const std::string text = "Could not execute service action 'Create' [reason=(20):Not a directory [unit "
                             "folder " +
                             folder / "units/inner" + "]]";
    // In the log (echoed on standard output), on standard error and in the event log, once each.
    EXPECT_EQ(CountOf(installed.out, text), 1) << installed.out;
    EXPECT_EQ(installed.err, text + "\n");
    EXPECT_EQ(testsupport::ReadFile(events), "shelltest | " + text + "\n");
}

TEST(ServiceVerbs, InstallRefusesAnAccountThatDoesNotExist)
{
    const ProgramFolder folder;
    WriteSettings(folder);
    const std::string events = folder / "events.txt";
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"},
                                                 {"KESTRIN_EVENT_LOG_FILE", events}};
    const Outcome outcome = RunProgram(folder, {"install", "no-such-user-kestrin"}, env);
    EXPECT_EQ(outcome.exitCode, 1);
    const std::string refusal = "Could not install service 'Display Name' [reason=(1057):";
    EXPECT_NE(outcome.out.find(refusal), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err.find(refusal), 0u) << outcome.err;
    // The account, in Linux words.
    EXPECT_NE(
        outcome.err.find(" for the account name specified.: there is no account 'no-such-user-kestrin' on "
                         "this system (getent passwd knows none)]\n"),
        std::string::npos)
        << outcome.err;
    EXPECT_EQ(testsupport::ReadFile(events).find("Service | " + refusal), 0u)
        << testsupport::ReadFile(events);
    EXPECT_NE(outcome.out.find("Service start arguments: [no-such-user-kestrin]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "units/Service.service"));
}

TEST(ServiceVerbs, InstallRefusesAServiceNameThatIsNoUnitName)
{
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "../escape");
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"}};
    const Outcome outcome = RunProgram(folder, {"install"}, env);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.out.find("'Create' [reason=(123):"), std::string::npos) << outcome.out;
    // The rule the name breaks.
    EXPECT_NE(
        outcome.err.find(": the name '../escape' ([Service] name) breaks the rule: a service name is a "
                         "systemd unit name: letters, digits and \"_.@-\" only, not beginning with '.' or "
                         "'-', at most 200 characters]\n"),
        std::string::npos)
        << outcome.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "escape.service"));
}

TEST(ServiceVerbs, ServiceModeOutsideTheServiceManagerReportsTheFailedDispatcher)
{
    // Installed, and run from a shell that inherited a service's variables: still not the service, so
    // the installed service's state is not touched.
    const ProgramFolder folder;
    WriteSettings(folder, "kestrin.ini", "shelltest");
    const std::string events = folder / "events.txt";
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"},
                                                 {"KESTRIN_RUNTIME_DIR", folder / "run"},
                                                 {"KESTRIN_EVENT_LOG_FILE", events}};
    ASSERT_EQ(RunProgram(folder, {"install"}, env).exitCode, 0);
    std::map<std::string, std::string> inherited = env;
    inherited["INVOCATION_ID"] = "0123456789abcdef0123456789abcdef";
    inherited["SYSTEMD_EXEC_PID"] = "1";
    const Outcome outcome = RunProgram(folder, {}, inherited);
    EXPECT_EQ(outcome.exitCode, 0);
    // Said in Linux words, with what to run, in the event log and on standard error.
    const std::string text = "shelltest error: 1063 | StartServiceCtrlDispatcher failed | Not started by "
                             "systemd, so nothing was started: start the service with 'systemctl start "
                             "shelltest', or run '" +
                             folder.Program() + " debug' to run the gateway in this terminal";
    EXPECT_EQ(testsupport::ReadFile(events), "shelltest | " + text + "\n");
    EXPECT_EQ(outcome.err, text + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "run/shelltest/state"));
    EXPECT_EQ(testsupport::ReadFile(folder / "gateway.log").find("Removing TS Manager."), std::string::npos);
}

// A process standing in for a program that took a pid: `sleep`, optionally deaf to SIGTERM.
class Sleeper
{
public:
    explicit Sleeper(bool ignoresStop)
    {
        // A signal ignored at the spawn stays ignored in the new program.
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        struct sigaction previous
        {
        };
        if (ignoresStop)
            ::sigaction(SIGTERM, &ignore, &previous);
        char sleep[] = "sleep";
        char forever[] = "600";
        char* argv[] = {sleep, forever, nullptr};
        EXPECT_EQ(::posix_spawnp(&m_pid, "sleep", nullptr, nullptr, argv, environ), 0);
        if (ignoresStop)
            ::sigaction(SIGTERM, &previous, nullptr);
    }
    ~Sleeper()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Alive() const { return ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    std::string Program() const
    {
        std::error_code ec;
        return std::filesystem::read_symlink("/proc/" + std::to_string(m_pid) + "/exe", ec).string();
    }

private:
    pid_t m_pid = -1;
};

// Installs the service "shelltest" and records `pid` as its running process, as the service would.
void InstallAsRunning(const ProgramFolder& folder, const std::map<std::string, std::string>& env, pid_t pid,
                      const std::string& stopWait = "")
{
    testsupport::IniText ini;
    ini.Section("Service").Key("name", "shelltest").Key("displayname", "Shell Test Gateway");
    if (!stopWait.empty())
        ini.Key("stopwait", stopWait);
    ini.Section("Files").Key("LogFileName", folder / "gateway.log");
    ini.Section("ZBX").Key("Enabled", 0);
    folder.Dir().Write("kestrin.ini", ini.Text());
    ASSERT_EQ(RunProgram(folder, {"install"}, env).exitCode, 0);
    Platform::ServiceDatabase database(env.at("KESTRIN_UNIT_DIR"), env.at("KESTRIN_RUNTIME_DIR"));
    ASSERT_EQ(database.SetStatus("shelltest", Platform::ServiceRunState::Running, 0, 0, pid),
              Platform::ServiceOk);
}

TEST(ServiceVerbs, RemoveLeavesAProcessThatIsNotTheServiceAlone)
{
    // After a crash the state still names a pid that now belongs to another program.
    const ProgramFolder folder;
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"},
                                                 {"KESTRIN_RUNTIME_DIR", folder / "run"}};
    const Sleeper other(false);
    InstallAsRunning(folder, env, other.Pid());
    const Outcome removed = RunProgram(folder, {"remove"}, env);
    EXPECT_EQ(removed.exitCode, 0) << removed.out;
    EXPECT_NE(removed.out.find("Could not execute service action 'ControlService' [reason=(1062):"),
              std::string::npos)
        << removed.out;
    EXPECT_NE(removed.out.find("Service 'Shell Test Gateway' is removed."), std::string::npos);
    EXPECT_TRUE(other.Alive());
    EXPECT_FALSE(std::filesystem::exists(folder / "run/shelltest/state"));
}

TEST(ServiceVerbs, RemoveOfAServiceThatDoesNotStopGivesUpKeepsItsFilesAndFails)
{
    const ProgramFolder folder;
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"},
                                                 {"KESTRIN_RUNTIME_DIR", folder / "run"}};
    const Sleeper wedged(true);
    InstallAsRunning(folder, env, wedged.Pid(), "1");
    // The record names the wedged process's program, so that it is taken for the service.
    const std::string record = folder / "units/shelltest.service.state";
    testsupport::WriteFile(record, Replaced(testsupport::ReadFile(record), "binary=" + folder.Program(),
                                            "binary=" + wedged.Program()));
    const std::string state = testsupport::ReadFile(folder / "run/shelltest/state");
    const Outcome removed = RunProgram(folder, {"remove"}, env);
    EXPECT_EQ(removed.exitCode, 1) << removed.out;
    EXPECT_NE(removed.out.find("Stopping service 'Shell Test Gateway'."), std::string::npos) << removed.out;
    // An error naming the process, in the log's echo and on standard error.
    const std::string pid = std::to_string(wedged.Pid());
    const std::string text = "Could not execute service action 'ControlService' [reason=(1053):The service's "
                             "process " +
                             pid + " did not stop within 1 s ([Service] stopwait); its unit file " +
                             (folder / "units/shelltest.service") +
                             ", record and state are kept: stop the process (kill " + pid +
                             ") and run remove again]";
    EXPECT_NE(removed.out.find("><E>(000): " + text + "\n"), std::string::npos) << removed.out;
    EXPECT_EQ(removed.err, text + "\n");
    EXPECT_EQ(removed.out.find("is removed."), std::string::npos) << removed.out;
    EXPECT_TRUE(wedged.Alive());
    // The files of the running service are all there, as they were: a later remove can still stop it.
    EXPECT_TRUE(std::filesystem::exists(folder / "units/shelltest.service"));
    EXPECT_NE(testsupport::ReadFile(record).find("\nbinary=" + wedged.Program() + "\n"), std::string::npos)
        << testsupport::ReadFile(record);
    EXPECT_EQ(testsupport::ReadFile(folder / "run/shelltest/state"), state);
}

TEST(ServiceVerbs, RemoveStopsTheRunningServiceAndDeletesIt)
{
    const ProgramFolder folder;
    WriteGatewayFixture(folder, FreePort());
    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", folder / "units"},
                                                 {"KESTRIN_RUNTIME_DIR", folder / "run"}};
    ASSERT_EQ(RunProgram(folder, {"install"}, env).exitCode, 0);
    std::filesystem::create_directories(folder / "run/kestrin-demo"); // as systemd makes it
    Child service(folder, {}, env, SystemdLauncher());
    ASSERT_TRUE(WaitForText(folder / "run/kestrin-demo/state", "state=4\n"))
        << testsupport::ReadFile(folder / "gateway.log");
    const Outcome removed = RunProgram(folder, {"remove"}, env);
    EXPECT_EQ(removed.exitCode, 0) << removed.out;
    EXPECT_NE(removed.out.find("Stopping service 'Vesk Kestrin Demo'."), std::string::npos) << removed.out;
    EXPECT_NE(removed.out.find("Service 'Vesk Kestrin Demo' is stopped."), std::string::npos);
    EXPECT_NE(removed.out.find("Service 'Vesk Kestrin Demo' is removed."), std::string::npos);
    const Outcome& outcome = service.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "units/kestrin-demo.service"));
}
} // namespace shell_test
