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
bool Resolve(const std::string& host, in_addr& address)
{
    if (::inet_pton(AF_INET, host.c_str(), &address) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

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
    if (!Resolve(host, remote))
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

uint32_t CClientConnection::Available()
{
    int count = 0;
    if (::ioctl(m_holder.Handle(), FIONREAD, &count) != 0 || count < 0)
        return 0;
    return static_cast<uint32_t>(count);
}

bool CClientConnection::Read(Library::Buffer& buffer, uint64_t size, bool limitToAvailable)
{
    if (limitToAvailable)
        size = std::min<uint64_t>(size, Available());
    while (size > 0)
    {
        const uint64_t want = std::min<uint64_t>(size, 64 * 1024);
        const uint64_t start = buffer.Size();
        uint8_t* target = buffer.Extend(want);
        ssize_t got = -1;
        do
            got = ::recv(m_holder.Handle(), target, static_cast<std::size_t>(want), 0);
        while (got < 0 && errno == EINTR);
        buffer.Truncate(start + static_cast<uint64_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0)
            return false;
        size -= static_cast<uint64_t>(got);
    }
    return true;
}

int32_t CClientConnection::Send(const void* data, std::size_t size)
{
    size = std::min<std::size_t>(size, static_cast<std::size_t>(std::numeric_limits<int32_t>::max()));
    ssize_t sent = -1;
    do
        sent = ::send(m_holder.Handle(), data, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return static_cast<int32_t>(sent);
}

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
