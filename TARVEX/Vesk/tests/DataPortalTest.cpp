// The data portal end to end: through the real client library over TCP to the simulator, with the
// kernel's class, security and firm records in a registry, and probe records where a fault is staged.

#include "PortalLoopback.h"

#include "Containers/Class.h"
#include "Containers/KeyedContainers.h"
#include "Containers/SecurityContainer.h"
#include "foundation/Thread/Mutex.h"
#include "testsupport/TextForm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace portal_test;
using TS::Vesk::CPortalSettings;

// The length of the data log's header line "=> d[d] Mon yyyy (Day) hh:mm:ss.mmm (pt_connect_MAIN) <=\n"
// at `at`, or 0 when there is none.
size_t HeaderLengthAt(const std::string& text, size_t at)
{
    constexpr std::string_view rest = " @~~ #### (@~~) ##:##:##.### (pt_connect_MAIN) <=\n";
    if (!testsupport::HoldsFormAt(text, at, "=> #"))
        return 0;
    const size_t day = testsupport::HoldsFormAt(text, at + 3, "##") ? 2 : 1;
    return testsupport::HoldsFormAt(text, at + 3 + day, rest) ? 3 + day + rest.size() : 0;
}

// Adds a probe for each code the sink takes, then "BAD", which it refuses, and "NEVER", which the portal
// must not reach; with `copied`, probes whose lines go to the writer as copies of their codes.
void AddProbesEndingInARefusal(CProbeStore& probes, const std::vector<std::string>& taken,
                               bool copied = false)
{
    const auto made = [&](const std::string& code)
    {
        auto probe = std::make_unique<CProbe>(code);
        if (copied)
            probe->CopyText();
        return probe;
    };
    for (const std::string& code : taken)
        probes.AddElement(made(code));
    auto refusing = made("BAD");
    refusing->Refuse();
    probes.AddElement(std::move(refusing));
    probes.AddElement(made("NEVER"));
}

constexpr uint16_t NpProtocol = 4;
constexpr uint16_t ApProtocol = 3;
constexpr uint16_t Market = 176;
constexpr uint16_t EndOfData = 10;
constexpr uint16_t ClassDesc = 198;
constexpr uint16_t ParDesc = 133;
constexpr uint16_t EndClass = 9;
constexpr uint16_t TransClass = 38;
constexpr uint16_t ListStart = 1;
constexpr uint16_t ListEnd = 2;
constexpr uint16_t SecDesc = 201;
constexpr uint16_t Names = 145;
constexpr uint16_t Firm = 87;
constexpr uint16_t Params = 212;

// A probe whose send throws something that is no standard exception.
class CThrowingProbe : public CProbe
{
public:
    using CProbe::CProbe;
    bool SendRecord(uint32_t, uint32_t, uint16_t) override { throw 42; }
};

// A registry holding one class with two parameters, two securities and two firms.
class DataPortal : public PortalLoopback
{
protected:
    void SetUp() override
    {
        PortalLoopback::SetUp();
        auto cls = std::make_unique<TS::CClass>();
        cls->SetClassCode("TQBR");
        cls->SetKind(1);
        TS::Data::CParameter lot("lotsize");
        TS::Data::CParameter strike("strike");
        strike.flags = 1;
        cls->GetParDescs().push_back(lot);
        cls->GetParDescs().push_back(strike);
        TS::CClass* tqbr = cls.get();
        Register("Classes", std::make_unique<CUnpublishedClasses>())->AddElement(std::move(cls));

        securities = Register("Securities", std::make_unique<TS::CSecurityContainer>(0));
        for (const char* code : {"SBER", "GAZP"})
        {
            auto security = std::make_unique<TS::CSecurity>();
            security->SetClass(tqbr);
            security->SetSecCode(code);
            security->SetScale(2);
            security->SetLotSize(10);
            security->SetName(code, code, Library::Lang::English);
            ASSERT_NE(securities->AddSecurity(security), nullptr);
        }
        firms = Register("Firms", std::make_unique<TS::CFirmContainer>(), true);
        for (const char* code : {"F1", "F2"})
        {
            auto firm = std::make_unique<TS::CFirm>();
            firm->SetFirmId(code);
            firm->SetName(std::string("Firm ") + code);
            firm->SetClasses({"TQBR"});
            firmElements.push_back(firms->AddFirm(std::move(firm)));
        }
    }

    // Queues the firm as changed, as a writer does (under the registry's lock).
    void ChangeFirm(std::size_t index)
    {
        const Library::Thread::Lock guard(*registry);
        firms->MarkChanged(firmElements[index]->GetId());
    }

    static std::vector<uint16_t> MainHandshake()
    {
        return {NpProtocol, Market, ClassDesc, ParDesc,   ParDesc, EndClass, ListStart,
                SecDesc,    Names,  ListEnd,   ListStart, SecDesc, Names,    ListEnd,
                EndOfData,  Firm,   Firm,      Params,    Params};
    }

    TS::CSecurityContainer* securities = nullptr;
    TS::CFirmContainer* firms = nullptr;
    std::vector<TS::CContainer::CElement*> firmElements;
};

TEST_F(DataPortal, MainAndSlaveSendTheirHandshakesThenCycleWithTheirKinds)
{
    const testsupport::LogWatch log;
    CHeldPortal& main = Connect(Settings(1, {"Classes", "Securities", "Firms"}));
    tsim::ProtocolPeer* mainPeer = peer;
    CHeldPortal& slave = Connect(Settings(2, {"Classes", "Firms"}));
    tsim::ProtocolPeer* slavePeer = peer;
    ASSERT_TRUE(main.WaitInitDone());
    ASSERT_TRUE(slave.WaitInitDone());

    // The firms, fed from their change queue, left it in the main portal's handshake; the slave sends
    // them in its first cycle (nothing of them in its handshake).
    const std::vector<uint16_t> expected = MainHandshake();
    peer = mainPeer;
    EXPECT_EQ(Ids(Arrived(expected.size())), expected);
    peer = slavePeer;
    EXPECT_EQ(Ids(Arrived(6)),
              (std::vector<uint16_t>{ApProtocol, Market, TransClass, EndOfData, Firm, Firm}));

    // Change cycles use kind 2 on the main portal and kind 8 on the slave: a firm handles both.
    ChangeFirm(1);
    EXPECT_EQ(FirmCode(Arrived(7).at(6)), "F2");
    peer = mainPeer;
    EXPECT_EQ(FirmCode(Arrived(expected.size() + 1).at(expected.size())), "F2");
    EXPECT_TRUE(mainPeer->Snapshot().faults.empty());

    const std::string text = log.Text();
    for (const char* line :
         {"[INFO] Data portal 'MAIN' is registered in container 'Classes' [Slot=0].",
          "[INFO] Data portal 'MAIN' is registered in container 'Securities' [Slot=0].",
          "[INFO] Data portal 'MAIN' is registered in container 'Firms' [Slot=0].",
          "[INFO] Data portal 'MAIN' is registered in container 'Classes' [Slot=1].",
          "[INFO] Data portal 'MAIN' is registered in container 'Firms' [Slot=1].",
          "Initialize of Data Portal 'MAIN'.", "Initialize of Data Portal 'MAIN_sl'.",
          "Thread Data Portal 'MAIN' has been started.", "Thread Data Portal 'MAIN_sl' has been started.",
          "[START SETTINGS] The parameter sender_sleep_tmo for portal ('pt_connect_MAIN') has been set to 5 "
          "msec.",
          "[INFO] Market descriptor has been created "
          "[Portal=MAIN][MarketID=6][MarketTradeSessionDate=20250307]"})
        EXPECT_GE(testsupport::CountOf(text, line), 1) << line;
    EXPECT_EQ(testsupport::CountOf(text, "registered in container 'Securities' [Slot=1]"), 0);
}

// A transport that holds unflushed frames for ten minutes: only the portal's flushes at the end of each
// list, of the initial data and of each cycle bring the records to the server within the wait.
class DataPortalFlushes : public DataPortal
{
protected:
    DataPortalFlushes() { moreSettings = "packets-tmo=600000\n"; }
};

TEST_F(DataPortalFlushes, ListsInitialDataAndCyclesReachTheServerWithoutWaitingForTheTransport)
{
    CHeldPortal& main = Connect(Settings(1, {"Classes", "Securities", "Firms"}));
    ASSERT_TRUE(main.WaitInitDone());
    const std::vector<uint16_t> expected = MainHandshake();
    EXPECT_EQ(Ids(Arrived(expected.size())), expected);
    for (std::size_t round = 1; round <= 2; ++round)
    {
        ChangeFirm(round % 2);
        const std::vector<Record> records = Arrived(expected.size() + round);
        ASSERT_EQ(records.size(), expected.size() + round);
        EXPECT_EQ(FirmCode(records.back()), round % 2 == 1 ? "F2" : "F1");
    }
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

TEST_F(DataPortal, AnotherKindAnnouncesApButSendsWhatTheMainPortalSends)
{
    CHeldPortal& portal = Connect(Settings(3, {"Classes", "Securities", "Firms"}, {}, 1));
    ASSERT_TRUE(portal.WaitInitDone());
    std::vector<uint16_t> expected = MainHandshake();
    expected[0] = ApProtocol;
    EXPECT_EQ(Ids(Arrived(expected.size())), expected);
    EXPECT_EQ(portal.GetDisplayName(), "MAIN_sl");
}

TEST_F(DataPortal, MarketDescriptorCarriesMarketAndTradeDate)
{
    Connect(Settings(1, {"Classes"}));
    const std::vector<Record> records = Arrived(2);
    ASSERT_GE(records.size(), 2u);
    ASSERT_EQ(records[1].id, Market);
    int32_t fields[2] = {};
    ASSERT_GE(records[1].record.size(), sizeof fields);
    std::memcpy(fields, records[1].record.data(), sizeof fields);
    EXPECT_EQ(fields[0], 6);
    EXPECT_EQ(fields[1], 20250307);
}

TEST_F(DataPortal, DataLogHasHeaderAndOneLinePerRecordSentTransLogTheHeaderOnly)
{
    CHeldPortal& main = Connect(Settings(1, {"Classes", "Securities", "Firms"}));
    CHeldPortal& slave = Connect(Settings(2, {"Firms"}));
    ASSERT_TRUE(main.WaitInitDone());
    ASSERT_TRUE(slave.WaitInitDone());
    main.Stop();
    slave.Stop();

    const std::string text = DataLog();
    int headers = 0;
    for (size_t at = 0; at < text.size();)
    {
        const size_t length = HeaderLengthAt(text, at);
        headers += length > 0 ? 1 : 0;
        at += std::max<size_t>(length, 1);
    }
    EXPECT_EQ(headers, 2) << text;
    // The lines "<prefix>: hh:mm:ss.mmm " followed by `what` (a letter for "[A-Za-z]").
    const auto linesOf = [&](const std::string& prefix, const std::string& what)
    {
        int lines = 0;
        for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1)
        {
            const size_t body = at + prefix.size() + 15;
            if (testsupport::HoldsFormAt(text, at, prefix + ": ##:##:##.### ") &&
                (what == "[A-Za-z]" ? body < text.size() && ((text[body] >= 'A' && text[body] <= 'Z') ||
                                                             (text[body] >= 'a' && text[body] <= 'z'))
                                    : text.compare(body, what.size(), what) == 0))
                ++lines;
            if (text.find('\n', at) == std::string::npos)
                break;
        }
        return lines;
    };
    // Main: the class, two descriptions, two firms and two current-value records in the handshake. The
    // slave sends its firms in its first cycle.
    EXPECT_EQ(linesOf("MAIN", "Firm: "), 2) << text;
    EXPECT_EQ(linesOf("MAIN_sl", "Firm: "), 2) << text;
    EXPECT_GE(linesOf("MAIN", "[A-Za-z]"), 7) << text;
    // Both logs end their lines with a line feed alone.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(testsupport::CountOf(text, "\r"), 0) << text;

    // The transaction log gets each connection's header line and nothing of the data.
    const std::string trans = TransLog();
    EXPECT_EQ(testsupport::CountOf(trans, "\r"), 0) << trans;
    const size_t first = HeaderLengthAt(trans, 0);
    const size_t second = first > 0 ? HeaderLengthAt(trans, first) : 0;
    EXPECT_TRUE(second > 0 && first + second == trans.size()) << trans;
}

TEST_F(DataPortal, AnElementChangedFiveTimesIsSentOnce)
{
    CHeldPortal& portal = Connect(Settings(1, {"Firms"}));
    ASSERT_TRUE(portal.WaitInitDone());
    const std::size_t before = Arrived(5).size(); // 4, 176, 10 and the two firms after the mark
    ASSERT_EQ(before, 5u);
    {
        // Under the container's lock no cycle can take the element between the changes; the registry's
        // lock comes first, as everywhere.
        const Library::Thread::Lock registryGuard(*registry);
        const Library::Thread::Lock guard(firms->GetLock());
        for (int i = 0; i < 5; ++i)
            ChangeFirm(0);
    }
    ASSERT_EQ(Arrived(before + 1).size(), before + 1);
    ChangeFirm(1); // a later change shows that nothing else was queued in between
    const std::vector<Record> records = Arrived(before + 2);
    ASSERT_EQ(records.size(), before + 2);
    EXPECT_EQ(FirmCode(records[before]), "F1");
    EXPECT_EQ(FirmCode(records[before + 1]), "F2");
}

TEST_F(DataPortal, CycleLimitSendsTheRestInLaterCyclesWithAWarning)
{
    CProbeStore* probes = Register("Probes", std::make_unique<CProbeStore>(true, 0, 100), true);
    std::vector<TS::CContainer::CElement*> elements;
    for (int i = 0; i < 250; ++i)
        elements.push_back(probes->AddElement(std::make_unique<CProbe>("P" + std::to_string(i))));
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Probes"}));
    ASSERT_TRUE(portal.WaitInitDone());
    // 4, 176, 10, then the full first cycle: all 250 without a limit.
    ASSERT_EQ(Arrived(253).size(), 253u);
    {
        const Library::Thread::Lock guard(probes->GetLock());
        for (TS::CContainer::CElement* element : elements)
            probes->MarkChanged(element->GetId());
    }
    const std::vector<Record> records = Arrived(503);
    ASSERT_EQ(records.size(), 503u);
    for (std::size_t i = 0; i < 250; ++i)
        EXPECT_EQ(FirmCode(records[253 + i]), "P" + std::to_string(i));
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "Possible sending problems for container 'Probes' [size=150]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Possible sending problems for container 'Probes' [size=50]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "Possible sending problems for container 'Probes'"), 2);
}

TEST_F(DataPortal, CycleIntervalSpacesChangeCyclesOfAContainer)
{
    CProbeStore* probes = Register("Probes", std::make_unique<CProbeStore>(true, 1000, 0));
    TS::CContainer::CElement* first = probes->AddElement(std::make_unique<CProbe>("A"));
    TS::CContainer::CElement* second = probes->AddElement(std::make_unique<CProbe>("B"));
    CHeldPortal& portal = Connect(Settings(1, {"Probes"}));
    ASSERT_TRUE(portal.WaitInitDone());
    ASSERT_EQ(Arrived(5).size(), 5u); // the full first cycle ignores the interval
    // The queue still holds both from the registration; a change lets the next change cycle take them.
    const auto marked = std::chrono::steady_clock::now();
    probes->MarkChanged(first->GetId());
    ASSERT_EQ(Arrived(7).size(), 7u);
    probes->MarkChanged(second->GetId());
    const std::vector<Record> records = Arrived(8);
    const auto arrived = std::chrono::steady_clock::now();
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(FirmCode(records[7]), "B");
    EXPECT_GE(arrived - marked, 1000ms);
}

// A change made between the handshake and the portal's first cycle, while the portal's thread waits at
// the start of that cycle, and the security whose current values show it.
struct FirstCycleCase
{
    const char* name;
    void (*change)(TS::CSecurityContainer& securities);
    const char* code;
    uint32_t lot;
    // The writers mark every change of values (a fill then reads only the values of securities marked).
    bool marksChanges = false;
};

// The security of the fixture's class by its code.
TS::CSecurity& SecurityOf(TS::CSecurityContainer& securities, const char* code)
{
    TS::CSecurity* security = securities.FindSecurity("TQBR", code);
    EXPECT_NE(security, nullptr) << code;
    return *security;
}

class DataPortalFirstCycle : public DataPortal, public ::testing::WithParamInterface<FirstCycleCase>
{
};

// The first cycle takes every security again: the change goes out in it, before the containers published
// after the securities, even when nothing marked it where the writers do not mark their changes.
TEST_P(DataPortalFirstCycle, SendsWhatChangedAfterTheHandshake)
{
    const FirstCycleCase& c = GetParam();
    if (c.marksChanges)
        securities->SetChangesMarked();
    // Published after the securities and sent in full only by the cycles: its probe closes the first one.
    Register("Probes", std::make_unique<CProbeStore>(true, 0, 0))->AddElement(std::make_unique<CProbe>("P1"));
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms", "Probes"}), true);
    const std::size_t handshake = MainHandshake().size();
    ASSERT_EQ(Ids(Arrived(handshake)), MainHandshake());
    {
        // As a writer changes them, under the registry's lock.
        const Library::Thread::Lock guard(*registry);
        c.change(*securities);
    }
    portal.Release();
    ASSERT_TRUE(portal.WaitInitDone());

    const std::vector<Record> records = Arrived(handshake + 2);
    ASSERT_EQ(Ids(records, handshake), (std::vector<uint16_t>{Params, Firm}));
    ZELF_CURRENT_PARAMS_EX values;
    ASSERT_GE(records[handshake].record.size(), sizeof values);
    std::memcpy(&values, records[handshake].record.data(), sizeof values);
    EXPECT_STREQ(values.sec_code, c.code);
    ASSERT_GE(values.ldata_count, 1);
    EXPECT_EQ(values.ldata[0], c.lot);
    EXPECT_EQ(FirmCode(records[handshake + 1]), "P1");
    EXPECT_TRUE(peer->Snapshot().faults.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DataPortalFirstCycle,
    ::testing::Values(
        FirstCycleCase{"MarkedValue",
                       [](TS::CSecurityContainer& securities)
                       {
                           SecurityOf(securities, "SBER").SetLotSize(20);
                           securities.MarkChanged(securities.FindData("TQBR", "SBER")->GetId());
                       },
                       "SBER", 20},
        FirstCycleCase{"MarkedValueWhereChangesAreMarked",
                       [](TS::CSecurityContainer& securities)
                       {
                           SecurityOf(securities, "GAZP").SetLotSize(25);
                           securities.MarkChanged(securities.FindData("TQBR", "GAZP")->GetId());
                       },
                       "GAZP", 25, true},
        // The securities' container announces no change of values: only the comparison finds it.
        FirstCycleCase{"UnmarkedValue",
                       [](TS::CSecurityContainer& securities)
                       { SecurityOf(securities, "GAZP").SetLotSize(30); },
                       "GAZP", 30},
        FirstCycleCase{"AddedSecurity",
                       [](TS::CSecurityContainer& securities)
                       {
                           auto security = std::make_unique<TS::CSecurity>();
                           security->SetClass(SecurityOf(securities, "SBER").GetClass());
                           security->SetSecCode("LKOH");
                           security->SetScale(2);
                           security->SetLotSize(40);
                           ASSERT_NE(securities.AddSecurity(security), nullptr);
                       },
                       "LKOH", 40}),
    [](const ::testing::TestParamInfo<FirstCycleCase>& info) { return std::string(info.param.name); });

TEST_F(DataPortal, NoSlotLeftMeansNoRegistrationAndNothingSent)
{
    for (int i = 0; i < 20; ++i)
        ASSERT_NE(firms->RegisterReader(), TS::NoReaderSlot);
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms"}));
    ASSERT_TRUE(portal.WaitInitDone());
    std::vector<uint16_t> expected = MainHandshake();
    expected.erase(expected.begin() + 15, expected.begin() + 17);
    EXPECT_EQ(Ids(Arrived(expected.size())), expected);
    EXPECT_EQ(portal.GetReaderSlot(firms), TS::NoReaderSlot);
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "is registered in container 'Firms'"), 0);
    EXPECT_EQ(testsupport::CountOf(text, "is registered in container 'Securities' [Slot=0]"), 1);
    EXPECT_EQ(testsupport::CountOf(text, "<E>"), 0);
}

TEST_F(DataPortal, DroppedConnectionEndsTheThreadWithError1)
{
    Register("Probes", std::make_unique<CProbeStore>(true, 0, 0))->AddElement(std::make_unique<CProbe>("P1"));
    CSinkCapture sink;
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms", "Probes"}), true);
    ASSERT_EQ(Arrived(MainHandshake().size()).size(), MainHandshake().size());
    session->Drop();
    // Nothing signals the loss to the portal until it sends; wait for the client library to notice.
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (portal.IsConnected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_FALSE(portal.IsConnected());
    portal.Release();
    EXPECT_FALSE(portal.WaitInitDone()); // woken by the thread's end, without a completed first cycle
    ASSERT_TRUE(sink.WaitError(1));
    ASSERT_TRUE(sink.WaitError(13)); // the client library's report of the loss, through the portal's logger
    portal.Stop();                   // the thread reports its end after it woke the waiters
    const std::string text = log.Text();
    EXPECT_GE(testsupport::CountOf(text,
                                   "VESK server connection has broken. ZEL Error. Connection corrupted for "
                                   "Data portal 'MAIN' [err_code=0, err_desc="),
              1)
        << text;
    EXPECT_EQ(
        testsupport::CountOf(text, "Error in data portal 'MAIN' connection. Unable to send Probes info."), 1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "Thread Data Portal 'MAIN' has been stopped."), 1);
}

TEST_F(DataPortal, RefusedSendKeepsItsRecordOutOfTheDataLog)
{
    AddProbesEndingInARefusal(*Register("Probes", std::make_unique<CProbeStore>(true, 0, 0)), {"GOOD"});
    CSinkCapture sink;
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Probes"}));
    EXPECT_FALSE(portal.WaitInitDone());
    ASSERT_TRUE(sink.WaitError(1));
    const std::vector<Record> records = Arrived(4);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(FirmCode(records[3]), "GOOD");
    portal.Stop();
    const std::string data = DataLog();
    EXPECT_EQ(testsupport::CountOf(data, "Probe: [GOOD]"), 1) << data;
    EXPECT_EQ(testsupport::CountOf(data, "Probe: [BAD]"), 0) << data;
    EXPECT_EQ(testsupport::CountOf(data, "Probe: [NEVER]"), 0) << data;
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "Error in data portal 'MAIN' connection. Unable to send Probes info."),
              1);
}

// More lines than one write of the data log takes before a refused record: every line of a record sent
// is written once and in order, the refused record's line and the lines after it are not; whether the
// lines are written in place or go to the writer as copies of what they are made of.
class DataPortalRefusal : public DataPortal, public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(Lines, DataPortalRefusal, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? "Copied" : "InPlace"; });

TEST_P(DataPortalRefusal, RefusedSendAfterManyLinesKeepsEveryEarlierLineOnce)
{
    constexpr int Sent = 3000; // some 100 KiB of lines
    const auto code = [](int i) { return "G" + std::to_string(10000 + i); };
    std::vector<std::string> sent;
    for (int i = 0; i < Sent; ++i)
        sent.push_back(code(i));
    AddProbesEndingInARefusal(*Register("Probes", std::make_unique<CProbeStore>(true, 0, 0)), sent,
                              GetParam());
    CSinkCapture sink;
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Probes"}));
    EXPECT_FALSE(portal.WaitInitDone());
    ASSERT_TRUE(sink.WaitError(1));
    portal.Stop();
    const std::string data = DataLog();
    std::size_t previous = 0;
    for (int i = 0; i < Sent; ++i)
    {
        const std::string line = "Probe: [" + code(i) + "]\n";
        ASSERT_EQ(testsupport::CountOf(data, line), 1) << line;
        const std::size_t at = data.find(line);
        ASSERT_GT(at, previous) << line;
        previous = at;
    }
    EXPECT_EQ(testsupport::CountOf(data, "Probe: [BAD]"), 0);
    EXPECT_EQ(testsupport::CountOf(data, "Probe: [NEVER]"), 0);
}

// A container of the handshake whose record cannot be sent, before or after the end mark: Error 7 names
// it and the pass, the connection is closed again and Connect answers false without a thread.
TEST_F(DataPortal, HandshakeContainerThatCannotBeSentFailsTheConnectWithError7)
{
    struct Case
    {
        const char* refusing; // the handshake container whose record is refused
        const char* pass;
    };
    for (const Case& c : {Case{"Classes", "before"}, Case{"Firms", "after"}})
    {
        SCOPED_TRACE(c.refusing);
        // A fresh registry: the refusing container takes the name, the others keep the fixture's.
        registry = std::make_unique<TS::CGlobalData>(settingsPath, "", dataLogPath, &stopEvent, nullptr, true,
                                                     std::vector<std::string>{});
        for (const char* name : {"Classes", "Securities", "Firms"})
        {
            auto probe = std::make_unique<CProbe>(name);
            if (std::string(name) == c.refusing)
                probe->Refuse();
            Register(name, std::make_unique<CProbeStore>(false, 0, 0))->AddElement(std::move(probe));
        }
        CSinkCapture sink;
        const testsupport::LogWatch log;
        portals.push_back(std::make_unique<CHeldPortal>(registry.get(),
                                                        Settings(1, {"Classes", "Securities", "Firms"}), 10));
        CHeldPortal& portal = *portals.back();
        EXPECT_FALSE(portal.Connect());
        EXPECT_FALSE(portal.IsConnected());
        EXPECT_FALSE(portal.IsRunning());
        EXPECT_TRUE(sink.WaitError(7, 0ms));
        const std::string text = log.Text();
        EXPECT_EQ(testsupport::CountOf(
                      text, std::string("Unable to connect to Vesk server. Unable to initialize "
                                        "container '") +
                                c.refusing + "' " + c.pass + " sending EALL magic for data portal 'MAIN'."),
                  1)
            << text;
        EXPECT_EQ(testsupport::CountOf(text, "Data Portal has been disconnected from Vesk."), 1) << text;
        portals.clear();
    }
}

TEST_F(DataPortal, FailingConnectReportsError5AndStaysDisconnected)
{
    server.reset(); // nobody listens on the port any more
    CSinkCapture sink;
    const testsupport::LogWatch log;
    CHeldPortal portal(registry.get(), Settings(1, {"Firms"}), 10);
    EXPECT_FALSE(portal.Connect());
    EXPECT_FALSE(portal.IsConnected());
    EXPECT_FALSE(portal.IsRunning());
    EXPECT_TRUE(sink.WaitError(5, 0ms));
    EXPECT_EQ(testsupport::CountOf(
                  log.Text(), "Unable to connect to Vesk server. Unable to create ZEL connection for Data "
                              "Portal 'MAIN' [err_desc="),
              1);
}

TEST_F(DataPortal, WaitInitDoneGivesUpOnTheKernelsStopEvent)
{
    CHeldPortal& portal = Connect(Settings(1, {"Firms"}), true);
    stopEvent.Set();
    EXPECT_FALSE(portal.WaitInitDone());
    portal.Release();
}

TEST_F(DataPortal, QueueReadersSeeWhatTheQueueKeepsAndTheClassFilterSkips)
{
    registry->CreateMessageQueue();
    TS::CMessageQueue* queue = registry->FindQueue(TS::CGlobalData::SystemQueueName);
    ASSERT_NE(queue, nullptr);
    auto filtered = std::make_unique<CProbe>("OTHER");
    filtered->SetKey("SPBFUT");
    queue->Push(std::make_unique<CProbe>("Q1"));
    queue->Push(std::move(filtered));
    queue->Push(std::make_unique<CProbe>("Q2"));
    CPortalSettings settings = Settings(1, {}, {TS::CGlobalData::SystemQueueName});
    settings.classFilter.SetInclude("TQBR", '|');
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(settings);
    ASSERT_TRUE(portal.WaitInitDone());
    const std::vector<Record> records = Arrived(5);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(FirmCode(records[3]), "Q1");
    EXPECT_EQ(FirmCode(records[4]), "Q2");
    queue->Push(std::make_unique<CProbe>("Q3"));
    EXPECT_EQ(FirmCode(Arrived(6).at(5)), "Q3");
    EXPECT_EQ(
        testsupport::CountOf(log.Text(), "[INFO] Data portal 'MAIN' is registered in queue 'SYS' [Slot=0]."),
        1);
}

// A published name that names no container the portal can read (here a storage container) is reported
// in every cycle and skipped; the portal goes on.
TEST_F(DataPortal, PublishedNameWithoutAContainerIsReportedAndSkipped)
{
    ASSERT_TRUE(
        registry->RegisterStorageContainer("Stored", std::make_unique<TS::CStorageContainer>(true, false)));
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms", "Stored"}));
    ASSERT_TRUE(portal.WaitInitDone()); // the first cycle went past the name
    EXPECT_EQ(Arrived(MainHandshake().size()).size(), MainHandshake().size());
    portal.Stop();
    const std::string text = log.Text();
    EXPECT_GE(testsupport::CountOf(text, "Container 'Stored' is not found."), 1) << text;
    EXPECT_GE(testsupport::CountOf(text, "Assertion Failed: \"Unable to find container\" in file DataPortal"),
              1)
        << text;
}

TEST_F(DataPortal, AnyExceptionInTheCyclesEndsTheThreadWithError36AndWakesTheWaiters)
{
    Register("Probes", std::make_unique<CProbeStore>(true, 0, 0))
        ->AddElement(std::make_unique<CThrowingProbe>("X"));
    const testsupport::LogWatch log;
    CHeldPortal& portal = Connect(Settings(1, {"Probes"}));
    EXPECT_FALSE(portal.WaitInitDone()); // woken by the thread's end, without a completed first cycle
    portal.Stop();
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(text, "General exception caught [method='TS::Vesk::CDataPortal::run', "
                                         "desc='unknown exception']"),
              1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "Thread Data Portal 'MAIN' has been stopped."), 1) << text;
}

TEST_F(DataPortal, DestroyedPortalGivesItsSlotsBack)
{
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms"}));
    ASSERT_TRUE(portal.WaitInitDone());
    EXPECT_EQ(portal.GetReaderSlot(firms), 0u);
    portals.clear();
    EXPECT_FALSE(firms->IsReaderRegistered(0));
    EXPECT_FALSE(securities->IsReaderRegistered(0));
    EXPECT_EQ(firms->RegisterReader(), 0u);
}

TEST(DataPortalErrorHandler, ConnectionWithoutATagIsReportedWithoutAName)
{
    const testsupport::LogWatch log;
    EXPECT_EQ(TS::Vesk::CDataPortal::OnConnectionError(nullptr), 1u);
    sErrDesc error{};
    error.connection_id = 1023; // no open slot there
    error.code = 0;
    std::strcpy(error.text, "Connection error: reset");
    EXPECT_EQ(TS::Vesk::CDataPortal::OnConnectionError(&error), 1u);
    EXPECT_EQ(testsupport::CountOf(log.Text(),
                                   "VESK server connection has broken. ZEL Error. Connection corrupted "
                                   "for Data portal '' [err_code=0, err_desc=Connection error: reset]"),
              1);
}

// The library's text carries the transport's and the server's words: its line breaks cannot add lines of
// their own to the log.
TEST(DataPortalErrorHandler, TheLibrarysTextIsLoggedEscapedOnItsOneLine)
{
    const testsupport::LogWatch log;
    sErrDesc error{};
    error.connection_id = 1023;
    std::strcpy(error.text, "Connection error: reset\r\n[ERROR] forged\tline\\");
    EXPECT_EQ(TS::Vesk::CDataPortal::OnConnectionError(&error), 1u);
    const std::string text = log.Text();
    EXPECT_EQ(testsupport::CountOf(
                  text, "[err_code=0, err_desc=Connection error: reset\\r\\n[ERROR] forged\\tline\\\\]"),
              1)
        << text;
    EXPECT_EQ(testsupport::CountOf(text, "\n[ERROR] forged"), 0) << text;
}
} // namespace
