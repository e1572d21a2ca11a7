// A stop of the real program while it loads and while it sends its initial data to the simulator: a stop
// during the load starts no connection at all, and a stop during the initial send ends the send between
// records, so that the program ends soon after the stop, cleanly, without the end of the initial data.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "tsim/DataLedger.h"
#include "tsim/DataSummary.h"
#include "tsim/Tsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace shell_test
{
namespace
{
// The bound within which a stopped program must have ended: the current step and the stop lines, on a
// slow machine; far below what the whole load or send of the fixture takes there.
constexpr auto StopBound = std::chrono::seconds(20);

// A simulator that keeps a ledger on its data connections and a program folder for the gateway.
class GatewayStop : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.Listening()); }

    // The gateway fixture on the simulator's port with `count` securities beyond its own.
    void WriteFixtureWithExtraSecurities(int count) const
    {
        WriteGatewayFixture(folder, server.Port());
        testsupport::WriteFile(folder / "desc/export.csv",
                               testsupport::ReadFile(folder / "desc/export.csv") + ExtraSecurities(count));
    }

    tsim::Server server{LedgerOptions()};
    const ProgramFolder folder;
};
} // namespace

TEST_F(GatewayStop, AStopDuringTheLoadEndsItAndNoConnectionIsMade)
{
    // Enough securities that the load of them lasts well beyond the handling of the stop.
    WriteFixtureWithExtraSecurities(300000);

    Child child(folder, {"debug"});
    const std::string log = folder / "gateway.log";
    ASSERT_TRUE(WaitForText(log, "[INFO] Creating of classes and securities..."))
        << testsupport::ReadFile(log);
    child.Signal(SIGINT);

    const Outcome& outcome = child.Wait(StopBound);
    ASSERT_TRUE(outcome.ended) << "the program did not end after the stop";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(log);
    // The stop must have come while the securities were loaded: on a machine fast enough to load them all
    // before the signal is taken, the run proves nothing either way.
    const std::size_t stopAt = text.find("Stopping service");
    const std::size_t loadedAt = text.find("[INFO] Loading firms and accounts...");
    ASSERT_NE(stopAt, std::string::npos) << text;
    if (loadedAt != std::string::npos && loadedAt < stopAt)
        GTEST_SKIP() << "the securities were loaded before the stop was taken";
    EXPECT_TRUE(server.Sessions().empty()) << tsim::DataSummary(server);
    EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 0) << text;
    EXPECT_EQ(CountOf(text, "[INFO] Loading firms and accounts..."), 0) << text;
    EXPECT_EQ(CountOf(text, "Create data and transaction Portals"), 0) << text;
    EXPECT_EQ(CountOf(text, "TS Manager thread has been stopped by cause: 'Kernel is not started'."), 1)
        << text;
}

TEST_F(GatewayStop, AStopDuringTheInitialSendEndsTheProgramBeforeTheSendEnds)
{
    WriteFixtureWithExtraSecurities(200000);

    Child child(folder, {"debug"});
    const std::shared_ptr<tsim::Session> session = server.WaitSession(testsupport::EventBound);
    ASSERT_TRUE(session);
    tsim::DataLedger* ledger = LedgerOf(*session);
    ASSERT_NE(ledger, nullptr);
    // The send is under way once the first securities have arrived; from here the server reads no more,
    // as a slow server would, so the send cannot end on its own.
    ASSERT_TRUE(ledger->WaitUntil([](const tsim::DataLedger::State& s) { return s.records > 100; },
                                  testsupport::EventBound))
        << tsim::DataSummary(server);
    session->StopReading();

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(StopBound);
    ASSERT_TRUE(outcome.ended) << "the program did not end after the stop";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_FALSE(ledger->Snapshot().toEndOfInitial.has_value());
    const std::string text = testsupport::ReadFile(folder / "gateway.log");
    EXPECT_EQ(CountOf(text, "Stopping service"), 1) << text;
    EXPECT_EQ(CountOf(text, "Unable to initialize container"), 0) << text;
    EXPECT_EQ(CountOf(text, "Restart data and transaction portals."), 0) << text;
}
} // namespace shell_test
