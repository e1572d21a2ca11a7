// Statistics end to end: transactions reported through the registry's forwarders, one interval ticked by
// the test, and the alert of type 990 that the main data portal sends through the real client library to
// the simulator, with its 200-byte body; a slave data portal (kind 8) does not carry it.

#include "StatisticFixtures.h"

#include "Statistics/StatisticAlert.h"

#include "Containers/KeyedContainers.h"
#include "Containers/ReaderSlot.h"
#include "Containers/SecurityContainer.h"

#include "Vesk/DataPortal.h"
#include "Vesk/PortalSettings.h"

#include "testsupport/LogCapture.h"
#include "testsupport/ZelRecordLoopback.h"
#include "zel/RecordApi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace
{
using namespace statistic_test;
using Record = tsim::ProtocolPeer::Record;
using TS::Statistic::TF_KILL_ORDER;
using TS::Statistic::TF_NEW_ORDER;

constexpr uint32_t Day = 20250307;

// A record of the system queue that every data portal sends, of any kind: one firm description.
class CMarker : public TS::CData
{
public:
    ~CMarker() override
    {
        for (sFirmDescEx2* buffer : m_buffers)
            delete_sFirmDescEx2(buffer);
    }
    void ToDataLog(std::string& text) const override { text += "Marker"; }
    bool FillRecord(uint32_t reader, uint16_t) override
    {
        if (!TS::IsReaderSlot(reader))
            return false;
        sFirmDescEx2*& buffer = m_buffers[reader];
        if (buffer == nullptr)
            buffer = new_sFirmDescEx2();
        zero_sFirmDescEx2(buffer);
        set_sFirmDescEx2_firmid(buffer, "MARK");
        return true;
    }
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t) override
    {
        return send_firm_desc_ex2(connection, m_buffers[reader]) == 0;
    }

private:
    std::array<sFirmDescEx2*, TS::ReaderSlotCount> m_buffers{};
};

// A data portal whose first cycle starts after a short wait; its thread ends before its object goes.
class CQuickPortal : public TS::Vesk::CDataPortal
{
public:
    CQuickPortal(TS::CGlobalData* registry, const TS::Vesk::CPortalSettings& settings)
        : CDataPortal(registry, settings, 6, Day)
    {
        SetInitialWaitStep(10);
    }
    ~CQuickPortal() override { Stop(); }
};

class StatisticsEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::LogCapture::Start();
        server = zel_loopback::StartSimulator();
        ASSERT_TRUE(server->Listening());
        settingsPath = zel_loopback::WriteSettings(
            "statistics.ini", server->Port(), INERTO_MODULE,
            "sender_sleep_tmo=5\n[Statistic]\nSendTimeOut=10\nStartSendTimeOut=0\nSendZeros=0\n", false,
            "pt_connect_MAIN");
        registry = std::make_unique<TS::CGlobalData>(settingsPath, "", zel_loopback::Folder() / "stat.mte",
                                                     &stopEvent, nullptr, true, std::vector<std::string>{});
        // The standard containers the data portals' initial sequence names, empty.
        ASSERT_TRUE(registry->RegisterContainer("Classes", std::make_unique<TS::CClassContainer>()));
        ASSERT_TRUE(registry->RegisterContainer("Securities", std::make_unique<TS::CSecurityContainer>(0)));
        ASSERT_TRUE(registry->RegisterContainer("Firms", std::make_unique<TS::CFirmContainer>()));
        stepped.clock->SetLocal(Local(Day, 120000));
        auto module = stepped.Make(registry.get());
        statistic = module.get();
        ASSERT_TRUE(registry->SetStatistic(std::move(module)));
        registry->CreateMessageQueue();
        ASSERT_TRUE(stepped.WaitForWait(1));
    }
    void TearDown() override
    {
        portals.clear();
        registry.reset();
        server.reset();
    }

    // A connected data portal of MAIN (kind 1 main, 2 slave) over the system queue, and its session.
    tsim::ProtocolPeer* Connect(uint32_t kind)
    {
        TS::Vesk::CPortalSettings settings;
        settings.name = "MAIN";
        settings.portalKind = kind;
        settings.portalId = kind;
        settings.queueNames = {TS::CGlobalData::SystemQueueName};
        settings.UpdateDisplayName();
        portals.push_back(std::make_unique<CQuickPortal>(registry.get(), settings));
        if (!portals.back()->Connect())
        {
            ADD_FAILURE() << "the data portal did not connect\n" << log.Text();
            return nullptr;
        }
        EXPECT_TRUE(portals.back()->WaitInitDone());
        const std::shared_ptr<tsim::Session> session = server->WaitSession(Timeout);
        EXPECT_NE(session, nullptr);
        sessions.push_back(session);
        return session ? session->Protocol() : nullptr;
    }

    void Transaction(uint16_t type, int64_t micros)
    {
        const uint32_t number = registry->NextTransactionNumber();
        registry->StatOnTransIn(type, number);
        stepped.clock->AdvanceMicros(micros);
        registry->StatOnReplyOut(number, true);
    }

    static std::optional<std::size_t> Find(const std::vector<Record>& records, uint16_t id,
                                           std::size_t from = 0)
    {
        for (std::size_t i = from; i < records.size(); ++i)
            if (records[i].id == id)
                return i;
        return std::nullopt;
    }

    const testsupport::LogWatch log;
    std::unique_ptr<tsim::Server> server;
    std::string settingsPath;
    Library::Thread::Event stopEvent{false};
    CSteppedModule stepped;
    std::unique_ptr<TS::CGlobalData> registry;
    TS::Statistic::CStatistic* statistic = nullptr;
    std::vector<std::unique_ptr<CQuickPortal>> portals;
    std::vector<std::shared_ptr<tsim::Session>> sessions;
};

TEST_F(StatisticsEndToEnd, TheIntervalsAlertReachesTheServerThroughTheMainDataPortal)
{
    tsim::ProtocolPeer* main = Connect(TS::Vesk::CPortalSettings::MainPortal);
    tsim::ProtocolPeer* slave = Connect(TS::Vesk::CPortalSettings::SlavePortal);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(slave, nullptr);
    const std::size_t mainBefore = main->Snapshot().records.size();
    const std::size_t slaveBefore = slave->Snapshot().records.size();

    statistic->RegisterTransaction(11, TF_NEW_ORDER);
    statistic->RegisterTransaction(12, TF_KILL_ORDER);
    Transaction(11, 1500);
    Transaction(11, 2500);
    Transaction(12, 400);
    ASSERT_TRUE(stepped.Step());
    ASSERT_TRUE(stepped.Tick());

    // The alert's header, then its body in one buffer piece.
    ASSERT_TRUE(main->WaitUntil(
        [&](const tsim::ProtocolPeer::State& s)
        {
            const std::optional<std::size_t> header = Find(s.records, 186, mainBefore);
            return header && Find(s.records, 34, *header);
        },
        Timeout));
    const std::vector<Record> records = main->Snapshot().records;
    const std::size_t at = *Find(records, 186, mainBefore);
    const auto header = zel_loopback::As<ZELF_ALERT_HEADER_EX4>(records[at]);
    EXPECT_EQ(header.type, 990u);
    EXPECT_EQ(header.send_type, 4u);
    EXPECT_EQ(header.body_size, 200u);
    EXPECT_EQ(header.flags, 0u);
    EXPECT_EQ(header.firm_id[0], '\0');
    const std::size_t bodyAt = *Find(records, 34, at);
    EXPECT_EQ(bodyAt, at + 1);
    const auto piece = zel_loopback::As<ZELF_VBUFFER>(records[bodyAt]);
    ASSERT_EQ(piece.vbuffer_count, 200);
    EXPECT_EQ(piece.part_flag, 4); // the only piece is the last

    auto word = [&](std::size_t offset)
    {
        uint64_t value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | piece.vbuffer[offset + static_cast<std::size_t>(i)];
        return value;
    };
    auto real = [&](std::size_t offset) { return std::bit_cast<double>(word(offset)); };
    EXPECT_EQ(word(0), 3u);      // replied
    EXPECT_EQ(word(8), 0u);      // completed orders
    EXPECT_EQ(real(16), 0.3);    // replied per second
    EXPECT_EQ(real(48), 1500.0); // new orders, in to reply out: minimum
    EXPECT_EQ(real(56), 2500.0); // maximum
    EXPECT_EQ(real(64), 2000.0); // average
    EXPECT_EQ(word(120), 2u);    // new-order successes
    EXPECT_EQ(real(128), 0.2);
    EXPECT_EQ(word(136), 1u); // kill-order successes
    EXPECT_EQ(real(144), 0.1);
    for (std::size_t offset : {176u, 184u, 192u})
        EXPECT_EQ(real(offset), 400.0) << offset;
    for (std::size_t offset : {24u, 32u, 40u, 72u, 80u, 88u, 96u, 104u, 112u, 152u, 160u, 168u})
        EXPECT_EQ(word(offset), 0u) << offset;

    // The slave data portal's cycles (kind 8) pass the alert by: a record queued after it arrives alone.
    registry->GetSystemQueue()->Push(std::make_unique<CMarker>());
    ASSERT_TRUE(slave->WaitUntil([&](const tsim::ProtocolPeer::State& s)
                                 { return Find(s.records, 87, slaveBefore).has_value(); },
                                 Timeout));
    EXPECT_FALSE(Find(slave->Snapshot().records, 186, slaveBefore).has_value());
    EXPECT_FALSE(Find(slave->Snapshot().records, 34, slaveBefore).has_value());

    // With the portals stopped, the data log holds the alert's line from the main data portal alone.
    portals.clear();
    const std::string dataLog = zel_loopback::Folder().Read("stat.mte");
    const std::string line = " STAT: [3][0.3][0][2][0.2][1][0.1][0][0][0][1500][2500][2000][0][0][0][0][0][0]"
                             "[0][0][0][400][400][400]\n";
    EXPECT_EQ(testsupport::CountOf(dataLog, line), 1) << dataLog;
    EXPECT_EQ(testsupport::CountOf(dataLog, "STAT: "), 1);
    const std::size_t stat = dataLog.find(" STAT: ");
    ASSERT_NE(stat, std::string::npos);
    const std::size_t lineStart = dataLog.rfind('\n', stat) + 1;
    EXPECT_EQ(dataLog.substr(lineStart, 6), "MAIN: ");
}
} // namespace
