#include "foundation/Network/ListenSocket.h"

#include "Network/Reports.h"
#include "foundation/Syslog/MessageCodes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace Library::Network
{
CListenSocket::CListenSocket(const std::string& address, uint16_t port, bool nonBlocking)
    : m_address(address), m_port(port)
{
    if (!CWSAImpl::IsServiceStarted())
        return;

    const SocketHandle handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
    {
        Detail::ReportErrorCode(Syslog::Error::CouldNotCreateListenSocket, errno);
        return;
    }
    m_holder.SetHandle(handle);
    // Without it a port whose last connections are in TIME_WAIT cannot be bound again for a minute, so a
    // listener stopped after serving could not be restarted on its port. Linux still refuses a second
    // socket listening on the same port.
    const int reuse = 1;
    if (::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0)
    {
        Detail::ReportErrorCode(Syslog::Error::CouldNotCreateListenSocket, errno);
        m_holder.Close();
        return;
    }

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    int bindError = 0;
    if (address.empty())
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    else if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        bindError = EADDRNOTAVAIL; // Linux would bind the broadcast address that a failed parse gives
    if (bindError == 0 && ::bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        bindError = errno;
    if (bindError != 0)
    {
        Detail::ReportErrorCode(Syslog::Error::CouldNotBindListenSocket, bindError);
        m_holder.Close();
        return;
    }
    if (::listen(handle, SOMAXCONN) != 0)
    {
        Detail::ReportErrorCode(Syslog::Error::CouldNotStartListenSocket, errno);
        m_holder.Close();
        return;
    }
    if (port == 0)
    {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
            m_port = ntohs(bound.sin_port);
    }
    if (nonBlocking && !m_holder.SetNonBlocking())
        m_holder.Close();
}

CListenSocket::~CListenSocket() = default;

void CListenSocket::Shutdown()
{
    if (m_shutDown.exchange(true, std::memory_order_acq_rel) || !m_holder.IsValid())
        return;
    // Shutting a listening socket down wakes the accepts that wait on it; closing it would not.
    const int saved = errno;
    ::shutdown(m_holder.Handle(), SHUT_RDWR);
    errno = saved;
}

bool CListenSocket::HasPendingConnection()
{
    pollfd entry{m_holder.Handle(), POLLIN, 0};
    int answer = -1;
    if (!m_holder.IsValid())
        errno = EBADF;
    else
        answer = ::poll(&entry, 1, 0);
    if (answer == 1 && (entry.revents & POLLNVAL) != 0)
    {
        errno = EBADF;
        answer = -1;
    }
    if (answer < 0)
    {
        Detail::ReportErrorCode(Syslog::Error::SelectSocketFailed, errno);
        return false;
    }
    return answer == 1 && (entry.revents & POLLIN) != 0;
}
} // namespace Library::Network
