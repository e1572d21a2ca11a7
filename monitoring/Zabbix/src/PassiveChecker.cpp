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
#include "platform/Doorbell.h"

#include <atomic>
#include <exception>
#include <string>

namespace Zabbix
{
namespace
{
// Longest request key accepted; a peer that sends more is closed without an answer.
constexpr uint64_t kMaxRequest = 64 * 1024;

// Sends the whole answer: at once when the socket's buffer takes it, which is the rule for an answer on
// a fresh connection; otherwise the rest goes with a send time-out of the connection time-out, so that a
// peer that stopped reading cannot hold the worker for ever. The outcome is not looked at. The answer
// is held until the sending side ends, so that it leaves with the connection's end in one segment; the
// end is sent before the close, since a close with bytes of the peer unread (a second request) would
// reset the connection and drop an answer still held.
void SendAnswer(Library::Network::CRWSocket& connection, const Library::Buffer& answer, uint32_t timeout)
{
    const int32_t sent = connection.SendNoWait(answer.Data(), static_cast<std::size_t>(answer.Size()), true);
    if (sent >= 0 && static_cast<uint64_t>(sent) < answer.Size())
    {
        connection.SetSendTimeoutSec(timeout);
        connection.SendAll(
            Library::Buffer(answer.Data() + sent, answer.Size() - static_cast<uint64_t>(sent)));
    }
    connection.ShutdownSend();
}

// Receives one request and answers it; nothing when no byte came or the receive was stopped.
void Answer(Library::Network::CRWSocket& connection, uint32_t timeout,
            const Library::Network::DummySignalSocket& stop)
{
    ReceiveOptions options;
    options.maxPayload = kMaxRequest;
    options.stop = &stop;
    ReceiveEnd end = ReceiveEnd::Failed;
    const Library::Buffer received = CZabbixMessage::Receive(connection, timeout, options, &end);
    if (received.Empty() || end == ReceiveEnd::Stopped)
        return;
    const std::string key = KeyFromWire(CZabbixMessage::TrimLineFeed(CZabbixMessage::Parse(received)));
    std::string value;
    CZabbixAgent::GetValue(key, value);
    SendAnswer(connection, CZabbixMessage::Build(ValueToWire(key, value)), timeout);
}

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
} // namespace

bool ServeNextConnection(PassiveChecks& checks, const Library::Network::DummySignalSocket& stop)
{
    const Library::Network::CListenSocket& listener = *checks.listener;
    if (!listener.IsValid() || listener.IsShutDown())
        return false;
    Library::Network::CRWSocket connection(listener);
    if (!connection.IsValid())
        return !listener.IsShutDown();
    const std::string& address = connection.Address();
    const uint16_t port = connection.Port();
    // A refused peer gets the one closing line only: the accept line is written for allowed peers, so
    // that a host that may not connect cannot write two lines per connection into the log.
    if (!checks.allowedHosts->IsAllowed(address))
    {
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxCloseConnectFrom, address, port,
                 "host not allowed to connect");
        return true;
    }
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxAcceptConnectFrom, address, port);
    if (!TakePlace(checks))
    {
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxCloseConnectFrom, address, port, "max connections hit");
        return true;
    }
    const HeldPlace place(checks, connection);
    Answer(connection, checks.connectionTimeout, stop);
    return true;
}

struct CZabbixPassiveChecker::Implementation : Library::Thread::Thread
{
    explicit Implementation(PassiveChecks& served) : checks(served) {}
    ~Implementation() override
    {
        StopAndJoin(
            [this]
            {
                // The thread may wait in the accept, which only the listening socket's shutdown ends.
                checks.listener->Shutdown();
                wake.Signal();
            });
    }

    void Run() override;

    PassiveChecks& checks;
    // Raised once, when the worker stops: ends the receive of the connection being served.
    Library::Network::DummySignalSocket wake;
};

void CZabbixPassiveChecker::Implementation::Run()
{
    Library::SEH::InstallExceptionHandlers();
    try
    {
        while (!IsStopRequested() && ServeNextConnection(checks, wake))
        {
        }
    }
    catch (const std::exception& error)
    {
        AgentLog(SyslogLevel::Error, Syslog::Error::GeneralExceptionCaught,
                 "Zabbix::CZabbixPassiveChecker::Implementation::run", std::string(error.what()));
    }
}

CZabbixPassiveChecker::CZabbixPassiveChecker(PassiveChecks& checks)
    : m_impl(std::make_unique<Implementation>(checks))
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
