// Publishing end to end, checked by the simulator's data ledger: the initial sequences of a main and a
// slave data portal over a small kernel population, and a connection the simulator drops during the
// change cycles, after which the portal manager reconnects and no change is lost or sent twice.

#include "PortalLoopback.h"

#include "Vesk/PortalManager.h"

#include "Containers/Class.h"
#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"
#include "foundation/Thread/Mutex.h"
#include "testsupport/LedgerWait.h"
#include "testsupport/ScopedEnvironment.h"

#include <map>
#include <memory>
#include <utility>

namespace
{
using namespace portal_test;
using Counts = std::map<uint16_t, std::size_t>;

constexpr uint16_t FirmId = 87;
constexpr uint16_t ParamsId = 212;

// Two classes, three securities and two firms; the ledger on every session of the simulator.
class Publishing : public PortalLoopback
{
protected:
    void SetUp() override
    {
        simulatorOptions.protocol.ledger = tsim::DataLedger::Options{drop};
        PortalLoopback::SetUp();
        auto* classes = Register("Classes", std::make_unique<TS::CClassContainer>());
        securities = Register("Securities", std::make_unique<TS::CSecurityContainer>(0));
        const std::vector<std::pair<const char*, std::vector<const char*>>> population = {
            {"TQBR", {"SBER", "GAZP"}}, {"SPBFUT", {"SiH5"}}};
        for (const auto& [code, secs] : population)
        {
            auto cls = std::make_unique<TS::CClass>();
            cls->SetClassCode(code);
            cls->SetKind(1);
            cls->GetParDescs().push_back(TS::Data::CParameter("lotsize"));
            TS::CClass* raw = cls.get();
            classes->AddElement(std::move(cls));
            for (const char* sec : secs)
            {
                auto security = std::make_unique<TS::CSecurity>();
                security->SetClass(raw);
                security->SetSecCode(sec);
                security->SetScale(2);
                security->SetLotSize(10);
                security->SetName(sec, sec, Library::Lang::English);
                TS::CSecurity* record = security.get();
                TS::CContainer::CElement* element = securities->AddSecurity(security);
                ASSERT_NE(element, nullptr);
                const std::string key = std::string(code) + "|" + sec;
                securityEntries.push_back({key, record, element});
                lots[key] = 10;
            }
        }
        firms = Register("Firms", std::make_unique<TS::CFirmContainer>(), true);
        for (const char* code : {"F1", "F2"})
        {
            auto firm = std::make_unique<TS::CFirm>();
            firm->SetFirmId(code);
            firm->SetName(std::string("Firm ") + code);
            firm->SetClasses({"TQBR", "SPBFUT"});
            firmRecords.push_back(firm.get());
            firmElements.push_back(firms->AddFirm(std::move(firm)));
        }
    }

    // Gives the firm a new name and queues it as changed, as a writer does (under the registry's lock).
    void Rename(std::size_t index, const std::string& name)
    {
        const Library::Thread::Lock guard(*registry);
        firmRecords[index]->SetName(name);
        names[firmRecords[index]->GetFirmId()] = name;
        firms->MarkChanged(firmElements[index]->GetId());
    }

    // Gives the security a new lot size (its one current parameter) and queues it as changed.
    void ChangeLot(std::size_t index, int lot)
    {
        const Library::Thread::Lock guard(*registry);
        const SecurityEntry& entry = securityEntries[index];
        entry.record->SetLotSize(lot);
        lots[entry.key] = lot;
        securities->MarkChanged(entry.element->GetId());
    }

    static Counts CountsOf(const tsim::DataLedger::State& state)
    {
        return Counts(state.counts.begin(), state.counts.end());
    }
    static std::size_t Total(const Counts& counts)
    {
        std::size_t total = 0;
        for (const auto& [id, count] : counts)
            total += count;
        return total;
    }
    // The firm name in the last firm description the ledger holds under the code.
    static std::string LastName(const tsim::DataLedger& ledger, const std::string& code)
    {
        const std::optional<std::vector<uint8_t>> image = ledger.Last(FirmId, code);
        if (!image || image->size() < 13 + 129)
            return {};
        const char* name = reinterpret_cast<const char*>(image->data()) + 13;
        return std::string(name, strnlen(name, 129));
    }

    // The lot size in the last current parameters the ledger holds under the key; -1 when the record
    // carries none.
    static int64_t LastLot(const tsim::DataLedger& ledger, const std::string& key)
    {
        const std::optional<std::vector<uint8_t>> image = ledger.Last(ParamsId, key);
        ZELF_CURRENT_PARAMS_EX values{};
        if (!image)
            return -1;
        std::memcpy(&values, image->data(), std::min(image->size(), sizeof values));
        if (values.mask_count < 1 || (values.mask[0] & 1) == 0 || values.ldata_count < 1)
            return -1;
        return values.ldata[0];
    }

    // The main stream's initial data: protocol, market, per class its description, parameter and end,
    // per security a list with its description and names, the end of the initial data, then the firms and
    // the current parameters of every security.
    static Counts MainInitial()
    {
        return {{4, 1},   {176, 1}, {198, 2}, {133, 2}, {9, 2},  {1, 3},
                {201, 3}, {145, 3}, {2, 3},   {10, 1},  {87, 2}, {212, 3}};
    }

    // Waits, record by record, until the ledger's last firm descriptions carry the kernel's names and its
    // last current parameters the kernel's lot sizes.
    bool WaitCurrent(const tsim::DataLedger& ledger) const
    {
        return testsupport::WaitLedgerHolds(
            ledger,
            [&]
            {
                bool current = true;
                for (const auto& [code, name] : names)
                    current = current && LastName(ledger, code) == name;
                for (const auto& [key, lot] : lots)
                    current = current && LastLot(ledger, key) == lot;
                return current;
            },
            Timeout);
    }

    struct SecurityEntry
    {
        std::string key; // class and security code as the ledger keys them
        TS::CSecurity* record = nullptr;
        TS::CContainer::CElement* element = nullptr;
    };

    tsim::DropPoint drop;
    TS::CSecurityContainer* securities = nullptr;
    std::vector<SecurityEntry> securityEntries;
    std::map<std::string, int64_t> lots;
    TS::CFirmContainer* firms = nullptr;
    std::vector<TS::CFirm*> firmRecords;
    std::vector<TS::CContainer::CElement*> firmElements;
    std::map<std::string, std::string> names;
};

TEST_F(Publishing, InitialSequencesOfMainAndSlaveKeepTheirOrderAndCounts)
{
    CHeldPortal& main = Connect(Settings(1, {"Classes", "Securities", "Firms"}));
    tsim::DataLedger* mainLedger = peer->Ledger();
    CHeldPortal& slave = Connect(Settings(2, {"Classes", "Firms"}));
    tsim::DataLedger* slaveLedger = peer->Ledger();
    ASSERT_NE(mainLedger, nullptr);
    ASSERT_NE(slaveLedger, nullptr);
    ASSERT_TRUE(main.WaitInitDone());
    ASSERT_TRUE(slave.WaitInitDone());

    // The slave sends the firms in its first cycle, after its initial data.
    const std::vector<std::pair<tsim::DataLedger*, Counts>> cases = {
        {mainLedger, MainInitial()}, {slaveLedger, {{3, 1}, {176, 1}, {38, 2}, {10, 1}, {87, 2}}}};
    for (const auto& [ledger, expected] : cases)
    {
        const std::size_t total = Total(expected);
        EXPECT_TRUE(
            ledger->WaitUntil([&](const tsim::DataLedger::State& s) { return s.records >= total; }, Timeout));
        const tsim::DataLedger::State state = ledger->Snapshot();
        EXPECT_EQ(state.faults, std::vector<std::string>{});
        EXPECT_EQ(CountsOf(state), expected);
        EXPECT_TRUE(state.toEndOfInitial.has_value());
        EXPECT_TRUE(state.market);
        EXPECT_EQ(state.marketId, 6);
        EXPECT_EQ(state.tradeSessionDate, 20250307);
    }
    EXPECT_EQ(mainLedger->Snapshot().stream, tsim::StreamKind::MAIN);
    EXPECT_EQ(slaveLedger->Snapshot().stream, tsim::StreamKind::SLAVE);
    EXPECT_EQ(mainLedger->Keys(FirmId), (std::vector<std::string>{"F1", "F2"}));
}

// The first connection is dropped right after the first firm of the change cycles.
class PublishingReconnect : public Publishing
{
protected:
    PublishingReconnect()
    {
        moreSettings = "reconnect_timeout=0\n";
        drop.afterId = FirmId;
        drop.occurrence = 3;
        drop.budget = std::make_shared<std::atomic<int>>(1);
    }

    // The next session over which records arrive (a connect that fails on the way is retried).
    std::shared_ptr<tsim::Session> Live()
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            std::shared_ptr<tsim::Session> next = server->WaitSession(Timeout);
            if (next == nullptr)
                return nullptr;
            tsim::ProtocolPeer* protocol = next->Protocol();
            if (protocol != nullptr && protocol->Ledger() != nullptr &&
                protocol->Ledger()->WaitUntil([](const tsim::DataLedger::State& s) { return s.records > 0; },
                                              Timeout))
                return next;
        }
        return nullptr;
    }
};

TEST_F(PublishingReconnect, DroppedConnectionIsRestartedAndNoChangeIsLostOrRepeated)
{
    const testsupport::LogWatch log;
    TS::Vesk::CPortalCreator creator;
    TS::Vesk::CPortalManager manager(registry.get(), &creator, "MAIN", 6);
    ASSERT_NO_FATAL_FAILURE(portal_test::StartOnePortal(manager));

    const std::shared_ptr<tsim::Session> first = Live();
    ASSERT_NE(first, nullptr);
    tsim::DataLedger& firstLedger = *first->Protocol()->Ledger();
    const std::size_t initial = Total(MainInitial());
    ASSERT_TRUE(firstLedger.WaitUntil([&](const tsim::DataLedger::State& s) { return s.records >= initial; },
                                      Timeout));
    // The first change reaches the drop point. The client library reports the loss (a send of the portal
    // may fail before it, or be queued); the manager then restarts the portal.
    Rename(0, "Before drop");
    ASSERT_TRUE(firstLedger.WaitUntil([](const tsim::DataLedger::State& s) { return s.dropped; }, Timeout));
    Rename(1, "Lost");
    EXPECT_EQ(firstLedger.Snapshot().records, initial + 1);

    // The restarted portal sends the whole initial data again, with every firm as the kernel holds it.
    const std::shared_ptr<tsim::Session> second = Live();
    ASSERT_NE(second, nullptr);
    tsim::DataLedger& ledger = *second->Protocol()->Ledger();
    ASSERT_TRUE(
        ledger.WaitUntil([&](const tsim::DataLedger::State& s) { return s.records >= initial; }, Timeout));
    EXPECT_EQ(CountsOf(ledger.Snapshot()), MainInitial());
    EXPECT_EQ(LastName(ledger, "F1"), "Before drop");
    EXPECT_TRUE(WaitCurrent(ledger)) << "the restarted portal's initial data is the kernel's";

    // A stream of changes of firms and of securities' current parameters: the ledger ends with the
    // kernel's value of every firm and every security.
    for (int round = 0; round < 20; ++round)
    {
        Rename(static_cast<std::size_t>(round % 2), "Name " + std::to_string(round));
        ChangeLot(static_cast<std::size_t>(round) % securityEntries.size(), 100 + round);
    }
    EXPECT_TRUE(WaitCurrent(ledger));

    // Five changes of one firm and of one security before a cycle send each once; a later change of the
    // other firm marks the end.
    const std::string burstFirm = firmRecords[1]->GetFirmId();
    const std::string burstSecurity = securityEntries[2].key;
    const std::size_t before = ledger.Count(FirmId, burstFirm);
    const std::size_t paramsBefore = ledger.Count(ParamsId, burstSecurity);
    {
        const Library::Thread::Lock guard(*registry);
        for (int change = 0; change < 5; ++change)
        {
            Rename(1, "Burst " + std::to_string(change));
            ChangeLot(2, 500 + change);
        }
    }
    Rename(0, "Marker");
    EXPECT_TRUE(WaitCurrent(ledger));
    // A cycle takes an element off its queue before it takes the registry's lock: one that took the
    // firm or the security just before the burst sends the burst's last value, and the change queued
    // meanwhile sends that value once more. Five changes never give more than those two records, and
    // the last one carries the last value (WaitCurrent).
    const std::size_t firmSent = ledger.Count(FirmId, burstFirm) - before;
    const std::size_t paramsSent = ledger.Count(ParamsId, burstSecurity) - paramsBefore;
    EXPECT_GE(firmSent, 1u);
    EXPECT_LE(firmSent, 2u);
    EXPECT_GE(paramsSent, 1u);
    EXPECT_LE(paramsSent, 2u);
    EXPECT_EQ(ledger.Snapshot().faults, std::vector<std::string>{});

    manager.StopManager();
    const std::string text = log.Text();
    EXPECT_GE(testsupport::CountOf(text, "Restart data and transaction portals."), 1);
    EXPECT_GE(testsupport::CountOf(text,
                                   "VESK server connection has broken. ZEL Error. Connection corrupted for "
                                   "Data portal 'MAIN' [err_code=0, err_desc="),
              1)
        << text;
}

// A server that stops reading while the kernel keeps changing two records a few at a time: the queue
// grows slowly, and the client library's check of the connection ends the portal's thread with its error.
TEST_F(Publishing, StalledServerEndsThePortalsThreadWithItsError)
{
    CSinkCapture sink;
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms"}));
    ASSERT_TRUE(portal.WaitInitDone());
    const std::size_t initial = Total(MainInitial());
    ASSERT_TRUE(peer->Ledger()->WaitUntil(
        [&](const tsim::DataLedger::State& s) { return s.records >= initial; }, Timeout));
    session->StopReading();
    const std::string filler(100, 'x');
    // The client library's check of the connection runs out after some five seconds.
    const auto deadline = std::chrono::steady_clock::now() + Timeout + 5s;
    bool ended = false;
    for (int round = 0; !ended && std::chrono::steady_clock::now() < deadline; ++round)
    {
        Rename(static_cast<std::size_t>(round % 2), filler + std::to_string(round));
        ended = sink.WaitError(13, 5ms) && !portal.IsConnected();
    }
    ASSERT_TRUE(ended) << log.Text();
    portal.Stop();
    const std::string text = log.Text();
    EXPECT_GE(testsupport::CountOf(text,
                                   "VESK server connection has broken. ZEL Error. Connection corrupted for "
                                   "Data portal 'MAIN' [err_code=0, err_desc="),
              1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "Thread Data Portal 'MAIN' has been stopped."), 1) << text;
}

// Many firms and a server that stops reading: each change cycle sends every firm, the transport's send
// queue fills to its limit, the send that finds no room fails, the portal reports it and ends its thread,
// and the portal manager restarts the portal, which sends the whole initial data again.
class PublishingQueueLimit : public PublishingReconnect
{
protected:
    PublishingQueueLimit()
    {
        drop = tsim::DropPoint{};
        // The stalled server still sends its keep-alives: the full queue, not the server's silence, is
        // what ends the portal's cycle here.
        simulatorOptions.keepAliveInterval = std::chrono::seconds(1);
    }

    void SetUp() override
    {
        PublishingReconnect::SetUp();
        // Large records (a long name and a long list of classes), so that few cycles fill the queue.
        const std::string longName(120, 'n');
        TS::CFirm::ClassCodes classes;
        for (int i = 0; i < 150; ++i)
            classes.insert("C" + std::to_string(1000 + i));
        for (int i = 0; i < ExtraFirms; ++i)
        {
            auto firm = std::make_unique<TS::CFirm>();
            firm->SetFirmId("X" + std::to_string(i));
            firm->SetName(longName);
            firm->SetClasses(classes);
            firmElements.push_back(firms->AddFirm(std::move(firm)));
        }
    }

    void MarkAllFirms()
    {
        const Library::Thread::Lock guard(*registry);
        for (TS::CContainer::CElement* element : firmElements)
            firms->MarkChanged(element->GetId());
    }

    static Counts Initial()
    {
        Counts counts = MainInitial();
        counts[FirmId] += ExtraFirms;
        return counts;
    }

    static constexpr int ExtraFirms = 3000;
};

TEST_F(PublishingQueueLimit, FullSendQueueFailsTheSendAndTheRestartedPortalSendsEverythingAgain)
{
    // A queue of 1 MiB instead of 16 fills with a few rounds of firms: what the test shows is the same,
    // and the volume fits a slow machine.
    constexpr unsigned QueueLimit = 1024 * 1024;
    const testsupport::ScopedEnvironment smallQueue("XW_SEND_QUEUE_LIMIT", std::to_string(QueueLimit));
    const testsupport::LogWatch log;
    TS::Vesk::CPortalCreator creator;
    TS::Vesk::CPortalManager manager(registry.get(), &creator, "MAIN", 6);
    manager.SetPollStep(10);
    manager.LoadSettings();
    ASSERT_TRUE(manager.Start(nullptr));

    const std::shared_ptr<tsim::Session> first = Live();
    ASSERT_NE(first, nullptr);
    const std::size_t initial = Total(Initial());
    ASSERT_TRUE(first->Protocol()->Ledger()->WaitUntil(
        [&](const tsim::DataLedger::State& s) { return s.records >= initial; }, Timeout));
    first->StopReading();
    // Each round queues every firm again, until the restarted portal connects anew (the bound only
    // guards against a portal that never comes back).
    std::shared_ptr<tsim::Session> second;
    const auto deadline = std::chrono::steady_clock::now() + 3 * Timeout;
    while (second == nullptr && std::chrono::steady_clock::now() < deadline)
    {
        MarkAllFirms();
        second = server->WaitSession(50ms);
    }
    ASSERT_NE(second, nullptr) << log.Text();
    ASSERT_NE(second->Protocol(), nullptr);
    tsim::DataLedger& ledger = *second->Protocol()->Ledger();
    ASSERT_TRUE(
        ledger.WaitUntil([&](const tsim::DataLedger::State& s) { return s.records >= initial; }, Timeout));
    const tsim::DataLedger::State state = ledger.Snapshot();
    EXPECT_EQ(state.faults, std::vector<std::string>{});
    // Every firm arrived; a change marked while the portal restarted may send some twice.
    Counts counts = CountsOf(state);
    EXPECT_GE(counts[FirmId], Initial()[FirmId]);
    EXPECT_EQ(ledger.Keys(FirmId).size(), static_cast<std::size_t>(2 + ExtraFirms));
    counts.erase(FirmId);
    Counts expected = Initial();
    expected.erase(FirmId);
    EXPECT_EQ(counts, expected);
    manager.StopManager();

    const std::string text = log.Text();
    const std::string limit = "the limit is " + std::to_string(QueueLimit) + " bytes";
    EXPECT_GE(
        testsupport::CountOf(text, "Connection corrupted for Data portal 'MAIN' [err_code=0, err_desc="), 1)
        << text;
    EXPECT_GE(testsupport::CountOf(text, "Send queue is full"), 1) << text;
    EXPECT_GE(testsupport::CountOf(text, limit), 1) << text;
    EXPECT_GE(
        testsupport::CountOf(text, "Error in data portal 'MAIN' connection. Unable to send Firms info."), 1)
        << text;
    EXPECT_GE(testsupport::CountOf(text, "Restart data and transaction portals."), 1);
}
} // namespace
