// The whole gateway end to end in data-file mode: the real program in its console run reads the
// server's data files that nygen writes from the demo's data set and publishes them to the simulator
// (in this process), which drops the first data connection; the gateway connects again and sends the
// whole initial data again. A server file left damaged is reported and nothing crashes.

#include "ProgramRunner.h"
#include "SimulatorLedgers.h"

#include "testsupport/LedgerWait.h"

#include "nygen/Description.h"
#include "tsim/DataLedger.h"
#include "tsim/DataSummary.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"
#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

namespace shell_test
{
namespace
{
constexpr uint16_t ClassDesc = 0x00C6;
constexpr uint16_t SecDesc = 0x00C9;
constexpr uint16_t FutOptSecDesc = 0x00D0;
constexpr uint16_t CurrentParams = 0x00D4;
constexpr uint16_t Firm = 0x0057;
constexpr uint16_t TrdAcc = 0x00C4;

// A folder with the program, the reader library, the pass-through provider, the demo's files and the
// server's data files of the demo's set in "ny"; the data-file settings with the simulator's port.
void WriteDataFileFixture(const ProgramFolder& folder, uint16_t port)
{
    std::filesystem::copy(std::string(KESTRIN_DEMO_DIR) + "/desc", folder / "desc",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(INERTO_MODULE, folder / "libinerto_pr.so");
    std::filesystem::copy_file(NYREADER_MODULE, folder / "libnyreader.so");
    std::filesystem::create_directories(folder / "ny");
    const std::string set = std::string(KESTRIN_DEMO_DIR) + "/ny/set.txt";
    nygen::WriteFiles(nygen::ParseDescription(testsupport::ReadFile(set), set), folder / "ny");
    std::string settings = testsupport::ReadFile(std::string(KESTRIN_DEMO_DIR) + "/kestrin-ny.ini.in");
    settings = Replaced(settings, "@PORT@", std::to_string(port));
    settings = Replaced(settings, "LogFileName=logs/kestrin.log", "LogFileName=" + (folder / "gateway.log"));
    folder.Dir().Write("kestrin.ini", settings);
}

// The last record of the message under the key as its wire image.
template <typename Image>
std::optional<Image> LastImage(const tsim::DataLedger& ledger, uint16_t id, const std::string& key)
{
    const std::optional<std::vector<uint8_t>> bytes = ledger.Last(id, key);
    if (!bytes)
        return std::nullopt;
    Image image{};
    std::memcpy(static_cast<void*>(&image), bytes->data(), std::min(bytes->size(), sizeof image));
    return image;
}

// The keys the data set gives per message (the exchange's file adds AFLT and MTSS to MSE_INFO).
const std::map<uint16_t, std::vector<std::string>>& SetKeys()
{
    static const std::map<uint16_t, std::vector<std::string>> keys = {
        {ClassDesc, {"MSE_INFO", "SPBFUT", "TQBR"}},
        {SecDesc, {"MSE_INFO|AFLT", "MSE_INFO|MTSS", "TQBR|GAZP", "TQBR|LKOH", "TQBR|SBER"}},
        {FutOptSecDesc, {"SPBFUT|RIH7"}},
        {Firm, {"MC0001"}},
        {TrdAcc, {"MC0001|L01-00000F00", "MC0001|SPBFUT0001"}},
    };
    return keys;
}

bool HoldsSetKeys(const tsim::DataLedger& ledger)
{
    for (const auto& [id, keys] : SetKeys())
        if (ledger.Keys(id).size() < keys.size())
            return false;
    return ledger.Snapshot().toEndOfInitial.has_value() && ledger.Keys(CurrentParams).size() >= 4;
}

// Waits, record by record, until the ledger holds every key of the set; false after the bound.
bool WaitSetKeys(const tsim::DataLedger& ledger)
{
    return testsupport::WaitLedgerHolds(ledger, [&] { return HoldsSetKeys(ledger); });
}

// The records' values as the data set gives them.
void ExpectSetContent(const tsim::DataLedger& ledger)
{
    const tsim::DataLedger::State state = ledger.Snapshot();
    EXPECT_TRUE(state.faults.empty()) << state.faults.front();
    EXPECT_EQ(state.marketId, 6);
    for (const auto& [id, keys] : SetKeys())
        EXPECT_EQ(ledger.Keys(id), keys) << "message " << id;

    const struct
    {
        const char* key;
        const char* isin;
        uint16_t scale;
        uint32_t lot, step;
        double face;
    } shares[] = {
        {"TQBR|SBER", "RU0009029540", 2, 10, 1, 3.0},
        {"TQBR|GAZP", "RU0007661625", 2, 10, 1, 5.0},
        {"TQBR|LKOH", "RU0009024277", 1, 1, 5, 0.025},
    };
    for (const auto& s : shares)
    {
        const std::optional<ZELF_SEC_DESC_EX7> image = LastImage<ZELF_SEC_DESC_EX7>(ledger, SecDesc, s.key);
        ASSERT_TRUE(image.has_value()) << s.key;
        EXPECT_STREQ(image->ISIN, s.isin) << s.key;
        EXPECT_EQ(image->scale, s.scale) << s.key;
        EXPECT_EQ(image->lot_size, s.lot) << s.key;
        EXPECT_EQ(image->min_step, s.step) << s.key;
        EXPECT_DOUBLE_EQ(image->face_value, s.face) << s.key;
        EXPECT_STREQ(image->face_unit, "SUR") << s.key;
        EXPECT_STREQ(image->trade_currency, "SUR") << s.key;
        EXPECT_EQ(image->sectype, 1) << s.key;
    }
    const std::optional<ZELF_FUT_OPT_SEC_DESC_EX5> future =
        LastImage<ZELF_FUT_OPT_SEC_DESC_EX5>(ledger, FutOptSecDesc, "SPBFUT|RIH7");
    ASSERT_TRUE(future.has_value());
    EXPECT_EQ(future->min_step, 10u);
    EXPECT_EQ(future->sectype, 3);
    EXPECT_STREQ(future->base_active_sec_code, "RTSI");
    EXPECT_STREQ(future->step_price_currency, "SUR");

    // Current values: the last price moved into the previous price and sent as 0; the doubles and the
    // integers of the present parameters in parameter order.
    const struct
    {
        const char* key;
        std::vector<double> doubles;
        std::vector<uint32_t> ints;
    } values[] = {
        {"TQBR|SBER", {0, 250.5, 250.12}, {1532, 0}},
        {"TQBR|GAZP", {160.2, 160.9}, {811}},
        {"TQBR|LKOH", {0, 7020.5}, {97}},
        {"SPBFUT|RIH7", {0, 115230}, {}},
    };
    for (const auto& v : values)
    {
        const std::optional<ZELF_CURRENT_PARAMS_EX> image =
            LastImage<ZELF_CURRENT_PARAMS_EX>(ledger, CurrentParams, v.key);
        ASSERT_TRUE(image.has_value()) << v.key;
        EXPECT_EQ(std::vector<double>(image->ddata, image->ddata + image->ddata_count), v.doubles) << v.key;
        EXPECT_EQ(std::vector<uint32_t>(image->ldata, image->ldata + image->ldata_count), v.ints) << v.key;
    }
}

tsim::Options SimulatorOptions(std::size_t dropAfter)
{
    return LedgerOptions(dropAfter > 0 ? DroppingOnceAfter(dropAfter) : tsim::DataLedger::Options{});
}
} // namespace

TEST(GatewayDataFileEndToEnd, PublishesTheServerFilesAndSendsThemAgainAfterADrop)
{
    tsim::Server server(SimulatorOptions(30));
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteDataFileFixture(folder, server.Port());

    Child child(folder, {"debug"});
    const std::vector<tsim::DataLedger*> ledgers = MainLedgers(server, 2);
    ASSERT_GE(ledgers.size(), 2u) << testsupport::ReadFile(folder / "gateway.log");
    EXPECT_TRUE(ledgers[0]->Snapshot().dropped);
    EXPECT_FALSE(ledgers[0]->Snapshot().toEndOfInitial.has_value());
    ASSERT_TRUE(WaitSetKeys(*ledgers[1])) << tsim::DataSummary(server);
    ExpectSetContent(*ledgers[1]);

    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(folder / "gateway.log");
    EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 1);
    EXPECT_EQ(CountOf(text, "[INFO] Add security: [TQBR][SBER][RU0009029540][scale=2][lotsize=10]."), 1)
        << text;
}

TEST(GatewayDataFileEndToEnd, AClassFileCutShortIsReportedAndTheGatewayDoesNotCrash)
{
    tsim::Server server(SimulatorOptions(0));
    ASSERT_TRUE(server.Listening());
    const ProgramFolder folder;
    WriteDataFileFixture(folder, server.Port());
    std::filesystem::resize_file(folder / "ny/class.ny", 1000);

    Child child(folder, {"debug"});
    const std::string log = folder / "gateway.log";
    ASSERT_TRUE(WaitForText(
        log, "[ERROR] Error init nyreader: [STORE_CLASS_DESC has an invalid record format (index=0)]."))
        << testsupport::ReadFile(log);
    EXPECT_TRUE(WaitForText(log, "[ERROR] The server data file [" + (folder / "ny/class.ny") +
                                     "] ([Export] classes) could not be read; the load stops."));
    child.Signal(SIGINT);
    const Outcome& outcome = child.Wait(testsupport::EventBound);
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.signal, 0) << outcome.out << outcome.err;
    const std::string text = testsupport::ReadFile(log);
    EXPECT_EQ(CountOf(text, "[INFO] TS started succesfully."), 0);
    EXPECT_EQ(CountOf(text, "General exception caught"), 0) << text;
}
} // namespace shell_test
