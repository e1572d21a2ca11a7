// End to end in data-file mode: the gate loads the server's files through the reader library and a
// data portal publishes them through the real client library to the simulator; a value the server
// changes in its current-data file reaches the simulator, on the same connection, once the gate loads
// again.

#include "../../../Kestrin/tests/GateFixture.h"
#include "../../../Kestrin/tests/PublishingFixture.h"
#include "Loaders/FileLoaders.h"
#include "NyReaderFiles.h"
#include "testsupport/Bounds.h"
#include "testsupport/LedgerWait.h"

#include "Vesk/DataPortal.h"
#include "Vesk/PortalSettings.h"
#include "testsupport/ZelLoopback.h"
#include "zel/RecordApi.h"
#include "zel/WireRecords.h"

#include <chrono>
#include <cstring>
#include <optional>

namespace
{
constexpr auto Bound = testsupport::EventBound;
constexpr uint16_t CurrentParamsId = 0x00D4;

constexpr const char* Set = R"(class 1 TQBR
param 1 last flags=1 scale=2 name.9=Last|L
param 2 prevprice flags=1 scale=2 name.9=Previous|P
param 3 waprice flags=1 scale=2 name.9=Weighted|W
security 10 SBER ISIN=RU0009029540 scale=2 lot_size=10 sec_type=1
security 11 GAZP scale=2 lot_size=10 sec_type=1
element 10 1 double.0=250.5 double.1=249 double.2=250.1
element 11 1 double.1=160 double.2=161
)";

// The doubles of the last current-parameter record of the security; none before one arrived.
std::optional<std::vector<double>> LastDoubles(const tsim::DataLedger& ledger, const std::string& key)
{
    const std::optional<std::vector<uint8_t>> bytes = ledger.Last(CurrentParamsId, key);
    if (!bytes)
        return std::nullopt;
    ZELF_CURRENT_PARAMS_EX image{};
    std::memcpy(static_cast<void*>(&image), bytes->data(), std::min(bytes->size(), sizeof image));
    return std::vector<double>(image.ddata, image.ddata + image.ddata_count);
}

// Waits, record by record, until the security's last current values are the expected ones.
bool WaitDoubles(const tsim::DataLedger& ledger, const std::string& key, const std::vector<double>& expected)
{
    return testsupport::WaitLedgerHolds(
        ledger, [&] { return LastDoubles(ledger, key) == expected; }, Bound);
}

class DataFilePublishing : public gate_test::PublishingFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartSimulator());
        Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
        gate_test::WriteDataFiles(dir, Set);
        const std::string connection = testsupport::ReadFile(zel_loopback::WriteSettings(
            "ny-e2e.ini", server->Port(), INERTO_MODULE, "sender_sleep_tmo=5\n", false, "pt_connect_MAIN"));
        testsupport::IniText settings;
        settings.Section("Export")
            .Key("ExportMode", "ny")
            .Key("classes", dir / "class.ny")
            .Key("dynparams", dir / "data.ny")
            .Key("alerts", dir / "alert.ny");
        settings.Section("Classes").Key("TQBR", "");
        const std::string path = dir.Write("kestrin.ini", connection + settings.Text());
        global = std::make_unique<TS::Kestrin::CKestrinGlobal>(path, "", dir / "ny-e2e.mte", &stopEvent, true,
                                                               std::vector<std::string>{});
        gate = std::make_unique<TS::Kestrin::CKestrinTS>(global.get(), TS::Kestrin::DefaultFileLoaders(),
                                                         gate_test::LoadReaderCopy(dir));
        gate->SetLoaders(gate_test::LoadersWithoutMsePriceRanges());
    }

    // Loads the gate and connects its main data portal over the classes and securities: the simulator's
    // session of the connection and its ledger.
    void LoadAndConnect(std::shared_ptr<tsim::Session>& session, tsim::DataLedger*& ledger)
    {
        ASSERT_EQ(gate->Load(), TS::Kestrin::LoadResult::Started);
        const TS::Vesk::CPortalSettings settings = gate_test::MainPortalSettings({"Classes", "Securities"});
        portal = std::make_unique<gate_test::CQuickDataPortal>(global.get(), settings,
                                                               gate->GetMarketId(settings.name));
        ASSERT_TRUE(portal->Connect());
        session = server->WaitSession(Bound);
        ASSERT_NE(session, nullptr);
        ledger = session->Protocol()->Ledger();
        ASSERT_NE(ledger, nullptr);
    }

    testsupport::TempDir dir{"ny-e2e"};
};

TEST_F(DataFilePublishing, AValueChangedInTheCurrentDataFileReachesTheServerAfterTheNextLoad)
{
    std::shared_ptr<tsim::Session> session;
    tsim::DataLedger* ledger = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAndConnect(session, ledger));
    ASSERT_TRUE(portal->WaitInitDone());
    // The last price moves into the previous price and goes out as 0.
    ASSERT_TRUE(WaitDoubles(*ledger, "TQBR|SBER", {0, 250.5, 250.1}));
    ASSERT_TRUE(WaitDoubles(*ledger, "TQBR|GAZP", {160, 161}));

    // The server trades SBER at 251.25: its last and weighted average price change.
    std::string changed = Set;
    const std::string element = "element 10 1 double.0=250.5 double.1=249 double.2=250.1";
    changed.replace(changed.find(element), element.size(),
                    "element 10 1 double.0=251.25 double.1=249 double.2=250.4");
    gate_test::WriteDataFiles(dir, changed);
    ASSERT_TRUE(gate->Reload());
    EXPECT_TRUE(WaitDoubles(*ledger, "TQBR|SBER", {0, 251.25, 250.4}));
    EXPECT_EQ(LastDoubles(*ledger, "TQBR|GAZP"), (std::vector<double>{160, 161}));
    EXPECT_EQ(server->WaitSession(std::chrono::milliseconds(0)), nullptr) << "the same connection carries it";
    EXPECT_EQ(ledger->Snapshot().faults, std::vector<std::string>{});
}
// The handshake sends each security's current values after the end of the initial data; the first
// cycle, a full one, has nothing new to send for them: the server gets each record once, as in CSV mode.
TEST_F(DataFilePublishing, TheInitialSendAndTheFirstCycleCarryEachSecuritysValuesOnce)
{
    std::shared_ptr<tsim::Session> session;
    tsim::DataLedger* ledger = nullptr;
    ASSERT_NO_FATAL_FAILURE(LoadAndConnect(session, ledger));
    ASSERT_TRUE(WaitDoubles(*ledger, "TQBR|SBER", {0, 250.5, 250.1}));
    ASSERT_TRUE(WaitDoubles(*ledger, "TQBR|GAZP", {160, 161}));
    ASSERT_TRUE(portal->WaitInitDone());
    // A code the main portal never sends marks the end of what the first cycle sent.
    const std::size_t seen = session->Protocol()->Snapshot().decoded;
    send_AP_PROTOCOL(portal->GetConnection());
    ASSERT_TRUE(session->Protocol()->WaitUntil(
        [&](const tsim::ProtocolPeer::State& s) { return s.decoded > seen && s.lastId == 3; }, Bound));
    EXPECT_EQ(ledger->Count(CurrentParamsId, "TQBR|SBER"), 1u);
    EXPECT_EQ(ledger->Count(CurrentParamsId, "TQBR|GAZP"), 1u);
}
} // namespace
