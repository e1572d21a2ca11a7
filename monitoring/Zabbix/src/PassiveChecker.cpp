#include "Zabbix/PassiveChecker.h"

#include "Zabbix/AgentLog.h"
#include "Zabbix/AgentSettings.h"
#include "Zabbix/WireText.h"
#include "Zabbix/ZabbixAgent.h"
#include "Zabbix/ZabbixMessage.h"

#include "foundation/Network/RWSocket.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/Thread.h"
#include "platform/Clock.h"
#include "platform/Doorbell.h"
#include "platform/ListenerTurns.h"
#include "platform/SystemText.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace Zabbix
{
namespace
{
// Longest request key accepted; a peer that sends more is closed without an answer.
constexpr uint64_t kMaxRequest = 64 * 1024;

// Sends the whole answer: at once when the socket's buffer takes it, which is the rule for an answer on
// a fresh connection; otherwise the rest goes with a send time-out of the connection time-out, so that a
// peer that stopped reading cannot hold the worker for ever. The outcome is not looked at. The answer
// is held until the sending side ends, so that it leaves with the connection's end in one segment. When
// the peer sent more than its request (`endHere`), the end is sent here, before the close, since a close
// with bytes of the peer unread would reset the connection and drop an answer still held; otherwise the
// close sends it, a system call fewer.
void SendAnswer(Library::Network::CRWSocket& connection, const Library::Buffer& answer, uint32_t timeout,
                const std::function<void()>& beforeWait, bool endHere)
{
    const int32_t sent = connection.SendNoWait(answer.Data(), static_cast<std::size_t>(answer.Size()), true);
    if (sent >= 0 && static_cast<uint64_t>(sent) < answer.Size())
    {
        beforeWait();
        connection.SetSendTimeoutSec(timeout);
        connection.SendAll(
            Library::Buffer(answer.Data() + sent, answer.Size() - static_cast<uint64_t>(sent)));
    }
    if (endHere)
        connection.ShutdownSend();
}

// True when the bytes received hold more than the request parsed from them (a second request, or bytes
// past a frame), so that more may still wait unread.
bool MoreThanTheRequest(const Library::Buffer& received, const std::string& request)
{
    const bool framed = std::string_view(reinterpret_cast<const char*>(received.Data()), received.Size())
                            .starts_with(CZabbixMessage::Header);
    return received.Size() != request.size() + (framed ? CZabbixMessage::PayloadOffset : 0);
}

// Arms the turn, so that the next arrival wakes a sleeping thread; a refusal of the system is reported.
void ArmTurn(PassiveChecks& checks)
{
    if (!checks.turns->Arm())
        ReportTurnFailure();
}

// The calling thread counted among the lookers, from its slot: the last looker to stop arms the turn, and
// so does every thread that stops once the socket is shut down, which hands the stop on to a sleeper.
class Looking
{
public:
    Looking(PassiveChecks& checks, TurnSlot& slot) : m_checks(checks), m_slot(slot) { Resume(); }
    ~Looking() { Pause(); }
    Looking(const Looking&) = delete;
    Looking& operator=(const Looking&) = delete;

    // Counts the thread again, unless it is counted.
    void Resume()
    {
        if (!m_slot.counted.exchange(true, std::memory_order_acq_rel))
            m_checks.lookers.fetch_add(1, std::memory_order_acq_rel);
    }
    // Stops counting the thread (about to wait for a peer, or to sleep), unless the watch did already.
    void Pause() { StopCounting(m_checks, m_slot); }

    // Stops counting the thread of `slot`, from that thread or from the watch.
    static void StopCounting(PassiveChecks& checks, TurnSlot& slot)
    {
        if (!slot.counted.exchange(false, std::memory_order_acq_rel))
            return;
        if (checks.lookers.fetch_sub(1, std::memory_order_acq_rel) == 1 || checks.listener->IsShutDown())
            ArmTurn(checks);
    }

private:
    PassiveChecks& m_checks;
    TurnSlot& m_slot;
};

// The answer being made, published in the slot for the watch.
class Answering
{
public:
    explicit Answering(TurnSlot& slot) : m_slot(slot)
    {
        m_slot.answer.store(++m_slot.made, std::memory_order_release);
    }
    ~Answering() { m_slot.answer.store(0, std::memory_order_release); }
    Answering(const Answering&) = delete;
    Answering& operator=(const Answering&) = delete;

private:
    TurnSlot& m_slot;
};

// Receives one request and answers it; nothing when no byte came or the receive was stopped. Before it
// waits for the peer, the thread stops counting as one that takes arrivals.
void Answer(Library::Network::CRWSocket& connection, uint32_t timeout,
            const Library::Network::DummySignalSocket& stop, TurnSlot& slot, Looking& looking)
{
    ReceiveOptions options;
    options.maxPayload = kMaxRequest;
    options.stop = &stop;
    options.beforeWait = [&looking] { looking.Pause(); };
    ReceiveEnd end = ReceiveEnd::Failed;
    const Library::Buffer received = CZabbixMessage::Receive(connection, timeout, options, &end);
    if (received.Empty() || end == ReceiveEnd::Stopped)
        return;
    const std::string request = CZabbixMessage::Parse(received);
    const std::string key = KeyFromWire(CZabbixMessage::TrimLineFeed(request));
    std::string value;
    {
        const Answering answering(slot);
        CZabbixAgent::GetValue(key, value);
    }
    SendAnswer(connection, CZabbixMessage::Build(ValueToWire(key, value)), timeout, options.beforeWait,
               MoreThanTheRequest(received, request));
}

// True while the thread of `slot` is counted among the lookers and no other thread is.
bool IsOnlyLooker(const PassiveChecks& checks, const TurnSlot& slot)
{
    return slot.counted.load(std::memory_order_acquire) &&
           checks.lookers.load(std::memory_order_acquire) == 1;
}

// Most workers waiting in the accept at once while the machine holds them back.
constexpr uint32_t kMostLookers = 2;
// A connection served without waiting for its peer that took at least this long (on a clock of whole
// milliseconds: more than one) was held back, mostly by the machine: a check takes some 50 us.
constexpr uint64_t kHeldBackMs = 2;
// How long a second worker waits in the accept after a worker was last held back.
constexpr uint64_t kHeldBackForMs = 100;

// Takes a place when one is free; the last one rings the listener.
bool TakePlace(PassiveChecks& checks)
{
    uint32_t taken = checks.serving.load(std::memory_order_acquire);
    while (taken < checks.places)
        if (checks.serving.compare_exchange_weak(taken, taken + 1, std::memory_order_acq_rel))
        {
            if (taken + 1 == checks.places && checks.whenFull != nullptr)
                checks.whenFull->Ring();
            return true;
        }
    return false;
}

// A place held while a connection is served: on the way out, also by an exception, the connection is
// closed first and the place given back after.
class HeldPlace
{
public:
    HeldPlace(PassiveChecks& checks, Library::Network::CRWSocket& connection)
        : m_checks(checks), m_connection(connection)
    {
    }
    ~HeldPlace()
    {
        m_connection.Close();
        m_checks.serving.fetch_sub(1, std::memory_order_acq_rel);
    }
    HeldPlace(const HeldPlace&) = delete;
    HeldPlace& operator=(const HeldPlace&) = delete;

private:
    PassiveChecks& m_checks;
    Library::Network::CRWSocket& m_connection;
};

// Serves one accepted connection on the calling thread.
void Serve(PassiveChecks& checks, TurnSlot& slot, Looking& looking, Library::Network::CRWSocket& connection,
           const Library::Network::DummySignalSocket& stop)
{
    const std::string& address = connection.Address();
    const uint16_t port = connection.Port();
    // A refused peer gets the one closing line only: the accept line is written for allowed peers, so
    // that a host that may not connect cannot write two lines per connection into the log.
    if (!checks.allowedHosts->IsAllowed(address))
    {
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxCloseConnectFrom, address, port,
                 "host not allowed to connect");
        return;
    }
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxAcceptConnectFrom, address, port);
    if (!TakePlace(checks))
    {
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxCloseConnectFrom, address, port, "max connections hit");
        return;
    }
    const HeldPlace place(checks, connection);
    Answer(connection, checks.connectionTimeout, stop, slot, looking);
}
} // namespace

void ReportTurnFailure()
{
    LogAgentError(
        "Unable to let the passive workers wait for connections: " + Platform::SystemErrorText(errno) + ".");
}

bool KeepsTakingArrivals(PassiveChecks& checks, const TurnSlot& slot, uint64_t startMs, uint64_t nowMs,
                         bool waitedForPeer)
{
    if (!waitedForPeer && nowMs >= startMs + kHeldBackMs)
        checks.heldBackUntilMs.store(nowMs + kHeldBackForMs, std::memory_order_release);
    const bool heldBack = nowMs < checks.heldBackUntilMs.load(std::memory_order_acquire);
    if (IsOnlyLooker(checks, slot))
    {
        // Alone at the socket while a worker was held back lately: the next arrival wakes a second.
        if (heldBack)
            ArmTurn(checks);
        return true;
    }
    return heldBack && checks.lookers.load(std::memory_order_acquire) <= kMostLookers;
}

bool ServeTurn(PassiveChecks& checks, uint32_t slot, const Library::Network::DummySignalSocket& stop,
               int waitMs)
{
    const Library::Network::CListenSocket& listener = *checks.listener;
    if (!listener.IsValid() || listener.IsShutDown())
    {
        ArmTurn(checks); // the next sleeper sees the shutdown too
        return false;
    }
    const Platform::TurnWait waited = checks.turns->Wait(waitMs);
    if (waited == Platform::TurnWait::Failed)
    {
        // A worker that cannot wait would never serve again: it ends, and the agent is restarted.
        ReportTurnFailure();
        return false;
    }
    if (waited == Platform::TurnWait::TimedOut)
        return true;
    TurnSlot& mine = checks.slots[slot];
    Looking looking(checks, mine);
    const bool worker = slot < checks.places;
    while (!listener.IsShutDown())
    {
        bool noneCame = false;
        Library::Network::CRWSocket connection(listener, Library::Network::CRWSocket::WaitingOnly{&noneCame});
        if (!connection.IsValid())
        {
            // The only worker taking arrivals waits on for the next one.
            if (noneCame && worker && IsOnlyLooker(checks, mine))
                continue;
            break;
        }
        const uint64_t startMs = Platform::MonotonicMilliseconds();
        Serve(checks, mine, looking, connection, stop);
        const uint64_t nowMs = Platform::MonotonicMilliseconds();
        const bool waitedForPeer = !mine.counted.load(std::memory_order_acquire);
        looking.Resume();
        if (worker && !KeepsTakingArrivals(checks, mine, startMs, nowMs, waitedForPeer))
            break;
    }
    return !listener.IsShutDown();
}

void WatchOverTurns(PassiveChecks& checks)
{
    for (uint32_t n = 0; n <= checks.places; ++n)
    {
        TurnSlot& slot = checks.slots[n];
        const uint64_t answer = slot.answer.load(std::memory_order_acquire);
        if (answer != 0 && answer == slot.seen)
            Looking::StopCounting(checks, slot);
        slot.seen = answer;
    }
}

struct CZabbixPassiveChecker::Implementation : Library::Thread::Thread
{
    Implementation(PassiveChecks& served, uint32_t place) : checks(served), slot(place) {}
    ~Implementation() override
    {
        StopAndJoin(
            [this]
            {
                // The thread may wait for its turn, which the listening socket's shutdown ends.
                checks.listener->Shutdown();
                wake.Signal();
            });
    }

    void Run() override;

    PassiveChecks& checks;
    const uint32_t slot;
    // Raised once, when the worker stops: ends the receive of the connection being served.
    Library::Network::DummySignalSocket wake;
};

void CZabbixPassiveChecker::Implementation::Run()
{
    Library::SEH::InstallExceptionHandlers();
    try
    {
        while (!IsStopRequested() && ServeTurn(checks, slot, wake, -1))
        {
        }
    }
    catch (const std::exception& error)
    {
        AgentLog(SyslogLevel::Error, Syslog::Error::GeneralExceptionCaught,
                 "Zabbix::CZabbixPassiveChecker::Implementation::run", std::string(error.what()));
    }
}

CZabbixPassiveChecker::CZabbixPassiveChecker(PassiveChecks& checks, uint32_t slot)
    : m_impl(std::make_unique<Implementation>(checks, slot))
{
}

CZabbixPassiveChecker::~CZabbixPassiveChecker() = default;

bool CZabbixPassiveChecker::Start()
{
    return m_impl->wake.Handle() != Library::Network::InvalidSocket && m_impl->Start();
}

bool CZabbixPassiveChecker::IsAlive() const
{
    return m_impl->IsRunning();
}

void CZabbixPassiveChecker::Interrupt()
{
    m_impl->wake.Signal();
}
} // namespace Zabbix
