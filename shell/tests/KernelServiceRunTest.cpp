// The kernel service of the real program: the debug run stopped by SIGINT, and a user command.

#include "ProgramRunner.h"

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
