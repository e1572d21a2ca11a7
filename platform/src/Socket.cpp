#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace Platform
{
namespace
{
sockaddr_in ToSocketAddress(Ipv4Address address, std::uint16_t port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = address;
    return out;
}
} // namespace

Ipv4Address AnyIpv4Address() noexcept
{
    return htonl(INADDR_ANY);
}

Ipv4Address LoopbackIpv4Address() noexcept
{
    return htonl(INADDR_LOOPBACK);
}

bool ParseIpv4(const std::string& dotted, Ipv4Address& address) noexcept
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

std::string Ipv4Text(Ipv4Address address)
{
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in, text, sizeof text) == nullptr)
        return {};
    return text;
}

bool ResolveIpv4(const std::string& host, Ipv4Address& address)
{
    if (ParseIpv4(host, address))
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    bool ok = false;
    for (const addrinfo* entry = found; entry != nullptr && !ok; entry = entry->ai_next)
    {
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
            entry->ai_addrlen >= sizeof(sockaddr_in))
        {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr;
            ok = true;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

int OpenSocket(SocketKind kind, bool nonBlocking) noexcept
{
    const int type = (kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC |
                     (nonBlocking ? SOCK_NONBLOCK : 0);
    return ::socket(AF_INET, type, 0);
}

void CloseSocket(int socket) noexcept
{
    const int saved = errno;
    ::close(socket);
    errno = saved;
}

int SetReuseAddress(int socket) noexcept
{
    const int reuse = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
}

int BindSocket(int socket, Ipv4Address address, std::uint16_t port) noexcept
{
    const sockaddr_in local = ToSocketAddress(address, port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

int ListenSocket(int socket) noexcept
{
    return ::listen(socket, SOMAXCONN);
}

int SocketLocalPort(int socket, std::uint16_t& port) noexcept
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return -1;
    port = ntohs(bound.sin_port);
    return 0;
}

int ConnectSocket(int socket, Ipv4Address address, std::uint16_t port) noexcept
{
    const sockaddr_in peer = ToSocketAddress(address, port);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

int AcceptSocket(int listener, Ipv4Address& peer, std::uint16_t& peerPort) noexcept
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    int accepted = -1;
    do
        accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    while (accepted < 0 && errno == EINTR);
    if (accepted >= 0)
    {
        peer = from.sin_addr.s_addr;
        peerPort = ntohs(from.sin_port);
    }
    return accepted;
}

int SocketPendingError(int socket, int& error) noexcept
{
    error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
}

void ShutdownSocket(int socket, SocketSide side) noexcept
{
    const int how = side == SocketSide::Send ? SHUT_WR : side == SocketSide::Receive ? SHUT_RD : SHUT_RDWR;
    const int saved = errno;
    ::shutdown(socket, how);
    errno = saved;
}

long SendSocket(int socket, const void* data, std::size_t size, unsigned flags) noexcept
{
    const int system = MSG_NOSIGNAL | ((flags & SendDontWait) != 0 ? MSG_DONTWAIT : 0) |
                       ((flags & SendMore) != 0 ? MSG_MORE : 0);
    return static_cast<long>(::send(socket, data, size, system));
}

long ReceiveSocket(int socket, void* destination, std::size_t size, bool dontWait) noexcept
{
    return static_cast<long>(::recv(socket, destination, size, dontWait ? MSG_DONTWAIT : 0));
}

int SocketReadable(int socket, int& count) noexcept
{
    return ::ioctl(socket, FIONREAD, &count);
}

int SetSocketNonBlocking(int socket, bool nonBlocking) noexcept
{
    int value = nonBlocking ? 1 : 0;
    return ::ioctl(socket, FIONBIO, &value);
}

int SetNoDelay(int socket, bool on) noexcept
{
    const int value = on ? 1 : 0;
    return ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

int SetSocketTimeout(int socket, SocketTimeout which, std::uint64_t milliseconds) noexcept
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    const int option = which == SocketTimeout::Receive ? SO_RCVTIMEO : SO_SNDTIMEO;
    return ::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
}
} // namespace Platform
