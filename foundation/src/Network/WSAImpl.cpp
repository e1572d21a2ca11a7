#include "foundation/Network/WSAImpl.h"

#include "Network/Reports.h"
#include "foundation/Utils/LastError.h"

#include <cerrno>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

void CloseKeepingErrno(SocketHandle handle)
{
    const int saved = errno;
    ::close(handle);
    errno = saved;
}
} // namespace

DummySignalSocket::DummySignalSocket() : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}

DummySignalSocket::~DummySignalSocket()
{
    Signal();
    if (m_socket != InvalidSocket)
        CloseKeepingErrno(m_socket);
}

void DummySignalSocket::Signal()
{
    if (m_signalled.exchange(true))
        return;
    if (m_socket != InvalidSocket)
    {
        // An unconnected UDP socket answers ENOTCONN, but its waiters are woken all the same.
        const int saved = errno;
        ::shutdown(m_socket, SHUT_RDWR);
        errno = saved;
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
        CloseKeepingErrno(m_handle);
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
    int value = nonBlocking ? 1 : 0;
    if (::ioctl(m_handle, FIONBIO, &value) == 0)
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
