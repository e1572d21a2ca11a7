// The data log of a full send through the real client library: a few thousand securities, firms,
// positions and futures limits with amounts of every shape; the log, its times of day masked, must stay
// the text this code has always written for them, each line its record's text form.

#include "PortalLoopback.h"

#include "Containers/Class.h"
#include "Containers/FutClientLimit.h"
#include "Containers/KeyedContainers.h"
#include "Containers/Position.h"
#include "Containers/SecurityContainer.h"
#include "Vesk/DataPortalLog.h"
#include "zel/Catalog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace full_send
{
using namespace portal_test;

constexpr int Securities = 1200;
constexpr int Firms = 300;
constexpr int Positions = 2400;
constexpr int Limits = 600;

// Amounts as positions hold them: whole, a few decimals, sums that are not their decimal, tiny and
// huge magnitudes, negative zero, and the values no amount should hold but a wrong load could.
const std::vector<double>& Amounts()
{
    static const std::vector<double> amounts = {0.0,
                                                -0.0,
                                                1000.0,
                                                900.5,
                                                -1234.25,
                                                0.1 + 0.2,
                                                1.0 / 3.0,
                                                1e6,
                                                1e15,
                                                -1e15,
                                                999999999999999.0,
                                                123456789012345678.0,
                                                0.0001,
                                                0.00001,
                                                1e-300,
                                                5e-324,
                                                1e20,
                                                std::numeric_limits<double>::max(),
                                                2.675,
                                                99.95,
                                                0.000123456789,
                                                std::numeric_limits<double>::infinity(),
                                                -std::numeric_limits<double>::infinity(),
                                                std::numeric_limits<double>::quiet_NaN()};
    return amounts;
}

// The amount of field `field` of position `i`: mostly zero, as most amounts of a real position are.
double AmountOf(int i, int field)
{
    const uint32_t mix = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(field) * 40503u;
    if (mix % 3 == 0)
        return 0.0;
    if (mix % 5 == 0)
        return static_cast<double>(static_cast<int32_t>(mix % 2000000) - 1000000) / 100.0;
    return Amounts()[(mix >> 7) % Amounts().size()];
}

std::string Code(const char* prefix, int i)
{
    return prefix + std::to_string(i);
}

// FNV-1a over the text.
uint64_t Digest(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// The data log with every line's time of day as "##:##:##.###" and every header line as "=> header".
std::string Masked(const std::string& log)
{
    std::string masked;
    for (std::size_t at = 0; at < log.size();)
    {
        const std::size_t end = std::min(log.find('\n', at), log.size());
        std::string line = log.substr(at, end - at);
        if (line.rfind("=> ", 0) == 0)
            line = "=> header";
        else if (const std::size_t colon = line.find(": ");
                 colon != std::string::npos && line.size() >= colon + 14)
            line.replace(colon + 2, 12, "##:##:##.###");
        masked += line;
        masked += '\n';
        at = end + 1;
    }
    return masked;
}

// A portal's loopback with one class, TQBR, in the kernel's unpublished classes, and an empty securities
// container.
class OneClassLoopback : public PortalLoopback
{
protected:
    void SetUp() override
    {
        PortalLoopback::SetUp();
        auto cls = std::make_unique<TS::CClass>();
        cls->SetClassCode("TQBR");
        cls->SetKind(1);
        tqbr = cls.get();
        Register("Classes", std::make_unique<CUnpublishedClasses>())->AddElement(std::move(cls));
        securities = Register("Securities", std::make_unique<TS::CSecurityContainer>(0));
    }

    TS::CClass* tqbr = nullptr;
    TS::CSecurityContainer* securities = nullptr;
};

// Run both ways a portal hands positions and limits to its writer: as copies, whose lines the writer's
// thread writes (with processors to spare), and as lines written on the sending thread.
class DataLogFullSend : public OneClassLoopback, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        copies.emplace(GetParam());
        OneClassLoopback::SetUp();
        for (int i = 0; i < Securities; ++i)
        {
            auto security = std::make_unique<TS::CSecurity>();
            security->SetClass(tqbr);
            security->SetSecCode(Code("S", i));
            security->SetScale(static_cast<uint16_t>(i % 5));
            security->SetLotSize(static_cast<uint32_t>(1 + i % 100));
            security->SetName(Code("Name ", i), Code("N", i), Library::Lang::English);
            securityRecords.push_back(security.get());
            ASSERT_NE(securities->AddSecurity(security), nullptr);
        }
        auto* firms = Register("Firms", std::make_unique<TS::CFirmContainer>(), true);
        for (int i = 0; i < Firms; ++i)
        {
            auto firm = std::make_unique<TS::CFirm>();
            firm->SetFirmId(Code("F", i));
            firm->SetName(i % 4 == 0 ? std::string() : Code("Firm ", i));
            firm->SetExchange(i % 3 == 0 ? "MICEX" : "");
            firm->SetOA(i % 2 == 0);
            firm->SetFCF(i % 5 == 0);
            firm->SetStatusBit2(i % 7 == 0);
            TS::CFirm::ClassCodes classes;
            for (int c = 0; c < i % 4; ++c)
                classes.insert(Code("C", c));
            firm->SetClasses(classes);
            firmRecords.push_back(firm.get());
            firms->AddFirm(std::move(firm));
        }
        auto* positions = Register("Positions", std::make_unique<TS::CPositionContainer>(), true);
        for (int i = 0; i < Positions; ++i)
        {
            auto position = std::make_unique<TS::CPosition>(Code("F", i % Firms), i % 2 == 0 ? "SUR" : "USD",
                                                            i % 3 == 0 ? "EQTV" : "", Code("B", i % 17));
            int field = 0;
#define SET_AMOUNT(Name, wire) position->Set##Name(AmountOf(i, field++));
            TS_POSITION_AMOUNTS(SET_AMOUNT)
#undef SET_AMOUNT
            position->SetKind(static_cast<uint32_t>(i % 12));
            position->SetLimit1Flag(i % 2 == 0);
            position->SetLimit2Flag(i % 3 == 0);
            if (i % 7 == 0)
                position->SetDescription(Library::Lang::English, Code("desc ", i));
            if (i % 11 == 0)
                position->SetDescription(Library::Lang::Russian, Code("opis ", i));
            positionRecords.push_back(position.get());
            positions->AddPosition(std::move(position));
        }
        // The futures limits, which only a portal listing "Limits" sends.
        auto* limits = Register("Limits", std::make_unique<CProbeStore>(true, 0, 0), true);
        for (int i = 0; i < Limits; ++i)
        {
            auto limit = std::make_unique<TS::CFutClientLimit>();
            limit->SetFirmId(Code("F", i % Firms));
            limit->SetTrdAccId(i % 5 == 0 ? std::string() : Code("A", i));
            limit->SetCurrCode(i % 2 == 0 ? "SUR" : "USD");
            limit->SetLimitType(static_cast<uint16_t>(i % 3));
            int field = 0;
#define SET_LIMIT_VALUE(Name, wire, units, hundredths) limit->Set##Name(AmountOf(i, field++));
            TS_FUT_LIMIT_VALUES(SET_LIMIT_VALUE)
#undef SET_LIMIT_VALUE
            limit->SetKgo(static_cast<int32_t>(i * 7919 % 200001) - 100000);
            limit->SetSetTransId(static_cast<uint32_t>(i * 31));
            limit->SetKillTransId(i % 4 == 0 ? 0u : static_cast<uint32_t>(i));
            limitRecords.push_back(limit.get());
            limits->AddElement(std::move(limit));
        }
    }

    std::vector<const TS::CSecurity*> securityRecords;
    std::vector<const TS::CFirm*> firmRecords;
    std::vector<const TS::CPosition*> positionRecords;
    std::vector<const TS::CFutClientLimit*> limitRecords;
    std::optional<TS::Vesk::CDataLogCopiesForTest> copies;
};

INSTANTIATE_TEST_SUITE_P(CopiedAndInPlace, DataLogFullSend, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info)
                         { return info.param ? std::string("Copies") : std::string("InPlace"); });

// The masked line of a record sent by the portal MAIN: its text form as the record writes it.
std::string LineOf(const TS::CData& record)
{
    std::string text;
    record.ToDataLog(text);
    return "MAIN: ##:##:##.### " + text;
}

// The masked log's lines.
std::vector<std::string> LinesOf(const std::string& masked)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < masked.size();)
    {
        const std::size_t end = masked.find('\n', at);
        lines.push_back(masked.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

TEST_P(DataLogFullSend, EveryLineOfSecuritiesFirmsAndPositionsKeepsItsText)
{
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms", "Positions"}));
    ASSERT_TRUE(portal.WaitInitDone());
    // The positions go in the first cycle after the handshake.
    ASSERT_TRUE(peer->WaitUntil(
        [](const tsim::ProtocolPeer::State& s)
        {
            return std::count_if(s.records.begin(), s.records.end(),
                                 [](const Record& r) { return r.id == N_ZELF_POSITION_EX5; }) >= Positions;
        },
        Timeout));
    portal.Stop();
    const std::string log = Masked(DataLog());

    const auto countOf = [&](const std::string& what) { return testsupport::CountOf(log, what); };
    EXPECT_EQ(countOf("=> header\n"), 1);
    EXPECT_EQ(countOf("MAIN: ##:##:##.### Class: [TQBR]\n"), 1);
    EXPECT_EQ(countOf("MAIN: ##:##:##.### Security: "), 2 * Securities);
    EXPECT_EQ(countOf("MAIN: ##:##:##.### Firm: "), Firms);
    EXPECT_EQ(countOf("MAIN: ##:##:##.### Position: "), Positions);
    // A few lines in full, as they read (a security's in both of its passes).
    EXPECT_EQ(countOf("MAIN: ##:##:##.### Security: [TQBR][S0][-100][0]\n"), 2);
    for (const char* line : {
             "MAIN: ##:##:##.### Firm: [F0][][][OA|FCF][MICEX]\n",
             "MAIN: ##:##:##.### Firm: [F3][C0|C1|C2][Firm 3][][MICEX]\n",
             "MAIN: ##:##:##.### Position: [F0][SUR][EQTV][B0][0][0][0][0][0][0][0][desc 0][opis "
             "0][0][0][0][0][0][0][Lmt1|Lmt2][?]\n",
             "MAIN: ##:##:##.### Position: [F1][USD][][B1][900.5][1000000][0.0001][-4427.3][inf][-0][0.3]"
             "[999999999999999][-2402.15][99.95][nan][-1234.25][1e+15][][LIMITS]\n",
             "MAIN: ##:##:##.### Position: [F3][USD][EQTV][B3][1000][-6195.1][1.23456789012346e+17]"
             "[4.94065645841247e-324][99.95][0][-4169.95][-1e+15][1e-05][2.675][-inf][-2144.8][1000000][Lmt2]"
             "[SECURITIES]\n",
             "MAIN: ##:##:##.### Position: [F4][SUR][][B4][inf][8489.55][0.333333333333333][999999999999999]"
             "[4.94065645841247e-324][99.95][-9485.3][-1234.25][1e+15][1e-05][1.79769313486232e+308][-7460."
             "15]"
             "[1000][Lmt1][?]\n",
             "MAIN: ##:##:##.### Position: [F11][USD][][B11][-104.05][1.79769313486232e+308][-inf][1000]"
             "[0.333333333333333][1921.1][4.94065645841247e-324][opis "
             "11][0.000123456789][0][0.3][3946.25][1e-05]"
             "[2.675][][?]\n",
         })
        EXPECT_EQ(countOf(line), 1) << line;
    // The whole log, every line in its place: its length and digest as this code wrote it.
    EXPECT_EQ(log.size(), 523474u);
    EXPECT_EQ(Digest(log), 15035381844075209539ull);
}

// Line by line: the securities' lines (their descriptions, then their current values), the firms', then
// the positions' with their thirteen amounts and the futures limits' in the first cycle, each the text
// form of its record, in the order of its container, and no other line.
TEST_P(DataLogFullSend, EachLineIsItsRecordsTextFormInTheOrderSent)
{
    CHeldPortal& portal = Connect(Settings(1, {"Classes", "Securities", "Firms", "Positions", "Limits"}));
    ASSERT_TRUE(portal.WaitInitDone());
    const auto countOf = [](const tsim::ProtocolPeer::State& s, uint16_t id) {
        return std::count_if(s.records.begin(), s.records.end(), [&](const Record& r) { return r.id == id; });
    };
    ASSERT_TRUE(peer->WaitUntil(
        [&](const tsim::ProtocolPeer::State& s) {
            return countOf(s, N_ZELF_POSITION_EX5) >= Positions &&
                   countOf(s, N_ZELF_FCLIENT_LIMIT_EX5) >= Limits;
        },
        Timeout));
    portal.Stop();
    const std::vector<std::string> lines = LinesOf(Masked(DataLog()));

    // The lines of each kind of record, in the order they were written.
    std::vector<std::string> securityLines, firmLines, positionLines, limitLines, others;
    for (const std::string& line : lines)
    {
        const auto holds = [&](const char* title)
        { return line.rfind(std::string("MAIN: ##:##:##.### ") + title, 0) == 0; };
        (holds("Security: ")         ? securityLines
         : holds("Firm: ")           ? firmLines
         : holds("Position: ")       ? positionLines
         : holds("FutClientLimit: ") ? limitLines
                                     : others)
            .push_back(line);
    }
    EXPECT_EQ(others, (std::vector<std::string>{"=> header", "MAIN: ##:##:##.### Class: [TQBR]"}));
    ASSERT_EQ(securityLines.size(), 2u * Securities);
    for (std::size_t pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < securityRecords.size(); ++i)
            ASSERT_EQ(securityLines[pass * Securities + i], LineOf(*securityRecords[i]))
                << "pass " << pass << " security " << i;
    const auto inOrder = [](const std::vector<std::string>& written, const auto& records, const char* what)
    {
        ASSERT_EQ(written.size(), records.size()) << what;
        for (std::size_t i = 0; i < records.size(); ++i)
            ASSERT_EQ(written[i], LineOf(*records[i])) << what << " " << i;
    };
    inOrder(firmLines, firmRecords, "firm");
    inOrder(positionLines, positionRecords, "position");
    inOrder(limitLines, limitRecords, "limit");
    // A few in full, as they read.
    EXPECT_EQ(limitLines[1], "MAIN: ##:##:##.### FutClientLimit: "
                             "[F1][A1][USD][1][100000000][0][-442730][9.22337203685478e+18][0][30][-92081]["
                             "9995][0][-123425][1e+17][9.99999999999999e+16][-240215][90050][31][1]");
    // The whole log, every line in its place: its length and digest as this code wrote it.
    const std::string masked = Masked(DataLog());
    EXPECT_EQ(masked.size(), 623183u);
    EXPECT_EQ(Digest(masked), 13578102063291673010ull);
}

// Securities whose text forms are their own: one adds to the security's text after it (the security's
// part goes to the room the line's writer offers, the rest to the text), one makes its line around the
// security's text made apart, as the gateway's securities do. Every line reads as its text form writes it.
class CAddingSecurity : public TS::CSecurity
{
public:
    void ToDataLog(std::string& text) const override
    {
        CSecurity::ToDataLog(text);
        text += "[added]";
    }
};

class CWrappingSecurity : public TS::CSecurity
{
public:
    void ToDataLogFor(uint32_t /*reader*/, std::string& text) const override
    {
        std::string own;
        CSecurity::ToDataLog(own);
        text += "Wrapping: [" + own + "]";
    }
};

class DataLogOwnTextForms : public OneClassLoopback
{
};

// The portals' names of one word and less, of two and three words and of more: the start of a line is
// copied a word at a time.
TEST_F(DataLogOwnTextForms, EachLineIsTheTextItsRecordsFormWrites)
{
    std::vector<std::unique_ptr<TS::CSecurity>> made;
    made.push_back(std::make_unique<TS::CSecurity>());
    made.push_back(std::make_unique<CAddingSecurity>());
    made.push_back(std::make_unique<CWrappingSecurity>());
    for (std::size_t i = 0; i < made.size(); ++i)
    {
        made[i]->SetClass(tqbr);
        made[i]->SetSecCode(Code("S", static_cast<int>(i)));
        made[i]->SetLotSize(1);
        made[i]->SetName(Code("Name ", static_cast<int>(i)), Code("N", static_cast<int>(i)),
                         Library::Lang::English);
        ASSERT_NE(securities->AddSecurity(made[i]), nullptr);
    }
    // The initial send goes over every container of the kernel's list.
    Register("Firms", std::make_unique<TS::CFirmContainer>(), true);
    Register("Positions", std::make_unique<TS::CPositionContainer>(), true);
    const std::string names[] = {"M", "ABCDEFGHI", "ABCDEFGHIJ", std::string(40, 'N')};
    for (const std::string& name : names)
    {
        TS::Vesk::CPortalSettings settings = Settings(1, {"Classes", "Securities"});
        settings.displayName = name;
        CHeldPortal& portal = Connect(settings);
        ASSERT_TRUE(portal.WaitInitDone());
        portal.Stop();
    }
    const std::string log = Masked(DataLog());
    for (const std::string& name : names)
        for (const char* text : {"Security: [TQBR][S0][-100][0]\n", "Security: [TQBR][S1][-100][0][added]\n",
                                 "Wrapping: [Security: [TQBR][S2][-100][0]]\n"})
        {
            const std::string line = name + ": ##:##:##.### " + text;
            EXPECT_EQ(testsupport::CountOf(log, "\n" + line), 2) << line << log;
        }
}
} // namespace full_send
