/*
 * Opens a TCP connection to a host within a time limit, which a stop signal can cut short, and
 * sends whole buffers over it. The constructor connects in non-blocking mode, then returns the
 * socket to blocking mode with a send time-out. A failure raises nothing here: the object is left
 * without an open socket.
 */
#include "Zabbix/ClientConnection.h"

#include "platform/Poll.h"
#include "platform/Socket.h"

#include <algorithm>
#include <cerrno>
#include <limits>

namespace Zabbix
{
namespace
{
// Waits for the connect in progress; true when it succeeded.
bool FinishConnect(int fd, uint32_t timeoutSeconds, const Library::Network::DummySignalSocket* stop)
{
    Platform::PollEntry entries[2] = {{fd, Platform::PollWritable, 0},
                                      {stop != nullptr ? stop->Handle() : -1, Platform::PollReadable, 0}};
    // The cap of one day gives 86400000 ms, which fits an int.
    const int waitMs = static_cast<int>(std::min<uint32_t>(timeoutSeconds, 24 * 3600)) * 1000;
    int ready = -1;
    do
        ready = Platform::Poll(entries, stop != nullptr ? 2 : 1, waitMs);
    while (ready < 0 && errno == EINTR);
    // A stop wins even when the connect has finished as well.
    if (ready <= 0 || (stop != nullptr && (entries[1].ready != 0 || stop->IsSignalled())))
        return false;
    // A failed connect also makes the socket writable, so the pending error decides.
    int error = 0;
    return Platform::SocketPendingError(fd, error) == 0 && error == 0;
}
} // namespace

CClientConnection::CClientConnection(const std::string& host, uint16_t port, uint32_t timeoutSeconds,
                                     const Library::Network::DummySignalSocket* stop)
{
    m_address = host;
    m_port = port;
    // A time of 0 would leave the connect no time to finish.
    timeoutSeconds = std::max<uint32_t>(timeoutSeconds, 1);
    // Tested before resolving, which is given neither the stop nor the time limit.
    if (stop != nullptr && stop->IsSignalled())
        return;
    Platform::Ipv4Address remote = 0;
    if (!Platform::ResolveIpv4(host, remote))
        return;
    const int fd = Platform::OpenSocket(Platform::SocketKind::Stream, true);
    if (fd < 0)
        return;
    m_holder.SetHandle(fd);
    const bool connected = Platform::ConnectSocket(fd, remote, port) == 0 ||
                           (errno == EINPROGRESS && FinishConnect(fd, timeoutSeconds, stop));
    // The time is widened before the multiplication, which could wrap in 32 bits.
    if (!connected || Platform::SetSocketNonBlocking(fd, false) != 0 ||
        Platform::SetSocketTimeout(fd, Platform::SocketTimeout::Send, std::uint64_t{timeoutSeconds} * 1000) !=
            0)
        m_holder.Close();
}

CClientConnection::~CClientConnection() = default;

// Repeats partial sends: of 1000 bytes, 600 may go first and 400 next. An empty buffer returns
// false, and after a failure part of the data may already have been sent.
bool CClientConnection::SendAll(const Library::Buffer& buffer)
{
    const uint8_t* next = buffer.Data();
    uint64_t remaining = buffer.Size();
    while (remaining > 0)
    {
        const int32_t sent = Send(next, static_cast<std::size_t>(remaining));
        if (sent <= 0)
            return false;
        next += sent;
        remaining -= static_cast<uint64_t>(sent);
    }
    return !buffer.Empty();
}
} // namespace Zabbix
