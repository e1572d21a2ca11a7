// The real program beside the simulator with a settings file an operator may leave behind: a portal
// section written twice, and a settings file that is empty while the program waits for it.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "tsim/DataLedger.h"
#include "tsim/DataSummary.h"
#include "tsim/Tsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace shell_test
{
namespace
{
// The data connections the simulator has seen whose stream is the main one.
std::size_t MainDataSessions(const tsim::Server& server)
{
    std::size_t count = 0;
    for (const std::shared_ptr<tsim::Session>& session : server.Sessions())
        if (const tsim::DataLedger* ledger = LedgerOf(*session);
            ledger != nullptr && ledger->Snapshot().stream == tsim::StreamKind::MAIN)
            ++count;
    return count;
}
} // namespace

TEST(GatewaySettingsFile, ARepeatedPortalSectionMakesOnePortalAndIsReportedWithTheFile)
{
    tsim::Server server(LedgerOptions());
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteGatewayFixture(folder, server.Port());
    const std::string settings = folder / "kestrin.ini";
    // The same portal again, its name in other letters, as an operator's copy and paste leaves it.
    testsupport::WriteFile(settings, testsupport::ReadFile(settings) +
                                         "\n[PT_Connect_Vesk]\nserver_ip_address=127.0.0.1\nport=" +
                                         std::to_string(server.Port()) + "\ncheck_tmo=5\n");

    Child child(folder, {"debug"});
    const std::string log = folder / "gateway.log";
    const std::vector<tsim::DataLedger*> ledgers = MainLedgers(server, 1);
    ASSERT_EQ(ledgers.size(), 1u) << tsim::DataSummary(server);
    ASSERT_TRUE(ledgers[0]->WaitUntil([](const tsim::DataLedger::State& s)
                                      { return s.toEndOfInitial.has_value(); },
                                      testsupport::EventBound))
        << tsim::DataSummary(server);
    // Every portal has been started by now: a second one of the name would have connected as the first.
    ASSERT_TRUE(WaitForText(log, "Waiting terminate of VESK connections.")) << testsupport::ReadFile(log);

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_EQ(MainDataSessions(server), 1u) << tsim::DataSummary(server);
    const std::string text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "Create data and transaction Portals. ID: 'vesk'."), 1) << text;
    EXPECT_EQ(
        CountOf(text, "[WARNING] Section [PT_Connect_Vesk] is written more than once in the settings file '" +
                          settings + "': one portal is made of it, from its first section"),
        1)
        << text;
}

TEST(GatewaySettingsFile, AStopIsHonouredAtOnceWhileTheSettingsFileIsEmpty)
{
    tsim::Server server(LedgerOptions());
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteGatewayFixture(folder, server.Port());
    const std::string settings = folder / "kestrin.ini";
    // Empty, as while an editor writes it: the program waits for it to get its content.
    testsupport::WriteFile(settings, "");

    // The log's folder is there before the program, so that its lines can be waited for.
    std::filesystem::create_directory(folder / "logs");
    Child child(folder, {"debug"});
    const std::string log = folder / "logs/kestrin.log";
    ASSERT_TRUE(WaitForText(log, "Thread TS Manager has been started.")) << testsupport::ReadFile(log);
    const auto stoppedAt = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended) << "the program did not end after the stop";
    const auto took = std::chrono::steady_clock::now() - stoppedAt;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(log);
    // The wait gave up at the stop, not after its ten tries of a second each.
    EXPECT_EQ(CountOf(text, "Unable reading configuration file"), 0) << text;
    EXPECT_LT(took, std::chrono::seconds(5)) << text;
    EXPECT_TRUE(server.Sessions().empty()) << tsim::DataSummary(server);
}
// Ports that are no port, each in a portal of its own: out of range, 0 and empty. Each is named once,
// by its key and file, in the failure of the connection that refuses it; the data portal tries again
// every second and counts the same failure from then on.
TEST(GatewaySettingsFile, APortThatIsNoPortIsNamedOnceAndThenCounted)
{
    tsim::Server server(LedgerOptions());
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteGatewayFixture(folder, server.Port());
    const std::string settings = folder / "kestrin.ini";
    std::string text =
        Replaced(testsupport::ReadFile(settings), "port=" + std::to_string(server.Port()), "port=70000");
    for (const char* portal : {"zero", "empty"})
        text += std::string("\n[pt_connect_") + portal +
                "]\nserver_ip_address=127.0.0.1\nport=" + (std::string(portal) == "zero" ? "0" : "") +
                "\ncheck_tmo=5\nreconnect_timeout=1\n";
    testsupport::WriteFile(settings, text);

    Child child(folder, {"debug"});
    const std::string log = folder / "gateway.log";
    for (const char* portal : {"vesk", "zero", "empty"})
        ASSERT_TRUE(WaitForText(log, std::string("Data Portal '") + portal +
                                         "': the same failure again, 10 times so far: "))
            << portal << "\n"
            << testsupport::ReadFile(log);
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "Unable to create ZEL connection for Data Portal 'vesk' [err_desc=" + settings +
                                ": [pt_connect_vesk] port=70000 is outside 1..65535]"),
              1)
        << text;
    for (const char* portal : {"zero", "empty"})
        EXPECT_EQ(CountOf(text, std::string("Unable to create ZEL connection for Data Portal '") + portal +
                                    "' [err_desc=Server port cannot be NULL ([pt_connect_" + portal +
                                    "] port of " + settings + ")]"),
                  1)
            << text;
    // No warning of the gateway's own beside them, nor word of a value that is not used.
    EXPECT_EQ(CountOf(text, "[WARNING]"), 0) << text;
    EXPECT_EQ(CountOf(text, "; 0 used"), 0) << text;
    EXPECT_TRUE(server.Sessions().empty());
}

// Slips of an operator's hand in the settings: a shift written with its unit ("3h" was a shift of three
// seconds) and a key written twice (the first is read), each named once with the file.
TEST(GatewaySettingsFile, AnIntegerWithTrailingTextAndARepeatedKeyAreNamedOnceWithTheFile)
{
    tsim::Server server(LedgerOptions());
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteGatewayFixture(folder, server.Port());
    const std::string settings = folder / "kestrin.ini";
    std::string text =
        Replaced(testsupport::ReadFile(settings), "check_tmo=5\n", "check_tmo=5\nCheck_Tmo=9\n");
    testsupport::WriteFile(settings, text + "\n[System]\nTimeShift=3h\n");

    Child child(folder, {"debug"});
    const std::string log = folder / "gateway.log";
    const std::vector<tsim::DataLedger*> ledgers = MainLedgers(server, 1);
    ASSERT_EQ(ledgers.size(), 1u) << tsim::DataSummary(server);
    ASSERT_TRUE(WaitForText(log, "Waiting terminate of VESK connections.")) << testsupport::ReadFile(log);
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "[WARNING] " + settings +
                                ": [System] TimeShift=3h is not a number in -2147483648..4294967295; 0 used"),
              1)
        << text;
    EXPECT_EQ(CountOf(text, "[INFO] TimeShift is '0'."), 1) << text;
    EXPECT_EQ(
        CountOf(text, "[WARNING] Key Check_Tmo of section [pt_connect_vesk] is written more than once in "
                      "the settings file '" +
                          settings + "': its first value is read"),
        1)
        << text;
}

// Every server connection passes the settings path through the crypto dispatcher, which keeps at most
// 259 characters of it: a path of 260 is named with its length and the limit once, at the start.
TEST(GatewaySettingsFile, ASettingsPathOverTheDispatchersLimitIsNamedWithItsLengthAtTheStart)
{
    tsim::Server server(LedgerOptions());
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteGatewayFixture(folder, server.Port());
    const std::string folderPath = folder / "";
    ASSERT_LT(folderPath.size() + 4, 260u) << folderPath;
    const std::string name = std::string(260 - folderPath.size() - 4, 'k');
    const std::string program = folder.AddName(name);
    const std::string settings = program + ".ini";
    ASSERT_EQ(settings.size(), 260u);
    std::filesystem::rename(folder / "kestrin.ini", settings);

    Child child(folder, {"debug"}, {}, ByName(program));
    const std::string log = folder / "gateway.log";
    ASSERT_TRUE(WaitForText(log, "Data Portal 'vesk': the same failure again, 10 times so far: "))
        << testsupport::ReadFile(log);
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    const std::string text = testsupport::ReadFile(log);
    const std::string named = "Settings file path '" + settings +
                              "' is 260 characters long, more than the 259 the crypto dispatcher takes: no "
                              "server connection can be made with it";
    EXPECT_EQ(CountOf(text, "[ERROR] " + named), 1) << text;
    // The portals' failures say the same, each once, not "Wrong INI-file name was set".
    EXPECT_EQ(CountOf(text, "Wrong INI-file name"), 0) << text;
    EXPECT_EQ(CountOf(text, "Unable to create ZEL connection for Data Portal 'vesk' [err_desc=" + named), 1)
        << text;
    EXPECT_TRUE(server.Sessions().empty());
}
} // namespace shell_test
