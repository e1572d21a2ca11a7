// A CSV-mode load from a small fixture set (data/: the securities, futures limits and positions, CCP
// price-range files and the exchange's price-range file), published by a data portal through the real
// client library to the simulator, whose records must match the fixture.

#include "../../../Kestrin/tests/QuickDataPortal.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinTS.h"
#include "Loaders/FileLoaders.h"
#include "testsupport/Bounds.h"

#include "Containers/PriceRangeContainers.h"
#include "Vesk/DataPortal.h"
#include "Vesk/PortalSettings.h"

#include "foundation/Files/FileUtils.h"

#include "testsupport/IniText.h"
#include "testsupport/LedgerWait.h"
#include "testsupport/LogCapture.h"
#include "testsupport/TempDir.h"
#include "testsupport/ZelLoopback.h"

#include "zel/WireRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Upper bound of each wait for the simulator: for its session and for the ledger to fill.
constexpr std::chrono::seconds Timeout = testsupport::EventBound;

// Message ids of the records the load's containers publish.
constexpr uint16_t ClassDesc = 0x00C6;
constexpr uint16_t SecDescEx7 = 0x00C9;
constexpr uint16_t FutOptSecDesc = 0x00D0;
// Alerts are checked by their number alone and are not in the key map of the test.
constexpr uint16_t AlertHeader = 0x00BA;
constexpr uint16_t Firm = 0x0057;
constexpr uint16_t TrdAcc = 0x00C4;
constexpr uint16_t Position = 0x00CE;
constexpr uint16_t FutLimit = 0x00CF;
constexpr uint16_t FutPosition = 0x00DB;

// The fixture files of this folder's data/ (the build names the folder).
std::string FixtureFolder()
{
    return LOADERS_TEST_DATA;
}

// The last record of the message under the key as its wire image; a zeroed image when none arrived.
template <typename Image> Image LastImage(const tsim::DataLedger& ledger, uint16_t id, const std::string& key)
{
    // The image starts zeroed, so the fields beyond the end of a shorter record read as 0.
    Image image{};
    const std::optional<std::vector<uint8_t>> bytes = ledger.Last(id, key);
    // A non-fatal check is needed here, because the fatal ones return without a value and cannot
    // stand in a function that returns an image.
    EXPECT_TRUE(bytes.has_value()) << id << " " << key;
    // The smaller of the two sizes is copied, so neither the record is read nor the image written
    // past its end.
    if (bytes)
        std::memcpy(static_cast<void*>(&image), bytes->data(), std::min(bytes->size(), sizeof image));
    return image;
}

// Runs the simulator, the gate and the portal in one process. SetUp prepares the first two; the
// test itself loads the files, creates the portal and connects it.
class CsvModeEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        tsim::Options options;
        // The ledger is asked for explicitly, since the test reads the received records from the
        // session's ledger.
        options.protocol.ledger = tsim::DataLedger::Options{};
        // The simulator starts before the settings are written because they need its port.
        server = zel_loopback::StartSimulator(options);
        ASSERT_TRUE(server->Listening());
        // Relative names in the settings, such as export.csv and desc/main.dsc, are found in the
        // temporary folder through this override. It is set before the gate exists and must be
        // cleared in TearDown, or it would outlast the folder.
        Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
        for (const char* name : {"export.csv", "futlim.csv", "futpos.csv", "ccp.csv", "rates.xml"})
            std::filesystem::copy_file(FixtureFolder() + "/" + name, dir / name);
        std::filesystem::create_directories(dir / "desc");
        for (const char* name : {"main.dsc", "foparams.data"})
            std::filesystem::copy_file(FixtureFolder() + "/" + name, dir / (std::string("desc/") + name));

        // The connection sections of the portal, then the gate's own settings.
        const std::string connection = testsupport::ReadFile(zel_loopback::WriteSettings(
            "csv-e2e.ini", server->Port(), INERTO_MODULE, "sender_sleep_tmo=5\n", false, "pt_connect_MAIN"));
        testsupport::IniText gateSettings;
        gateSettings.Section("Classes")
            .Key("EQ", "desc/main.dsc")
            .Key("FUT", "desc/main.dsc")
            .Key("MSE_INFO", "desc/main.dsc");
        // The file names are relative to the overridden module folder. No key here names
        // futlim.csv or futpos.csv.
        gateSettings.Section("Export")
            .Key("CsvDictFileName", "export.csv")
            .Key("CCPPriceRangeFileName", "ccp.csv")
            .Key("MSEPriceRangeFileName", "rates.xml");
        gateSettings.Section("MSERange_1").Key("LowerBound", "100").Key("UpperBound", "200");
        gateSettings.Section("Firms").Key("F1", "EQ|FUT");
        // Only ACC1 is declared. The test also expects F1|ACC2, which therefore has to come from
        // the loaded files.
        gateSettings.Section("F1").Key("ACC1", "FUT");
        // The tags are the last part of the position keys: two currencies, RUB and SUR, with EQTV
        // and FUTV give the four expected positions of F1.
        gateSettings.Section("Tags").Key("EQ", "EQTV").Key("FUT", "FUTV");
        // The portal's connection and the gate's settings share one file, so the two texts are
        // joined.
        settingsPath = dir.Write("kestrin.ini", connection + gateSettings.Text());

        global = std::make_unique<TS::Kestrin::CKestrinGlobal>(
            settingsPath, dir / "trans.mte", dir / "data.mte", nullptr, true, std::vector<std::string>{});
        gate = std::make_unique<TS::Kestrin::CKestrinTS>(global.get(), TS::Kestrin::DefaultFileLoaders());
    }
    // The portal and the gate were given a plain pointer to the global object, so they are
    // destroyed before it. The session is released before the server.
    void TearDown() override
    {
        portal.reset();
        gate.reset();
        global.reset();
        session.reset();
        server.reset();
        Library::FileUtils::SetModuleDirectoryOverride("");
    }

    // Waits, record by record, until the ledger holds at least the expected number of keys per message.
    static bool WaitKeys(const tsim::DataLedger& ledger,
                         const std::map<uint16_t, std::vector<std::string>>& expected)
    {
        // The condition looks only at the number of keys, so a wrong or surplus key does not hold
        // up the wait; it fails in the exact comparison that follows.
        return testsupport::WaitLedgerHolds(
            ledger,
            [&]
            {
                bool complete = true;
                for (const auto& [id, keys] : expected)
                    complete = complete && ledger.Keys(id).size() >= keys.size();
                return complete;
            },
            Timeout);
    }

    // Declared first and so destroyed last: the folder outlives the objects that were given paths
    // in it.
    testsupport::TempDir dir{"csv-e2e"};
    std::unique_ptr<tsim::Server> server;
    std::string settingsPath;
    std::unique_ptr<TS::Kestrin::CKestrinGlobal> global;
    std::unique_ptr<TS::Kestrin::CKestrinTS> gate;
    std::unique_ptr<TS::Vesk::CDataPortal> portal;
    std::shared_ptr<tsim::Session> session;
};

TEST_F(CsvModeEndToEnd, TheSimulatorReceivesWhatTheFixtureHolds)
{
    const testsupport::LogWatch log;
    // The files are loaded before the portal exists, so the containers are already filled when it
    // connects.
    ASSERT_EQ(gate->Load(), TS::Kestrin::LoadResult::Started) << log.Text();

    // The names choose the containers that the portal publishes.
    const TS::Vesk::CPortalSettings settings =
        gate_test::MainPortalSettings({"Classes", "Securities", "Firms", "TrdAccs", "Positions", "FutPos",
                                       "FutLim", "PriceRanges", "PriceRangesEx"});
    portal = std::make_unique<TS::Vesk::CDataPortal>(global.get(), settings,
                                                     TS::Kestrin::CKestrinTS::MarketId, 20260317);
    ASSERT_TRUE(portal->Connect()) << log.Text();
    // The wait can end without a session, so the pointer is checked before its ledger is used.
    session = server->WaitSession(Timeout);
    ASSERT_NE(session, nullptr);
    tsim::DataLedger* ledger = session->Protocol()->Ledger();
    ASSERT_NE(ledger, nullptr);
    ASSERT_TRUE(portal->WaitInitDone());

    // The key fields of every record kind, as the fixture gives them.
    const std::map<uint16_t, std::vector<std::string>> expected = {
        {ClassDesc, {"EQ", "FUT", "MSE_INFO"}},
        {SecDescEx7, {"EQ|GAZP", "EQ|SBER", "MSE_INFO|AFLT"}},
        {FutOptSecDesc, {"FUT|SiH6"}},
        {Firm, {"F1"}},
        {TrdAcc, {"F1|ACC1", "F1|ACC2"}},
        {Position, {"F1|RUB|EQTV", "F1|RUB|FUTV", "F1|SUR|EQTV", "F1|SUR|FUTV"}},
        {FutLimit, {"F1|ACC1|0|SUR", "F1|ACC2|5|SUR"}},
        {FutPosition, {"F1|ACC1|SiH6|0"}},
    };
    ASSERT_TRUE(WaitKeys(*ledger, expected));
    // The lists must match exactly, order included, so a new row in the fixture files needs its
    // key in the map above.
    for (const auto& [id, keys] : expected)
        EXPECT_EQ(ledger->Keys(id), keys) << "message " << id;
    // The values of the records, as the fixture files give them.
    const auto sber = LastImage<ZELF_SEC_DESC_EX7>(*ledger, SecDescEx7, "EQ|SBER");
    EXPECT_EQ(sber.scale, 2);
    EXPECT_EQ(sber.lot_size, 10u);
    EXPECT_EQ(sber.min_step, 1u);
    EXPECT_DOUBLE_EQ(sber.face_value, 3.0);
    EXPECT_STREQ(sber.face_unit, "RUB");
    EXPECT_STREQ(sber.ISIN, "RU0009029540");
    EXPECT_STREQ(sber.trade_currency, "SUR");
    const auto aflt = LastImage<ZELF_SEC_DESC_EX7>(*ledger, SecDescEx7, "MSE_INFO|AFLT");
    EXPECT_EQ(aflt.scale, 0);
    EXPECT_EQ(aflt.lot_size, 1u);
    EXPECT_STREQ(aflt.ISIN, "RU0009062285");
    const auto money = LastImage<ZELF_FCLIENT_LIMIT_EX5>(*ledger, FutLimit, "F1|ACC1|0|SUR");
    // Limits travel as hundredths: 100000050 is 1000000,50 and the 250025 below is 2500,25. The
    // third part of the key is the limit type, 0 for money and 5 for collateral.
    EXPECT_EQ(money.cbplimit, 100000050.0);
    EXPECT_EQ(money.cbplused, 250025.0);
    EXPECT_EQ(money.kgo, 150);
    const auto collateral = LastImage<ZELF_FCLIENT_LIMIT_EX5>(*ledger, FutLimit, "F1|ACC2|5|SUR");
    EXPECT_EQ(collateral.cbplimit, 50000.0);
    EXPECT_EQ(collateral.kgo, 100);
    const auto position = LastImage<ZELF_FCLIENT_POS_EX4>(*ledger, FutPosition, "F1|ACC1|SiH6|0");
    EXPECT_EQ(position.startbuy, 3u);
    EXPECT_EQ(position.todaybuy, 2u);
    EXPECT_EQ(position.totalnet, 5u);
    EXPECT_EQ(position.openbuys, 1u);
    // The sign is kept and the amount is in hundredths: -123456 is -1234,56.
    EXPECT_EQ(position.varmargin, -123456.0);
    EXPECT_EQ(position.avrposnprice, 92000) << "91999,6 at the price scale 0";

    const tsim::DataLedger::State state = ledger->Snapshot();
    EXPECT_EQ(state.faults, std::vector<std::string>{});
    // This is the market id that the portal was created with, as the simulator received it.
    EXPECT_EQ(state.marketId, 6);
    // Price-range alerts: 806 for SBER and GAZP (CCP) and AFLT (exchange file, range 1); 1401 for SBER
    // (GAZP has no currency) and AFLT.
    const std::map<uint16_t, std::size_t> counts(state.counts.begin(), state.counts.end());
    // A fatal check, because at() below throws when the id is absent.
    ASSERT_EQ(counts.count(AlertHeader), 1u);
    // Three alerts of 806 and two of 1401 make five, the same split as the two container counts
    // below.
    EXPECT_EQ(counts.at(AlertHeader), 5u);
    EXPECT_EQ(TS::Kestrin::GetPriceRanges(*global)->GetCount(), 3u);
    EXPECT_EQ(TS::Kestrin::GetPriceRangesEx(*global)->GetCount(), 2u);
    // The portal is stopped while the simulator is still running; TearDown destroys it afterwards.
    portal->Stop();
}
} // namespace
