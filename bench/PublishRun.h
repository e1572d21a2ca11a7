// The publishing benchmarks' shared set-up: a kernel populated once (100,000 securities with 30 current
// values, 10,000 firms, 100,000 money positions), the simulators it publishes to (one plain, one playing
// the server's side of the crypto-library channel), and the full send of one data portal from its
// connect to the last record at the simulator. The program that includes it defines INERTO_MODULE and
// MORDAL32_PR_MODULE (the providers' modules) and links tsim and mordal32 (bench/CMakeLists.txt).
// PUBLISH_SECURITIES, PUBLISH_FIRMS and PUBLISH_POSITIONS make a smaller population; PUBLISH_RECEIVER=count
// has the simulator count the frames without decoding them; PUBLISH_NO_DATA_LOG=1 leaves the data log out.

#pragma once

#include "Vesk/DataPortal.h"

#include "Containers/Class.h"
#include "Containers/GlobalData.h"
#include "Containers/KeyedContainers.h"
#include "Containers/ParValue.h"
#include "Containers/Position.h"
#include "Containers/SecurityContainer.h"
#include "foundation/Thread/Event.h"
#include "testsupport/ZelLoopback.h"
#include "tsim/MordalServerCrypto.h"
#include "zel/RecordApi.h"

#include "BenchPortal.h"
#include "MordalKeys.h"
#include "ThreadTimes.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace publish_run
{
using Clock = std::chrono::steady_clock;

// Counts taken from the environment so a short run can be made (PUBLISH_SECURITIES, PUBLISH_FIRMS,
// PUBLISH_POSITIONS).
inline int CountFromEnv(const char* name, int fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}
const int Securities = CountFromEnv("PUBLISH_SECURITIES", 100000);
const int Firms = CountFromEnv("PUBLISH_FIRMS", 10000);
const int Positions = CountFromEnv("PUBLISH_POSITIONS", 100000);
constexpr int BurstChanges = 10000;
constexpr int BuiltInParameters = 14; // the security's own current values
constexpr int ExtraParameters = 16;   // the gate's further values: 30 in all
constexpr int LatencySamples = 200;
constexpr const char* PUBLISH_SERVER_USER = "server";
constexpr const char* PUBLISH_CLIENT_USER = "gate";

inline const char* const BuiltInNames[BuiltInParameters] = {
    "lotsize",      "settledate",   "listlevel",        "complexproduct", "expDate",
    "couponperiod", "nextcoupon",   "buybackdate",      "strike",         "accruedint",
    "couponvalue",  "buybackprice", "yieldatprevwapri", "baseprice"};

// The name "extra<I>" of the gate's further value I, as the literal a named value takes.
template <std::size_t I> constexpr auto ExtraName()
{
    static_assert(I < 100);
    constexpr std::size_t Length = I < 10 ? 7 : 8;
    char text[Length] = {'e', 'x', 't', 'r', 'a'};
    if constexpr (I < 10)
        text[5] = static_cast<char>('0' + I);
    else
    {
        text[5] = static_cast<char>('0' + I / 10);
        text[6] = static_cast<char>('0' + I % 10);
    }
    return TS::CParNameLiteral<Length>(text);
}

template <typename Indices> struct ExtraValuesOf;
template <std::size_t... I> struct ExtraValuesOf<std::index_sequence<I...>>
{
    using Type = std::tuple<TS::CNamedParValue<int, int, ExtraName<I>()>...>;
};

// A security with the gate's further values as members, as the gateway's own security holds its
// values: registered after the security's own, value p starting at first + p.
class CBenchSecurity : public TS::CSecurity
{
public:
    explicit CBenchSecurity(int first) : CSecurity(ExtraParameters, 0)
    {
        int next = first;
        std::apply([&](auto&... value)
                   { ((value.SetStored(next++), GetParContainer()->AddIntParameter(&value)), ...); },
                   m_extras);
    }

private:
    typename ExtraValuesOf<std::make_index_sequence<ExtraParameters>>::Type m_extras;
};

class CClassStore : public TS::CContainer
{
public:
    CClassStore() : CContainer(0, 0, 0) {}
};

// The kernel's registry whose settings file can be switched between runs, so that one population is
// published over the plain connection and over the encrypted one.
class CBenchRegistry : public TS::CGlobalData
{
public:
    using CGlobalData::CGlobalData;
    const std::string& GetSettingsPath() const override
    {
        return m_switched.empty() ? CGlobalData::GetSettingsPath() : m_switched;
    }
    // The settings file the next connections read (empty: the one the registry was made with).
    void UseSettings(const std::string& path) { m_switched = path; }

private:
    std::string m_switched;
};

// The settings text with the crypto-library provider registered beside the pass-through provider.
inline std::string WithBothProviders(std::string text)
{
    const std::string listed = "[CryptoProviders]\nInerto=1\n";
    text.replace(text.find(listed), listed.size(), listed + "Mordal32=1\n");
    return text + "[Mordal32]\nModule=" MORDAL32_PR_MODULE "\n";
}

// The same settings with the crypto-library provider chosen for the connections, the client's user and
// the server's name; the user's password comes from the password store (here its environment value).
inline std::string Encrypted(std::string text)
{
    const std::string chosen = "\nCipherCryptoProvider=Inerto\n";
    text.replace(text.find(chosen), chosen.size(), "\nCipherCryptoProvider=Mordal32\n");
    return text + "[connect]\nuser-name=" + PUBLISH_CLIENT_USER + "\nauth-name=" + PUBLISH_SERVER_USER + "\n";
}

// The benches' main portal over the four published containers, without an initial wait: the first cycle
// (with the positions) follows the initial data at once.
inline TS::Vesk::CPortalSettings BenchPortalSettings()
{
    TS::Vesk::CPortalSettings portal;
    portal.name = "BENCH";
    portal.portalId = 1;
    portal.initWaitSeconds = 0;
    portal.containerNames = {"Classes", "Securities", "Firms", "Positions"};
    portal.UpdateDisplayName();
    return portal;
}

// The publish benches' simulator: it keeps no records, decodes every record unless PUBLISH_RECEIVER=count
// (then it counts the frames, so that its own cost is seen apart), and shows it is alive while it has
// nothing to send, as a server does (without that the client's check of the connection ends an idle
// connection after some 20 seconds).
inline tsim::Options SimulatorOptions()
{
    tsim::Options options;
    options.protocol.keepRecords = false;
    const char* receiver = std::getenv("PUBLISH_RECEIVER");
    options.protocol.decodeRecords = receiver == nullptr || std::string(receiver) != "count";
    options.keepAliveInterval = std::chrono::seconds(1);
    return options;
}

// The data log's path: `path`, or with PUBLISH_NO_DATA_LOG=1 (no data log, to see what the log costs) a
// file that cannot be made. The registry makes missing folders, so that file lies under the settings
// file, which no folder can be.
inline std::string DataLogPath(const std::string& path, const std::string& settingsFile)
{
    return std::getenv("PUBLISH_NO_DATA_LOG") == nullptr ? path : settingsFile + "/publish.mte";
}

// The kernel populated once for the whole program, and the simulators it publishes to: one plain, one
// playing the server's side of the crypto-library channel.
struct Universe
{
    Universe()
    {
        tsim::Options options = SimulatorOptions();
        tsim::Options encryptedOptions = options;
        encryptedOptions.crypto = tsim::MordalCrypto(PUBLISH_SERVER_USER, bench::MORDAL_PASSWORD);
        server = zel_loopback::StartSimulator(std::move(options));
        encryptedServer = zel_loopback::StartSimulator(std::move(encryptedOptions));
        settings = zel_loopback::WriteSettings("publish.ini", server->Port(), INERTO_MODULE,
                                               "sender_sleep_tmo=15\n", false, "pt_connect_BENCH");
        testsupport::WriteFile(settings, WithBothProviders(testsupport::ReadFile(settings)));
        encryptedSettings =
            zel_loopback::WriteSettings("publish-encrypted.ini", encryptedServer->Port(), INERTO_MODULE,
                                        "sender_sleep_tmo=15\n", false, "pt_connect_BENCH");
        testsupport::WriteFile(encryptedSettings,
                               Encrypted(WithBothProviders(testsupport::ReadFile(encryptedSettings))));
        ::setenv("KESTRIN_RZ_CONNECT_USER_PASSWORD", bench::MORDAL_PASSWORD, 1);
        const std::string dataLog = DataLogPath(zel_loopback::Folder() / "publish.mte", settings);
        registry = std::make_unique<CBenchRegistry>(settings, "", dataLog, &stop, nullptr, true,
                                                    std::vector<std::string>{});
        auto cls = std::make_unique<TS::CClass>();
        cls->SetClassCode("TQBR");
        cls->SetKind(1);
        for (const char* name : BuiltInNames)
        {
            TS::Data::CParameter par(name);
            par.flags = std::string(name) == "strike" || std::string(name).find("coupon") == 0 ? 1 : 0;
            cls->GetParDescs().push_back(par);
        }
        for (int i = 0; i < ExtraParameters; ++i)
            cls->GetParDescs().emplace_back("extra" + std::to_string(i));
        TS::CClass* tqbr = cls.get();
        auto classes = std::make_unique<CClassStore>();
        classes->AddElement(std::move(cls));
        registry->RegisterContainer("Classes", std::move(classes));

        auto securityStore = std::make_unique<TS::CSecurityContainer>(0);
        securityContainer = securityStore.get();
        // The bench's writer marks every security it changes (ChangeLotSizes), as the gate's do.
        securityStore->SetChangesMarked();
        for (int i = 0; i < Securities; ++i)
        {
            auto s = std::make_unique<CBenchSecurity>(i + 1);
            s->SetClass(tqbr);
            s->SetSecCode("S" + std::to_string(i));
            s->SetSecType(1);
            s->SetScale(2);
            s->SetName("Security " + std::to_string(i), "Security", Library::Lang::English);
            s->SetLotSize(i + 1);
            s->SetStrike(1.5 + i);
            s->SetSettleDate(20250307);
            TS::CSecurity* raw = s.get();
            std::unique_ptr<TS::CSecurity> owned = std::move(s);
            TS::CContainer::CElement* element = securityStore->AddSecurity(owned);
            securities.push_back({raw, element});
        }
        registry->RegisterContainer("Securities", std::move(securityStore));

        auto firmStore = std::make_unique<TS::CFirmContainer>();
        for (int i = 0; i < Firms; ++i)
        {
            auto firm = std::make_unique<TS::CFirm>();
            firm->SetFirmId("F" + std::to_string(i));
            firm->SetName("Firm " + std::to_string(i));
            firm->SetClasses({"TQBR"});
            firmStore->AddFirm(std::move(firm));
        }
        registry->RegisterTrackedContainer("Firms", std::move(firmStore), true);

        // Ten positions per firm: two currencies, five tags each.
        auto positionStore = std::make_unique<TS::CPositionContainer>();
        const char* const currencies[] = {"SUR", "USD"};
        for (int i = 0; i < Positions; ++i)
        {
            auto position = std::make_unique<TS::CPosition>(
                "F" + std::to_string(i / 10 % Firms), currencies[i % 2], "T" + std::to_string(i / 2 % 5),
                "B" + std::to_string(i / 10));
            position->SetOpenBal(1000.0 + i);
            position->SetCurrentPos(900.5 + i);
            position->SetLimit1(1e6);
            position->SetKind(1);
            positionStore->AddPosition(std::move(position));
        }
        registry->RegisterTrackedContainer("Positions", std::move(positionStore), true);
    }

    bench::MordalKeyBases keys{PUBLISH_SERVER_USER, PUBLISH_CLIENT_USER};
    Library::Thread::Event stop{false};
    std::unique_ptr<tsim::Server> server;
    std::unique_ptr<tsim::Server> encryptedServer;
    std::string settings;
    std::string encryptedSettings;
    std::unique_ptr<CBenchRegistry> registry;
    TS::CSecurityContainer* securityContainer = nullptr;
    std::vector<std::pair<TS::CSecurity*, TS::CContainer::CElement*>> securities;
};

inline Universe& TheUniverse()
{
    static Universe universe;
    return universe;
}

// A connected portal and its simulator session; false when the simulator saw no session.
struct Connection
{
    std::unique_ptr<CBenchPortal> portal;
    std::shared_ptr<tsim::Session> session;
    tsim::ProtocolPeer* peer = nullptr;
};

// Where the time of one full send went, in seconds from the connect: the return of Connect (the
// handshake and the initial passes, on the calling thread), the end of the portal's first cycle (the
// containers outside the initial list), and the last record at the simulator.
struct SendPhases
{
    double connected = 0;
    double firstCycleDone = 0;
    double received = 0;
    // The threads' CPU times at the connect and at the end of each phase (bench::ThreadTimes).
    std::map<long, bench::ThreadTime> atStart, atConnected, atFirstCycleDone, atReceived;
};

// Connects a new portal over the registry and waits until the simulator has every record of its full
// send; the bytes and records it received and the seconds from the connect; false when a step failed.
inline bool ConnectAndSendAll(TS::CGlobalData* registry, tsim::Server& server, Connection& c, uint64_t& bytes,
                              uint64_t& records, double& seconds, SendPhases* phases = nullptr)
{
    SendPhases local;
    SendPhases& phase = phases != nullptr ? *phases : local;
    const auto since = [](Clock::time_point start)
    { return std::chrono::duration<double>(Clock::now() - start).count(); };
    c.portal = std::make_unique<CBenchPortal>(registry, BenchPortalSettings());
    phase.atStart = bench::ThreadTimes();
    const auto start = Clock::now();
    if (!c.portal->Connect())
        return false;
    phase.connected = since(start);
    phase.atConnected = bench::ThreadTimes();
    c.session = server.WaitSession(std::chrono::seconds(10));
    c.peer = c.session ? c.session->Protocol() : nullptr;
    if (c.peer == nullptr)
        return false;
    // The containers outside the initial list (the positions) go in the first cycle, which begins at
    // once; a code the main portal never sends, sent after that cycle, ends the full send. It is the only
    // one: a marker sent after Connect as well was taken for the end when the simulator, slower than the
    // sender, decoded it after the first cycle had ended.
    if (!c.portal->WaitInitDone())
        return false;
    phase.firstCycleDone = since(start);
    phase.atFirstCycleDone = bench::ThreadTimes();
    const std::size_t seen = c.peer->Snapshot().decoded;
    send_AP_PROTOCOL(c.portal->GetConnection());
    if (!c.peer->WaitUntil([&](const tsim::ProtocolPeer::State& s)
                           { return s.decoded > seen && s.lastId == 3; },
                           std::chrono::minutes(5)))
        return false;
    seconds = since(start);
    phase.received = seconds;
    phase.atReceived = bench::ThreadTimes();
    const tsim::ProtocolPeer::State state = c.peer->Snapshot();
    bytes = state.decodedBytes;
    records = state.decoded - 1;
    return true;
}

// The same over the bench's own population.
inline bool ConnectAndSendAll(Universe& u, tsim::Server& server, Connection& c, uint64_t& bytes,
                              uint64_t& records, double& seconds, SendPhases* phases = nullptr)
{
    return ConnectAndSendAll(u.registry.get(), server, c, bytes, records, seconds, phases);
}
} // namespace publish_run
