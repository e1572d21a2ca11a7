#include "Zabbix/PassiveChecker.h"

#include "Zabbix/AgentLog.h"
#include "Zabbix/WireText.h"
#include "Zabbix/ZabbixAgent.h"
#include "Zabbix/ZabbixMessage.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/Thread.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace Zabbix
{
namespace
{
// Longest request key accepted; a peer that sends more is closed without an answer.
constexpr uint64_t kMaxRequest = 64 * 1024;
} // namespace

struct CZabbixPassiveChecker::Implementation : Library::Thread::Thread
{
    explicit Implementation(uint32_t timeout) : connectionTimeout(timeout) {}
    ~Implementation() override
    {
        StopAndJoin(
            [this]
            {
                stopEvent.Set();
                Interrupt();
            });
    }

    void Run() override;
    void AnswerRequest();
    void Interrupt() { wake.Signal(); }

    const uint32_t connectionTimeout;
    Library::Thread::Event stopEvent{false};
    Library::Thread::Event workEvent{false};
    // The connection handed over, until the worker takes it.
    std::mutex handOver;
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
        Library::Thread::EventsWaiter waiter({&stopEvent, &workEvent});
        while (!IsStopRequested())
        {
            const int which = waiter.WaitAny();
            if (which == 1)
                RequestStop();
            else if (which == 2)
                AnswerRequest();
        }
    }
    catch (const std::exception& error)
    {
        AgentLog(SyslogLevel::Error, Syslog::Error::GeneralExceptionCaught,
                 "Zabbix::CZabbixPassiveChecker::Implementation::run", std::string(error.what()));
    }
}

void CZabbixPassiveChecker::Implementation::AnswerRequest()
{
    std::unique_ptr<Library::Network::CRWSocket> served;
    {
        const std::lock_guard<std::mutex> guard(handOver);
        served = std::move(connection);
    }
    if (served && !IsStopRequested())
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
            served->SendAll(answer.GetBuffer());
        }
    }
    // In this order, so that the listener sees the worker idle only once everything is gone.
    if (served)
        served->Close();
    served.reset();
    workEvent.Reset();
    busy.exchange(0, std::memory_order_acq_rel);
}

CZabbixPassiveChecker::CZabbixPassiveChecker(uint32_t connectionTimeout)
    : m_impl(std::make_unique<Implementation>(connectionTimeout))
{
}

CZabbixPassiveChecker::~CZabbixPassiveChecker() = default;

bool CZabbixPassiveChecker::Start()
{
    return m_impl->Start();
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
    // Busy before the work event: the worker may finish and clear it before this call returns.
    // A send to a peer that stopped reading must not hold the worker for ever either.
    connection->SetSendTimeoutSec(m_impl->connectionTimeout);
    {
        const std::lock_guard<std::mutex> guard(m_impl->handOver);
        m_impl->connection = std::move(connection);
    }
    m_impl->busy.exchange(1, std::memory_order_acq_rel);
    m_impl->workEvent.Set();
}

void CZabbixPassiveChecker::Interrupt()
{
    m_impl->Interrupt();
}
} // namespace Zabbix
