#include "foundation/Network/WSAImpl.h"

#include "Network/Reports.h"
#include "foundation/Utils/LastError.h"

#include "platform/Socket.h"

#include <cerrno>
#include <mutex>

namespace Library::Network
{
namespace
{
std::atomic<uint32_t> g_holderCount{0};
std::atomic<bool> g_serviceStarted{false};

// Starting and stopping are serialised, so that a holder made while another one is created or
// destroyed never sees the service in a half state.
std::mutex& ServiceLock()
{
    static std::mutex lock;
    return lock;
}

// Linux needs no socket service start-up: the first holder only marks the service started.
void StartService()
{
    g_serviceStarted.store(true);
}

void StopService()
{
    g_serviceStarted.store(false);
}
} // namespace

DummySignalSocket::DummySignalSocket() : m_socket(Platform::OpenSocket(Platform::SocketKind::Datagram)) {}

DummySignalSocket::~DummySignalSocket()
{
    Signal();
    if (m_socket != InvalidSocket)
        Platform::CloseSocket(m_socket);
}

void DummySignalSocket::Signal()
{
    if (m_signalled.exchange(true))
        return;
    if (m_socket != InvalidSocket)
    {
        // An unconnected UDP socket answers ENOTCONN, but its waiters are woken all the same.
        Platform::ShutdownSocket(m_socket, Platform::SocketSide::Both);
    }
}

CWSAImpl::CWSAImpl(bool wakeup)
{
    if (wakeup)
        m_wakeup = std::make_shared<DummySignalSocket>();
    const std::lock_guard<std::mutex> lock(ServiceLock());
    if (g_holderCount.fetch_add(1) == 0)
        StartService();
}

CWSAImpl::~CWSAImpl()
{
    Close();
    const std::lock_guard<std::mutex> lock(ServiceLock());
    if (g_holderCount.fetch_sub(1) == 1)
        StopService();
}

void CWSAImpl::CloseSocket()
{
    // The service runs whenever a holder exists, so only the handle needs checking.
    if (IsValid())
    {
        Platform::CloseSocket(m_handle);
        m_handle = InvalidSocket;
    }
}

void CWSAImpl::Close()
{
    if (!IsValid())
        return;
    CloseSocket();
    if (m_wakeup)
        m_wakeup->Signal();
}

int CWSAImpl::LastError() noexcept
{
    return errno;
}

void CWSAImpl::SetLastError(int code) noexcept
{
    errno = code;
}

bool CWSAImpl::SetNonBlocking()
{
    return SetBlockingMode(true);
}

bool CWSAImpl::SetBlocking()
{
    return SetBlockingMode(false);
}

bool CWSAImpl::SetBlockingMode(bool nonBlocking)
{
    const int value = nonBlocking ? 1 : 0;
    if (Platform::SetSocketNonBlocking(m_handle, nonBlocking) == 0)
        return true;
    Detail::ReportOptionFailure("NON-BLOCKING", static_cast<uint32_t>(value),
                                Library::Utils::GetLastErrorText());
    return false;
}

uint32_t CWSAImpl::HolderCount() noexcept
{
    return g_holderCount.load();
}

bool CWSAImpl::IsServiceStarted() noexcept
{
    return g_serviceStarted.load();
}
} // namespace Library::Network
