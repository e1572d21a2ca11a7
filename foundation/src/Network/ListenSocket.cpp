#include "foundation/Network/ListenSocket.h"

#include "Network/Reports.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/RepeatedFailures.h"

#include "platform/Poll.h"
#include "platform/Socket.h"

#include <cerrno>

namespace Library::Network
{
CListenSocket::CListenSocket(const std::string& address, uint16_t port, bool nonBlocking)
    : m_address(address), m_port(port)
{
    if (!CWSAImpl::IsServiceStarted())
        return;

    const SocketHandle handle = Platform::OpenSocket(Platform::SocketKind::Stream);
    if (handle < 0)
    {
        m_error = errno;
        Detail::ReportErrorCode(Syslog::Error::CouldNotCreateListenSocket, m_error);
        return;
    }
    m_holder.SetHandle(handle);
    // Without it a port whose last connections are in TIME_WAIT cannot be bound again for a minute, so a
    // listener stopped after serving could not be restarted on its port. Linux still refuses a second
    // socket listening on the same port.
    if (Platform::SetReuseAddress(handle) != 0)
    {
        m_error = errno;
        Detail::ReportErrorCode(Syslog::Error::CouldNotCreateListenSocket, m_error);
        m_holder.Close();
        return;
    }

    Platform::Ipv4Address local = Platform::AnyIpv4Address();
    int bindError = 0;
    if (!address.empty() && !Platform::ParseIpv4(address, local))
        bindError = EADDRNOTAVAIL; // Linux would bind the broadcast address that a failed parse gives
    if (bindError == 0 && Platform::BindSocket(handle, local, port) != 0)
        bindError = errno;
    // A port another program holds fails the same way at every try of a caller that retries: reported
    // once for the address and port, then counted (RepeatedFailures).
    const std::string bindStep =
        "Listen socket " + (address.empty() ? "*" : address) + ":" + std::to_string(port);
    if (bindError != 0)
    {
        m_error = bindError;
        if (Library::RepeatedFailures::IsNew(bindStep, "bind error " + std::to_string(bindError)))
            Detail::ReportErrorCode(Syslog::Error::CouldNotBindListenSocket, bindError);
        m_holder.Close();
        return;
    }
    Library::RepeatedFailures::Succeeded(bindStep);
    if (Platform::ListenSocket(handle) != 0)
    {
        m_error = errno;
        Detail::ReportErrorCode(Syslog::Error::CouldNotStartListenSocket, m_error);
        m_holder.Close();
        return;
    }
    if (port == 0)
    {
        std::uint16_t bound = 0;
        if (Platform::SocketLocalPort(handle, bound) == 0)
            m_port = bound;
    }
    if (nonBlocking && !m_holder.SetNonBlocking())
    {
        m_error = errno;
        m_holder.Close();
    }
}

CListenSocket::~CListenSocket() = default;

void CListenSocket::Shutdown()
{
    if (m_shutDown.exchange(true, std::memory_order_acq_rel) || !m_holder.IsValid())
        return;
    // Shutting a listening socket down wakes the accepts that wait on it; closing it would not.
    Platform::ShutdownSocket(m_holder.Handle(), Platform::SocketSide::Both);
}

bool CListenSocket::HasPendingConnection()
{
    Platform::PollEntry entry{m_holder.Handle(), Platform::PollReadable, 0};
    int answer = -1;
    if (!m_holder.IsValid())
        errno = EBADF;
    else
        answer = Platform::Poll(&entry, 1, 0);
    if (answer == 1 && (entry.ready & Platform::PollInvalid) != 0)
    {
        errno = EBADF;
        answer = -1;
    }
    if (answer < 0)
    {
        Detail::ReportErrorCode(Syslog::Error::SelectSocketFailed, errno);
        return false;
    }
    return answer == 1 && (entry.ready & Platform::PollReadable) != 0;
}
} // namespace Library::Network
