// The real program beside the simulator with connection settings an operator may mistype: a stop ends
// the program at once while the client library connects, whatever the connection log's depth, and no
// session opens after it; settings out of range are named in the program's own log, with the file, the
// section, the value as written and the range.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "tsim/DataSummary.h"
#include "tsim/Tsim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

namespace shell_test
{
namespace
{
// The longest a stopped gateway may take to end, also while the client library connects.
constexpr auto StopBound = std::chrono::seconds(5);

// The fixture's connection section with `lines` added (its check_tmo replaced when they give one).
void WriteFixtureWithConnection(const ProgramFolder& folder, uint16_t port, const std::string& lines)
{
    WriteGatewayFixture(folder, port);
    const std::string settings = testsupport::ReadFile(folder / "kestrin.ini");
    folder.Dir().Write("kestrin.ini", Replaced(settings, "check_tmo=5\n", lines));
}

// "[WARNING] <settings file>: " and the rest of the line.
std::string Warning(const ProgramFolder& folder, const std::string& rest)
{
    return "[WARNING] " + (folder / "kestrin.ini") + ": " + rest;
}

struct StopCase
{
    const char* depth;
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << "log_depth=" << c.depth << (c.signal == SIGTERM ? ", SIGTERM" : ", SIGINT");
}

// A server that takes the connection but never answers its negotiation holds the client library's
// connect for the whole check_tmo; the connection keeps a log rotated by the depth.
class ConnectStop : public ::testing::TestWithParam<StopCase>
{
protected:
    static tsim::Options SilentServer()
    {
        tsim::Options options = LedgerOptions();
        options.script.provider = tsim::Reply::Silent;
        options.setupTimeout = std::chrono::minutes(10);
        return options;
    }

    tsim::Server server{SilentServer()};
    const ProgramFolder folder;
};

// The depth once made the connect look for every copy from the depth down (hours for 14 digits, about
// 20 s for 3000000) and the stop waited for it and for the server; a session then opened after the stop.
TEST_P(ConnectStop, AStopEndsTheProgramWhileTheLibraryConnects)
{
    ASSERT_TRUE(server.Listening());
    const std::string depth = GetParam().depth;
    WriteFixtureWithConnection(folder, server.Port(),
                               "check_tmo=600\nlog_path=connlogs\ndata_connection_log_prefix=conn.log\n"
                               "log_depth=" +
                                   depth + "\n");
    Child child(folder, {"debug"});
    // The connection is made and the library waits for the server's answer.
    ASSERT_TRUE(server.WaitSession(testsupport::EventBound)) << testsupport::ReadFile(folder / "gateway.log");

    child.Signal(GetParam().signal);
    const Outcome& outcome = child.Wait(StopBound);
    ASSERT_TRUE(outcome.ended) << "the program did not end after the stop";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    EXPECT_EQ(server.Sessions().size(), 1u) << tsim::DataSummary(server);
    const std::string log = testsupport::ReadFile(folder / "gateway.log");
    EXPECT_EQ(CountOf(log, Warning(folder, "[pt_connect_vesk] log_depth=" + depth +
                                               " is outside 0..1000; 1000 used")),
              1)
        << log;
    EXPECT_EQ(CountOf(log, "Stopping service"), 1) << log;
    // The connect that the stop ended is no failure of the portal.
    EXPECT_EQ(CountOf(log, "Connect stopped"), 0) << log;
    EXPECT_TRUE(folder.Dir().Exists("connlogs/conn.log")) << log;
}

INSTANTIATE_TEST_SUITE_P(Depths, ConnectStop,
                         ::testing::Values(StopCase{"3000000", SIGTERM}, StopCase{"3000000", SIGINT},
                                           StopCase{"99999999999999", SIGTERM},
                                           StopCase{"99999999999999", SIGINT}),
                         [](const ::testing::TestParamInfo<StopCase>& info)
                         {
                             return std::string(info.param.depth[1] == '0' ? "Depth7Digits"
                                                                           : "Depth14Digits") +
                                    (info.param.signal == SIGTERM ? "Term" : "Int");
                         });

struct WarningCase
{
    const char* name;
    const char* filesDepth;         // [Files] LogDepth
    const char* connection;         // lines of the connection section in place of check_tmo
    const char* port;               // the port written in place of the simulator's; empty: that one
    std::vector<std::string> rests; // the warnings after "[WARNING] <file>: "
    std::vector<std::string> lines; // other lines the log must hold
};

void PrintTo(const WarningCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettingsWarnings : public ::testing::TestWithParam<WarningCase>
{
protected:
    tsim::Server server{LedgerOptions()};
    const ProgramFolder folder;
};

// The client library's defaulted values reach the program's log, where no connection log is kept; the
// diagnostics log's own depth is read uncut (-1 was reported as 4294967295, 99999999999 as 1215752191);
// a port is said to lie outside what a port can be.
TEST_P(SettingsWarnings, EachIsNamedInTheProgramsLog)
{
    ASSERT_TRUE(server.Listening());
    const WarningCase& c = GetParam();
    WriteFixtureWithConnection(folder, server.Port(), c.connection);
    const std::string settings = testsupport::ReadFile(folder / "kestrin.ini");
    std::string changed = Replaced(settings, "LogDepth=0\n", std::string("LogDepth=") + c.filesDepth + "\n");
    if (*c.port != '\0')
        changed = Replaced(changed, "port=" + std::to_string(server.Port()) + "\n",
                           std::string("port=") + c.port + "\n");
    folder.Dir().Write("kestrin.ini", changed);

    Child child(folder, {"debug"});
    const std::string log = folder / "gateway.log";
    for (const std::string& rest : c.rests)
        EXPECT_TRUE(WaitForText(log, Warning(folder, rest))) << rest << "\n" << testsupport::ReadFile(log);
    for (const std::string& line : c.lines)
        EXPECT_TRUE(WaitForText(log, line)) << line << "\n" << testsupport::ReadFile(log);
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended) << "the program did not end after the stop";
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsWarnings,
    ::testing::Values(
        WarningCase{"TimeOutsAndSizes",
                    "-1",
                    "check_tmo=70000\npackets-tmo=-1\npackets-size=-5\nRecvQueueSize=4294967295\n",
                    "",
                    {"[Files] LogDepth=-1 is outside 0..1000; 0 used",
                     "[pt_connect_vesk] check_tmo=70000 is outside 0..65535; 60 used",
                     "[pt_connect_vesk] packets-tmo=-1 is outside 0..2147483647; 0 used",
                     "[pt_connect_vesk] packets-size=-5 is outside 1..2147483647; 8192 used",
                     "[pt_connect_vesk] RecvQueueSize=4294967295 is outside 0..2147483647; 250 used"},
                    {}},
        WarningCase{"DepthAndPort",
                    "99999999999",
                    "check_tmo=5\n",
                    "70000",
                    {"[Files] LogDepth=99999999999 is outside 0..1000; 1000 used"},
                    {"[pt_connect_vesk] port=70000 is outside 1..65535"}}),
    [](const ::testing::TestParamInfo<WarningCase>& info) { return std::string(info.param.name); });
} // namespace
} // namespace shell_test
