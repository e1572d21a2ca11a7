// One gateway per program folder and service name: a second start beside a running gateway is refused
// and names it, whichever of the folder's program files it runs, one of another service runs beside it, a
// killed gateway leaves no lock behind, and the side verbs (install, a user command) leave a running
// gateway's log files and open descriptors alone.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "tsim/DataLedger.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace shell_test
{
namespace
{
// The files the process has open, by the path each descriptor names (" (deleted)" for a removed file).
std::vector<std::string> OpenFiles(pid_t pid)
{
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    {
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink(entry.path(), linkError);
        if (!linkError)
            paths.push_back(target.string());
    }
    return paths;
}

bool HasOpen(const std::vector<std::string>& files, const std::string& path)
{
    for (const std::string& file : files)
        if (file == path)
            return true;
    return false;
}

// A running gateway on the fixture with its log shifted five deep, as the roll-out writes it.
class RunningGateway
{
public:
    RunningGateway()
    {
        m_server = std::make_unique<tsim::Server>(LedgerOptions());
        WriteGatewayFixture(m_folder, m_server->Port());
        const std::string settings = m_folder / "kestrin.ini";
        testsupport::WriteFile(settings,
                               Replaced(testsupport::ReadFile(settings), "LogDepth=0", "LogDepth=5"));
    }
    const ProgramFolder& Folder() const { return m_folder; }
    tsim::Server& Server() const { return *m_server; }
    std::string Log() const { return m_folder / "gateway.log"; }
    // Starts it and waits until it runs.
    std::unique_ptr<Child> Start(int times = 1)
    {
        // A log left by an earlier run is shifted away by this one first.
        const bool shifts = std::filesystem::exists(Log());
        auto child = std::make_unique<Child>(m_folder, std::vector<std::string>{"debug"});
        if (shifts)
        {
            EXPECT_TRUE(WaitForText(Log() + ".1", "[INFO] TS started succesfully.", 1));
        }
        EXPECT_TRUE(WaitForText(Log(), "[INFO] TS started succesfully.", times))
            << testsupport::ReadFile(Log());
        return child;
    }

private:
    ProgramFolder m_folder;
    std::unique_ptr<tsim::Server> m_server;
};
} // namespace

TEST(GatewayInstance, ASecondStartInTheFolderIsRefusedAndAKilledGatewayLeavesNoLock)
{
    RunningGateway gateway;
    std::unique_ptr<Child> first = gateway.Start();
    const std::string dataLog = gateway.Folder() / "logs/data.mte";
    ASSERT_TRUE(WaitForText(dataLog, "vesk")) << testsupport::ReadFile(dataLog);
    const std::string data = testsupport::ReadFile(dataLog);

    const Outcome second = RunProgram(gateway.Folder(), {"debug"});
    EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
    EXPECT_NE(second.err.find("is already running from " + gateway.Folder().Dir().Path() + " (process " +
                              std::to_string(first->Pid()) + ")"),
              std::string::npos)
        << second.err;
    // The first one's data log and its run are as they were.
    EXPECT_EQ(testsupport::ReadFile(dataLog).substr(0, data.size()), data);
    EXPECT_FALSE(std::filesystem::exists(gateway.Log() + ".1"));

    // A killed gateway's lock goes with it: the next start runs.
    first->Signal(SIGKILL);
    ASSERT_TRUE(first->Wait().ended);
    // The owner of the logs shifts them at its start: the killed run's file becomes gateway.log.1.
    std::unique_ptr<Child> third = gateway.Start(1);
    EXPECT_EQ(CountOf(testsupport::ReadFile(gateway.Log() + ".1"), "[INFO] TS started succesfully."), 1);
    third->Signal(SIGINT);
    const Outcome& ended = third->Wait();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
}

TEST(GatewayInstance, TheLockIsTheServiceNamesWhicheverProgramFileRunsIt)
{
    RunningGateway gateway;
    std::unique_ptr<Child> first = gateway.Start();
    const ProgramFolder& folder = gateway.Folder();
    // The program under a second name in the folder, with settings of its own (its own log files) and
    // the running gateway's service name.
    const std::string other = folder.AddName("other");
    const std::string settings = Replaced(
        testsupport::ReadFile(folder / "kestrin.ini"), "LogFileName=" + gateway.Log(),
        "LogFileName=" + (folder / "other.log") + "\nDataLogFileName=" + (folder / "logs/other.mte") +
            "\nTransLogFileName=" + (folder / "logs/other-trans.mte"));
    folder.Dir().Write("other.ini", settings);

    const Outcome same = RunProgram(folder, {"debug"}, {}, ByName(other));
    EXPECT_EQ(same.exitCode, 1) << same.out << same.err;
    EXPECT_NE(same.err.find("[EXCEPTION] The gateway 'kestrin-demo' is already running from " +
                            folder.Dir().Path() + " (process " + std::to_string(first->Pid()) +
                            "); lock file " + (folder / "kestrin-demo.instance.lock")),
              std::string::npos)
        << same.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "other.log"));

    // Under another service name it is another gateway: it starts beside the first.
    folder.Dir().Write("other.ini", Replaced(settings, "name=kestrin-demo", "name=kestrin-other"));
    Child second(folder, {"debug"}, {}, ByName(other));
    EXPECT_TRUE(WaitForText(folder / "other.log", "[INFO] TS started succesfully."))
        << testsupport::ReadFile(folder / "other.log") << second.Out();
    for (Child* child : {first.get(), &second})
    {
        child->Signal(SIGINT);
        const Outcome& ended = child->Wait();
        ASSERT_TRUE(ended.ended);
        EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
    }
}

TEST(GatewayInstance, AGatewayOfAnotherServiceOnTheLiveGatewaysLogFilesIsRefusedBeforeItTouchesAny)
{
    RunningGateway gateway;
    std::unique_ptr<Child> first = gateway.Start();
    const ProgramFolder& folder = gateway.Folder();
    const std::string dataLog = folder / "logs/data.mte";
    const std::string transLog = folder / "logs/trans.mte";
    ASSERT_TRUE(WaitForText(dataLog, "vesk")) << testsupport::ReadFile(dataLog);
    const std::vector<std::string> logs{gateway.Log(), dataLog, transLog};
    std::vector<std::string> before;
    for (const std::string& log : logs)
        before.push_back(testsupport::ReadFile(log));

    // A second program file of the folder under another service name, with LogDepth=5 as the first.
    const std::string other = folder.AddName("other");
    const std::string settings =
        Replaced(testsupport::ReadFile(folder / "kestrin.ini"), "name=kestrin-demo", "name=kestrin-other");
    const std::string ownDiagnostics = "LogFileName=" + (folder / "other.log");
    const std::string ownKernelLogs = "\nDataLogFileName=" + (folder / "logs/other.mte") +
                                      "\nTransLogFileName=" + (folder / "logs/other-trans.mte");
    struct Case
    {
        std::string name;
        std::string files; // what replaces the first gateway's LogFileName line
        std::vector<std::string> shared;
    };
    const std::vector<Case> cases{
        {"its own diagnostics log, the default data and transaction logs",
         ownDiagnostics,
         {dataLog, transLog}},
        {"the first gateway's diagnostics log",
         "LogFileName=" + gateway.Log() + ownKernelLogs,
         {gateway.Log()}},
        {"the first gateway's transaction log by its full name",
         ownDiagnostics + "\nDataLogFileName=" + (folder / "logs/other.mte") +
             "\nTransLogFileName=" + transLog,
         {transLog}},
    };
    const std::string pid = std::to_string(first->Pid());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        folder.Dir().Write("other.ini", Replaced(settings, "LogFileName=" + gateway.Log(), c.files));
        const Outcome refused = RunProgram(folder, {"debug"}, {}, ByName(other));
        EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("[EXCEPTION] The log files of this gateway are in use by another running "
                                   "gateway: "),
                  std::string::npos)
            << refused.err;
        for (const std::string& log : logs)
        {
            const bool shared = std::find(c.shared.begin(), c.shared.end(), log) != c.shared.end();
            EXPECT_EQ(refused.err.find(log + " (process " + pid + ")") != std::string::npos, shared)
                << log << "\n"
                << refused.err;
        }
        // Refused before its own diagnostics and data logs were opened.
        EXPECT_FALSE(std::filesystem::exists(folder / "other.log"));
        EXPECT_FALSE(std::filesystem::exists(folder / "logs/other.mte"));
    }
    // The live gateway's logs keep their bytes, in their place: none was emptied or shifted.
    for (std::size_t i = 0; i < logs.size(); ++i)
    {
        EXPECT_EQ(testsupport::ReadFile(logs[i]).substr(0, before[i].size()), before[i]) << logs[i];
        EXPECT_FALSE(std::filesystem::exists(logs[i] + ".1")) << logs[i];
    }

    // The files are taken for the run only: once it is killed, a gateway sharing them starts.
    first->Signal(SIGKILL);
    ASSERT_TRUE(first->Wait().ended);
    folder.Dir().Write("other.ini", Replaced(settings, "LogFileName=" + gateway.Log(), cases[0].files));
    Child second(folder, {"debug"}, {}, ByName(other));
    EXPECT_TRUE(WaitForText(folder / "other.log", "[INFO] TS started succesfully."))
        << testsupport::ReadFile(folder / "other.log") << second.Out();
    // Its start shifted the killed run's data log away, as the owner of the files does.
    EXPECT_EQ(testsupport::ReadFile(dataLog + ".1").substr(0, before[1].size()), before[1]);
    second.Signal(SIGINT);
    const Outcome& ended = second.Wait();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
}

TEST(GatewayInstance, SideVerbsLeaveARunningGatewaysLogsAndDescriptorsAlone)
{
    RunningGateway gateway;
    std::unique_ptr<Child> running = gateway.Start();
    const std::string dataLog = gateway.Folder() / "logs/data.mte";
    ASSERT_TRUE(WaitForText(dataLog, "vesk"));
    const std::string data = testsupport::ReadFile(dataLog);
    ASSERT_TRUE(HasOpen(OpenFiles(running->Pid()), gateway.Log()));

    const std::map<std::string, std::string> env{{"KESTRIN_UNIT_DIR", gateway.Folder() / "units"}};
    for (int i = 0; i < 6; ++i)
        RunProgram(gateway.Folder(), {"install"}, env);
    RunProgram(gateway.Folder(), {"remove"}, env);
    RunProgram(gateway.Folder(), {"wer"});
    RunProgram(gateway.Folder(), {"update", "fromversion", "4.0.0"});

    const std::vector<std::string> files = OpenFiles(running->Pid());
    EXPECT_TRUE(HasOpen(files, gateway.Log())) << testing::PrintToString(files);
    EXPECT_TRUE(HasOpen(files, dataLog)) << testing::PrintToString(files);
    // Only the gateway's own files count: it also holds what its parent left open (a test runner's log,
    // say), which is no business of the verbs.
    const std::string folder = gateway.Folder().Dir().Path() + "/";
    for (const std::string& file : files)
    {
        if (file.rfind(folder, 0) == 0)
        {
            EXPECT_EQ(file.find("(deleted)"), std::string::npos) << file;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(gateway.Log() + ".1"));
    EXPECT_FALSE(std::filesystem::exists(dataLog + ".1"));
    EXPECT_EQ(testsupport::ReadFile(dataLog).substr(0, data.size()), data);
    // The verbs' lines went to the gateway's file, after its own.
    EXPECT_GE(CountOf(testsupport::ReadFile(gateway.Log()), "[INFO] TS started succesfully."), 1);

    running->Signal(SIGINT);
    ASSERT_TRUE(running->Wait().ended);
}
TEST(GatewayInstance, AnUnknownVerbBesideARunningGatewayIsRefusedWithTheUsageAndStartsNothing)
{
    RunningGateway gateway;
    std::unique_ptr<Child> running = gateway.Start();
    const std::string dataLog = gateway.Folder() / "logs/data.mte";
    ASSERT_TRUE(WaitForText(dataLog, "vesk"));
    const std::string data = testsupport::ReadFile(dataLog);
    const std::size_t sessions = gateway.Server().Sessions().size();
    ASSERT_GE(sessions, 1u);

    // Words an operator may try, none of them a verb or a user command.
    for (const std::string verb : {"status", "stop", "--debug", "-start", "/status"})
    {
        SCOPED_TRACE(verb);
        const Outcome outcome = RunProgram(gateway.Folder(), {verb});
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.exitCode, 1) << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err.rfind("Unknown command '" + verb + "'; nothing was started. Usage:\n", 0), 0u)
            << outcome.err;
        EXPECT_NE(outcome.err.find("-debug [param]...\n\tto run as a console app for debugging.\n"),
                  std::string::npos)
            << outcome.err;
    }
    // No second session, the running gateway's logs as they were and no lines of a second run in them.
    EXPECT_EQ(gateway.Server().Sessions().size(), sessions);
    EXPECT_EQ(testsupport::ReadFile(dataLog).substr(0, data.size()), data);
    EXPECT_FALSE(std::filesystem::exists(gateway.Log() + ".1"));
    EXPECT_FALSE(std::filesystem::exists(dataLog + ".1"));
    EXPECT_EQ(CountOf(testsupport::ReadFile(gateway.Log()), "TS Manager is created."), 1);

    running->Signal(SIGINT);
    const Outcome& ended = running->Wait();
    ASSERT_TRUE(ended.ended);
    EXPECT_EQ(ended.exitCode, 0) << ended.out << ended.err;
}
} // namespace shell_test
