// End to end: the gate loads its classes, a security, firms, trade accounts and money positions, and a
// data portal over the gate's global data publishes them through the real client library to the
// simulator, whose data ledger checks the stream and keeps the last record of every key.

#include "GateFixture.h"
#include "Loaders/FileLoaders.h"
#include "PublishingFixture.h"
#include "testsupport/Bounds.h"

#include "Containers/TransactionContainer.h"
#include "Vesk/DataPortal.h"
#include "Vesk/PortalSettings.h"
#include "Vesk/TransactionPortal.h"
#include "foundation/Thread/Event.h"
#include "foundation/Utils/CodePage.h"
#include "testsupport/ZelLoopback.h"
#include "tsim/TransactionDesk.h"

#include <chrono>
#include <cstring>
#include <fstream>

namespace
{
using namespace std::chrono_literals;
// Bounds the waits for a session, for the ledger's condition and for a reply, so a record that
// never arrives ends as a failed check instead of a hang.
constexpr auto Timeout = testsupport::EventBound;
// The ledger files records by message id, and these three ids select the firm, trade account and
// position records in CountIn, Keys and Count.
constexpr uint16_t FirmId = 0x57;
constexpr uint16_t TrdAccId = 0xC4;
constexpr uint16_t PositionId = 0xCE;

// An id that has not arrived yet has no entry in the counts and answers 0, so the wait's predicate
// can compare with 1 without looking for the entry first.
std::size_t CountIn(const tsim::DataLedger::State& state, uint16_t id)
{
    for (const auto& [message, count] : state.counts)
        if (message == id)
            return count;
    return 0;
}

// SetUp builds everything up to an unloaded gate. Each test calls Load itself and then opens the
// portal it needs, a data portal or a transaction portal.
class GatePublishing : public gate_test::PublishingFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion leaves only the function it stands in. The wrapper makes SetUp stop
        // too, before server->Port() is used for the settings below.
        ASSERT_NO_FATAL_FAILURE(StartSimulator());
        testsupport::TempDir& folder = zel_loopback::Folder();
        Library::FileUtils::SetModuleDirectoryOverride(folder.Path());
        folder.Write("desc/main.dsc", gate_test::Dsc({"last"}));
        settingsPath = zel_loopback::WriteSettings("gate-e2e.ini", server->Port(), INERTO_MODULE,
                                                   "sender_sleep_tmo=5\n", false, "pt_connect_MAIN");
        // Append mode keeps the connection settings WriteSettings has just written. The stream is
        // a temporary, so it is flushed and closed at the end of this statement, before the path
        // is handed to the global data.
        std::ofstream(settingsPath, std::ios::app) << testsupport::IniText()
                                                          .Section("Classes")
                                                          .Key("TQBR", "desc/main.dsc")
                                                          .Section("Tags")
                                                          .Key("TQBR", "EQTV")
                                                          .Section("Firms")
                                                          .Key("MC0001", "TQBR")
                                                          .Section("MC0001")
                                                          .Key("FirmName", "Alpha")
                                                          .Key("L01-00000F00", "TQBR")
                                                          .Text();
        // The gate gets a plain pointer to this object, so the global data has to be made first
        // and must live as long as the gate does.
        global = std::make_unique<TS::Kestrin::CKestrinGlobal>(settingsPath, "", folder / "gate-e2e.mte",
                                                               &stopEvent, true, std::vector<std::string>{});
        gate = std::make_unique<TS::Kestrin::CKestrinTS>(global.get(), TS::Kestrin::DefaultFileLoaders());
        TS::Kestrin::CFileLoaders loaders = gate_test::LoadersWithoutMsePriceRanges();
        // Stands in for the CSV file: it adds one security, SBER of class TQBR, and its answer
        // becomes the result of the securities step. The class must already be loaded by then,
        // which the order of the steps in Load gives.
        loaders.securitiesCsv = [](const TS::Kestrin::CLoaderInputs& inputs) {
            return gate_test::AddSecurity(inputs.global, {"TQBR", "SBER", "SUR", "SUR"});
        };
        gate->SetLoaders(loaders);
    }

    std::string settingsPath;
};

TEST_F(GatePublishing, TheLoadedContainersReachTheServerWithTheGatesMarket)
{
    // The load comes before the portal exists, so the containers already hold their records when
    // publishing begins.
    ASSERT_EQ(gate->Load(), TS::Kestrin::LoadResult::Started);

    const TS::Vesk::CPortalSettings settings =
        gate_test::MainPortalSettings({"Classes", "Securities", "Firms", "TrdAccs", "Positions"});
    // The market id is asked from the gate and travels with the portal; the check for 6 further
    // down shows that this same number reached the server.
    portal = std::make_unique<gate_test::CQuickDataPortal>(global.get(), settings,
                                                           gate->GetMarketId(settings.name));
    ASSERT_TRUE(portal->Connect());
    std::shared_ptr<tsim::Session> session = server->WaitSession(Timeout);
    ASSERT_NE(session, nullptr);
    tsim::DataLedger* ledger = session->Protocol()->Ledger();
    ASSERT_NE(ledger, nullptr);
    ASSERT_TRUE(portal->WaitInitDone());

    // Records arrive on their own time after the connection is up, so the test waits until at
    // least one of each kind is there. The exact numbers are checked afterwards on the ledger.
    EXPECT_TRUE(ledger->WaitUntil(
        [](const tsim::DataLedger::State& s)
        { return CountIn(s, FirmId) >= 1 && CountIn(s, TrdAccId) >= 1 && CountIn(s, PositionId) >= 1; },
        Timeout));
    const tsim::DataLedger::State state = ledger->Snapshot();
    // Compared with an empty vector rather than by size, so a failure prints the texts of the
    // faults.
    EXPECT_EQ(state.faults, std::vector<std::string>{});
    EXPECT_TRUE(state.market);
    EXPECT_EQ(state.marketId, 6);
    EXPECT_EQ(ledger->Keys(FirmId), std::vector<std::string>{"MC0001"});
    EXPECT_EQ(ledger->Keys(TrdAccId), std::vector<std::string>{"MC0001|L01-00000F00"});
    // The key joins the firm MC0001, the SUR given with the security and the tag EQTV, which
    // [Tags] assigns to the firm's class TQBR.
    EXPECT_EQ(ledger->Keys(PositionId), std::vector<std::string>{"MC0001|SUR|EQTV"});
    EXPECT_EQ(ledger->Count(FirmId), 1u);
    EXPECT_EQ(ledger->Count(PositionId), 1u);
}

// The text of one language of a reply header; empty when the reply has none.
std::string ReplyText(const ZELF_TRANS_REPLY_HEADER_EX2& header, int16_t lang)
{
    // The index stays below both the count in the header and 2, so a larger count reads no further
    // slots. A negative reply_count is raised to 0 before the cast, since as a size_t it would
    // become a huge length.
    for (int i = 0; i < header.replies_count && i < 2; ++i)
        if (header.replies[i].lang_id == lang)
            return std::string(reinterpret_cast<const char*>(header.replies[i].reply),
                               static_cast<std::size_t>(std::max<int16_t>(header.replies[i].reply_count, 0)));
    return {};
}

TEST_F(GatePublishing, ATransactionOfAnAnnouncedDescriptionGetsTheGatesRefusal)
{
    ASSERT_EQ(gate->Load(), TS::Kestrin::LoadResult::Started);
    {
        // The description is added after Load, because the class it belongs to exists only from
        // then on.
        TS::CClass* cls = TS::Kestrin::GetClasses(*global)->FindClass("TQBR");
        ASSERT_NE(cls, nullptr);
        auto description = std::make_unique<TS::CTransaction>();
        description->SetTransId(5);
        description->SetTransName("NEW_ORDER");
        description->SetTransInfo(1);
        ASSERT_TRUE(cls->GetTransactions().Add(description));
    }
    // The kernel is attached before the portal connects, so it is in place when the transaction
    // arrives. It is taken off again only after the portal has been disconnected.
    global->SetKernel(gate.get());

    const TS::Vesk::CPortalSettings settings = gate_test::MainPortalSettings({});
    TS::Vesk::CTransactionPortal portal(global.get(), settings);
    ASSERT_TRUE(portal.Connect());
    std::shared_ptr<tsim::Session> session = server->WaitSession(Timeout);
    ASSERT_NE(session, nullptr);
    tsim::TransactionDesk desk(*session->Protocol());
    tsim::TransactionDesk::Transaction transaction;
    // The id 5 and the action NEW_ORDER repeat the description added to TQBR above, so the refusal
    // is not caused by an unknown transaction.
    transaction.header.trans_id = 5;
    std::strcpy(transaction.header.firm_id, "MC0001");
    std::strcpy(transaction.header.user_id, "U1");
    std::strcpy(transaction.header.user_name, "Trader");
    std::strcpy(transaction.header.user_phone, "1");
    transaction.data = "ACTION=NEW_ORDER";
    ASSERT_TRUE(desk.Send(transaction));

    // The reply is fetched first and checked for presence only after the portal and the kernel are
    // detached: a failing ASSERT leaves the test at once and would skip that cleanup.
    const std::optional<tsim::TransactionDesk::Reply> reply = desk.NextReply(Timeout);
    portal.Disconnect();
    global->SetKernel(nullptr);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.trans_status, 'u');
    // One reply carries both texts, told apart by language id: 9 gives the English one and 25 the
    // Russian one.
    EXPECT_EQ(ReplyText(reply->header, 9), "Transaction isn't supported.");
    // The literal in the source is UTF-8 while the reply holds Windows-1251 bytes, so the expected
    // text is converted before the comparison.
    EXPECT_EQ(ReplyText(reply->header, 25),
              Library::Utils::Utf16ToCp1251(Library::Utils::Utf8ToUtf16("Транзакция не поддерживается.")));
}
} // namespace
