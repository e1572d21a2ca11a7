#include "Zabbix/PassiveChecker.h"

#include "Zabbix/AgentLog.h"
#include "Zabbix/WireText.h"
#include "Zabbix/ZabbixAgent.h"
#include "Zabbix/ZabbixMessage.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/Thread.h"
#include "platform/Doorbell.h"

#include <atomic>
#include <exception>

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
} // namespace

struct CZabbixPassiveChecker::Implementation : Library::Thread::Thread
{
    // Bits of the hand-over word.
    static constexpr uint32_t kWork = 1;     // a connection has been handed over
    static constexpr uint32_t kStop = 2;     // the worker is being destroyed
    static constexpr uint32_t kSleeping = 4; // the worker sleeps on the doorbell, or is about to

    explicit Implementation(uint32_t timeout) : connectionTimeout(timeout) {}
    ~Implementation() override
    {
        StopAndJoin(
            [this]
            {
                Raise(kStop);
                Interrupt();
            });
    }

    void Run() override;
    void AnswerRequest(std::unique_ptr<Library::Network::CRWSocket> served);
    void Interrupt() { wake.Signal(); }
    // Sets the bit and wakes the worker when it sleeps.
    void Raise(uint32_t bit)
    {
        if ((handOver.fetch_or(bit, std::memory_order_acq_rel) & kSleeping) != 0)
            bell.Ring();
    }

    const uint32_t connectionTimeout;
    // The hand-over, without a lock: the listener stores the connection, then raises kWork; the worker
    // takes the connection once it sees the bit. Neither side makes a system call unless the worker
    // sleeps, on the doorbell.
    std::atomic<uint32_t> handOver{0};
    Platform::Doorbell bell;
    std::unique_ptr<Library::Network::CRWSocket> connection;
    std::atomic<uint32_t> busy{0};
    // Raised once, when the worker stops: ends the receive of the connection being served.
    Library::Network::DummySignalSocket wake;
};

void CZabbixPassiveChecker::Implementation::Run()
{
    Library::SEH::InstallExceptionHandlers();
    try
    {
        while (!IsStopRequested())
        {
            uint32_t seen = handOver.load(std::memory_order_acquire);
            // The stop comes first: a connection handed over while the worker stops is not served.
            if ((seen & kStop) != 0)
            {
                RequestStop();
                break;
            }
            if ((seen & kWork) != 0)
            {
                handOver.fetch_and(~kWork, std::memory_order_acq_rel);
                AnswerRequest(std::move(connection));
                continue;
            }
            if (handOver.compare_exchange_weak(seen, seen | kSleeping, std::memory_order_acq_rel))
                bell.Wait();
            handOver.fetch_and(~kSleeping, std::memory_order_acq_rel);
        }
    }
    catch (const std::exception& error)
    {
        AgentLog(SyslogLevel::Error, Syslog::Error::GeneralExceptionCaught,
                 "Zabbix::CZabbixPassiveChecker::Implementation::run", std::string(error.what()));
    }
}

void CZabbixPassiveChecker::Implementation::AnswerRequest(std::unique_ptr<Library::Network::CRWSocket> served)
{
    if (!IsStopRequested())
    {
        ReceiveOptions options;
        options.maxPayload = kMaxRequest;
        options.stop = &wake;
        ReceiveEnd end = ReceiveEnd::Failed;
        const Library::Buffer received = CZabbixMessage::Receive(*served, connectionTimeout, options, &end);
        if (!received.Empty() && end != ReceiveEnd::Stopped)
        {
            const CZabbixMessage request(received);
            const std::string key = KeyFromWire(request.GetText());
            std::string value;
            CZabbixAgent::GetValue(key, value);
            const CZabbixMessage answer(ValueToWire(key, value));
            SendAnswer(*served, answer.GetBuffer(), connectionTimeout);
        }
    }
    // In this order, so that the listener sees the worker idle only once everything is gone.
    served->Close();
    served.reset();
    busy.exchange(0, std::memory_order_acq_rel);
}

CZabbixPassiveChecker::CZabbixPassiveChecker(uint32_t connectionTimeout)
    : m_impl(std::make_unique<Implementation>(connectionTimeout))
{
}

CZabbixPassiveChecker::~CZabbixPassiveChecker() = default;

bool CZabbixPassiveChecker::Start()
{
    return m_impl->bell.Valid() && m_impl->Start();
}

bool CZabbixPassiveChecker::IsBusy() const
{
    return m_impl->busy.load(std::memory_order_acquire) != 0;
}

bool CZabbixPassiveChecker::IsAlive() const
{
    return m_impl->IsRunning();
}

void CZabbixPassiveChecker::Assign(std::unique_ptr<Library::Network::CRWSocket> connection)
{
    if (m_impl->busy.load(std::memory_order_acquire) != 0)
        return;
    // Busy before the worker is woken: it may finish and clear it before this call returns.
    m_impl->busy.exchange(1, std::memory_order_acq_rel);
    m_impl->connection = std::move(connection);
    m_impl->Raise(Implementation::kWork);
}

void CZabbixPassiveChecker::Interrupt()
{
    m_impl->Interrupt();
}
} // namespace Zabbix
