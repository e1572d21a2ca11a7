// The whole gateway end to end: the real program in its console run on the CSV-mode fixture under demo/
// against the simulator (in this process), which drops the first data connection; the gateway connects
// again and sends everything again; zabbix_get reads its metrics meanwhile; SIGINT stops it cleanly.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "testsupport/ThreadNames.h"

#include "tsim/DataLedger.h"
#include "tsim/DataSummary.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace shell_test
{
namespace
{
constexpr const char* ZabbixGet = "/usr/bin/zabbix_get";

std::string Read(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, got);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The message id of a catalogue name.
uint16_t MessageId(const std::string& name)
{
    static const std::map<std::string, uint16_t> ids = {
#define ZEL_MESSAGE(id, name, L, level) {#name, id},
#define ZEL_MESSAGE_NONAME(id, L, level)
#include "zel/Messages.def"
    };
    const auto found = ids.find(name);
    return found != ids.end() ? found->second : 0;
}

// The fixture's content as the simulator counts it, per message.
const std::vector<std::pair<std::string, std::size_t>>& FixtureContent()
{
    static const std::vector<std::pair<std::string, std::size_t>> content = {
        {"N_ZELF_CLASS_MAGIC_EX", 3},        // TQBR, SPBFUT, MSE_INFO
        {"N_ZELF_SEC_DESC_EX7", 5},          // SBER, GAZP, LKOH; AFLT, MTSS of the exchange file
        {"N_ZELF_FUT_OPT_SEC_DESC_EX5", 2},  // SiH7, RIH7
        {"N_ZELF_FIRM_MAGIC_EX", 1},         // MC0001
        {"N_ZELF_TRDACC_EX4_MAGIC", 2},      // its two accounts
        {"N_ZELF_FCLIENT_POS_MAGIC_EX4", 2}, // two futures positions
        {"N_ZELF_FCLIENT_LIMIT_EX5", 1},     // one futures limit
        {"N_ZELF_ALERT_MAGIC_BODY", 8},      // two CCP ranges and the exchange file's two securities in one
                                             // range, each as alert 806 and 1401
    };
    return content;
}

// True once every message of the fixture has arrived as often as the fixture holds it.
bool HoldsFixtureContent(const tsim::DataLedger::State& state)
{
    for (const auto& [name, count] : FixtureContent())
    {
        const uint16_t id = MessageId(name);
        const auto found = std::find_if(state.counts.begin(), state.counts.end(),
                                        [id](const std::pair<uint16_t, size_t>& c) { return c.first == id; });
        if (found == state.counts.end() || found->second < count)
            return false;
    }
    return state.toEndOfInitial.has_value();
}

void ExpectFixtureContent(const tsim::DataLedger& ledger)
{
    const tsim::DataLedger::State state = ledger.Snapshot();
    EXPECT_TRUE(state.faults.empty()) << state.faults.front();
    EXPECT_EQ(state.marketId, 6);
    for (const auto& [name, count] : FixtureContent())
        EXPECT_EQ(ledger.Count(name), count) << name;
}
} // namespace

TEST(GatewayEndToEnd, PublishesTheFixtureReconnectsAfterADropAndStopsOnSigint)
{
    tsim::Server server(LedgerOptions(DroppingOnceAfter(40)));
    ASSERT_TRUE(server.Listening());

    const ProgramFolder folder;
    const uint16_t zabbixPort = FreePort();
    WriteGatewayFixture(folder, server.Port(),
                        "[ZBX]\nEnabled=1\nActiveEnabled=0\nPassiveEnabled=1\nServerAddresses=127.0.0.1\n"
                        "BindAddress=127.0.0.1\nBindPort=" +
                            std::to_string(zabbixPort) + "\n");

    Child child(folder, {"debug"});
    const std::string log = folder / "gateway.log";
    // The first data connection is dropped part-way; the second one carries the whole initial data.
    const std::vector<tsim::DataLedger*> ledgers = MainLedgers(server, 2);
    ASSERT_GE(ledgers.size(), 2u);
    EXPECT_TRUE(ledgers[0]->Snapshot().dropped);
    EXPECT_FALSE(ledgers[0]->Snapshot().toEndOfInitial.has_value());
    ASSERT_TRUE(ledgers[1]->WaitUntil(&HoldsFixtureContent, testsupport::EventBound))
        << tsim::DataSummary(server);
    ExpectFixtureContent(*ledgers[1]);
    EXPECT_EQ(ledgers[1]->Keys(0x00C9), (std::vector<std::string>{"MSE_INFO|AFLT", "MSE_INFO|MTSS",
                                                                  "TQBR|GAZP", "TQBR|LKOH", "TQBR|SBER"}));

    if (std::filesystem::exists(ZabbixGet))
    {
        const std::string get =
            std::string(ZabbixGet) + " -s 127.0.0.1 -p " + std::to_string(zabbixPort) + " -k ";
        const std::string status = Read(get + "gw.status");
        EXPECT_EQ(status, "0");
        // At least the data connection of portal vesk is counted.
        const std::string pipes = Read(get + "'gw.pipes.cnt[vesk]'");
        EXPECT_TRUE(!pipes.empty() && pipes.find_first_not_of("0123456789") == std::string::npos &&
                    pipes != "0")
            << pipes;
    }

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 1);
    EXPECT_EQ(CountOf(text, "Stopping service 'Vesk Kestrin Demo'."), 1);
    EXPECT_NE(text.find("Removing TS Manager."), std::string::npos);
}

TEST(GatewayEndToEnd, AFirstRunOfTheDemoFixtureLogsNoWarning)
{
    // As the demo runs it: a fresh folder (an empty registry store), the fixture, one session.
    tsim::Server server(LedgerOptions());
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteGatewayFixture(folder, server.Port());
    Child child(folder, {"debug"});
    const std::vector<tsim::DataLedger*> ledgers = MainLedgers(server, 1);
    ASSERT_EQ(ledgers.size(), 1u);
    ASSERT_TRUE(ledgers[0]->WaitUntil(&HoldsFixtureContent, testsupport::EventBound))
        << tsim::DataSummary(server);
    // Its threads carry their names (cut to the 15 bytes the system keeps), for top -H, a debugger and
    // the dumps.
    EXPECT_TRUE(testsupport::WaitForThreadNames({"TS Manager", "Portal Manager ", "Data Portal 've",
                                                 "Schedule Contro", "Statistic polle", "Syslog poller",
                                                 "RecvFromNetThre", "SendToNetThread"},
                                                child.Pid()))
        << testing::PrintToString(testsupport::ThreadNames(child.Pid()));
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(folder / "gateway.log");
    EXPECT_EQ(text.find("><W>"), std::string::npos) << text;
    EXPECT_EQ(text.find("><E>"), std::string::npos) << text;
    EXPECT_NE(text.find("[WER] Successfully activated"), std::string::npos) << text;
}
} // namespace shell_test
