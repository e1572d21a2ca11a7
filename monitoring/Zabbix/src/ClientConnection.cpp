#include "Zabbix/ClientConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace Zabbix
{
namespace
{
// Waits for the connect in progress; true when it succeeded.
bool FinishConnect(int fd, uint32_t timeoutSeconds, const Library::Network::DummySignalSocket* stop)
{
    pollfd entries[2] = {{fd, POLLOUT, 0}, {stop != nullptr ? stop->Handle() : -1, POLLIN, 0}};
    const int waitMs = static_cast<int>(std::min<uint32_t>(timeoutSeconds, 24 * 3600)) * 1000;
    int ready = -1;
    do
        ready = ::poll(entries, stop != nullptr ? 2 : 1, waitMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0 || (stop != nullptr && (entries[1].revents != 0 || stop->IsSignalled())))
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}
} // namespace

CClientConnection::CClientConnection(const std::string& host, uint16_t port, uint32_t timeoutSeconds,
                                     const Library::Network::DummySignalSocket* stop)
{
    m_address = host;
    m_port = port;
    timeoutSeconds = std::max<uint32_t>(timeoutSeconds, 1);
    if (stop != nullptr && stop->IsSignalled())
        return;
    in_addr remote{};
    if (!Library::Network::ResolveIPv4(host, remote))
        return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    m_holder.SetHandle(fd);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr = remote;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ||
                           (errno == EINPROGRESS && FinishConnect(fd, timeoutSeconds, stop));
    const int flags = ::fcntl(fd, F_GETFL);
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeoutSeconds);
    if (!connected || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        m_holder.Close();
}

CClientConnection::~CClientConnection() = default;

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
