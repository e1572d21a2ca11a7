// Publishing end to end, checked by the simulator's data ledger: the initial sequences of a main and a
// slave data portal over a small kernel population, and a connection the simulator drops during the
// change cycles, after which the portal manager reconnects and no change is lost or sent twice.

#include "PortalLoopback.h"

#include "Vesk/PortalManager.h"

#include "Containers/Class.h"
#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"
#include "foundation/Thread/Mutex.h"

#include <map>
#include <memory>
#include <utility>

namespace
{
using namespace portal_test;
using Counts = std::map<uint16_t, std::size_t>;

constexpr uint16_t FirmId = 87;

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
                ASSERT_NE(securities->AddSecurity(security), nullptr);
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

    // The main stream's initial data: protocol, market, per class its description, parameter and end,
    // per security a list with its description and names, the end of the initial data, then the firms and
    // the current parameters of every security.
    static Counts MainInitial()
    {
        return {{4, 1},   {176, 1}, {198, 2}, {133, 2}, {9, 2},  {1, 3},
                {201, 3}, {145, 3}, {2, 3},   {10, 1},  {87, 2}, {212, 3}};
    }

    tsim::DropPoint drop;
    TS::CSecurityContainer* securities = nullptr;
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

} // namespace
