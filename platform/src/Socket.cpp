/*
 * Wraps the system's socket calls so that callers deal in Ipv4Address, SocketAddress and
 * ResolvedAddress rather than the sockaddr types. An Ipv4Address stays in network byte order
 * everywhere, while ports are in host order for callers and swapped here. Two routes lead to a
 * connection: ResolveStream, OpenSocketFor and ConnectSocketTo for the families the resolver
 * returns, or ResolveIpv4, OpenSocket and ConnectSocket for IPv4 alone. Connecting, accepting,
 * sending and receiving first ask the test hook, whose failures look like the system's: -1 with
 * errno set.
 */
#include "platform/Socket.h"

#include "SocketFaults.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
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
// True, with errno set, when the test hook makes the step fail now.
bool Injected(SocketStep step) noexcept
{
    const int error = Detail::InjectedFault(step);
    if (error == 0)
        return false;
    errno = error;
    return true;
}

// The address is already in network byte order and goes in as it is; only the port is swapped, so
// port 80 (0x0050) lies in memory as the bytes 00 50.
sockaddr_in ToSocketAddress(Ipv4Address address, std::uint16_t port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = address;
    return out;
}
} // namespace

// ResolveStream hands the caller's family to getaddrinfo unconverted, which works only while these
// values are equal.
static_assert(AnyFamily == AF_UNSPEC && Ipv4Family == AF_INET && Ipv6Family == AF_INET6,
              "the families are the system's");
// With less room, getsockname and getpeername could cut an address short and still report its full
// length.
static_assert(sizeof(SocketAddress::bytes) >= sizeof(sockaddr_storage), "a socket address holds any");

// A length of 0 means that no address was stored, so the bytes are not looked at.
int SocketAddress::Family() const noexcept
{
    return length == 0 ? AnyFamily : reinterpret_cast<const sockaddr*>(bytes)->sa_family;
}

SocketAddress MakeSocketAddress(Ipv4Address address, std::uint16_t port) noexcept
{
    SocketAddress out;
    const sockaddr_in in = ToSocketAddress(address, port);
    std::memcpy(out.bytes, &in, sizeof in);
    out.length = sizeof in;
    return out;
}

// On success `bytes` points into `address` and is valid only while that object lives unchanged.
// The bytes are in network order, 4 for IPv4 and 16 for IPv6; the port is in host order. Other
// families, and an empty address, give false and leave the outputs alone.
bool SocketAddressParts(const SocketAddress& address, const unsigned char*& bytes, std::size_t& size,
                        int& port) noexcept
{
    if (address.Family() == AF_INET)
    {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address.bytes);
        bytes = reinterpret_cast<const unsigned char*>(&in->sin_addr);
        size = 4;
        port = ntohs(in->sin_port);
        return true;
    }
    if (address.Family() == AF_INET6)
    {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address.bytes);
        bytes = reinterpret_cast<const unsigned char*>(&in6->sin6_addr);
        size = 16;
        port = ntohs(in6->sin6_port);
        return true;
    }
    return false;
}

// Works on locals first, so `text` and `port` keep their old values when the answer is false. The
// size from SocketAddressParts tells the two families apart, and the buffer has room for the
// longer IPv6 form.
bool SocketAddressText(const SocketAddress& address, std::string& text, int& port)
{
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    int number = 0;
    if (!SocketAddressParts(address, bytes, size, number))
        return false;
    char buffer[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(size == 4 ? AF_INET : AF_INET6, bytes, buffer, sizeof buffer) == nullptr)
        return false;
    port = number;
    text = buffer;
    return true;
}

int SocketLocalAddress(int socket, SocketAddress& address) noexcept
{
    // Goes in as the room available and comes back as the size of the address written;
    // `address.length` takes it only on success.
    socklen_t length = sizeof address.bytes;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(address.bytes), &length) != 0)
        return -1;
    address.length = length;
    return 0;
}

// Fails with ENOTCONN while the socket has no peer.
int SocketPeerAddress(int socket, SocketAddress& address) noexcept
{
    socklen_t length = sizeof address.bytes;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(address.bytes), &length) != 0)
        return -1;
    address.length = length;
    return 0;
}

// Returns getaddrinfo's own code, 0 for success, and not an errno value. `found` is emptied first,
// so a failure leaves no results of an earlier call in it.
int ResolveStream(const std::string& name, const std::string& service, int family, bool canonicalName,
                  std::vector<ResolvedAddress>& found)
{
    found.clear();
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = canonicalName ? AI_CANONNAME : 0;
    addrinfo* list = nullptr;
    // An empty service is passed as null, which leaves port 0 in the addresses found.
    const int resolved =
        ::getaddrinfo(name.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &list);
    if (resolved != 0)
        return resolved;
    // Frees the list on every way out, including an exception from push_back.
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, ::freeaddrinfo);
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next)
    {
        ResolvedAddress one;
        one.family = entry->ai_family;
        one.type = entry->ai_socktype;
        one.protocol = entry->ai_protocol;
        // An entry whose address is absent or too long is still listed, with its address left as
        // ResolvedAddress made it.
        if (entry->ai_addr != nullptr && entry->ai_addrlen <= sizeof one.address.bytes)
        {
            std::memcpy(one.address.bytes, entry->ai_addr, entry->ai_addrlen);
            one.address.length = entry->ai_addrlen;
        }
        found.push_back(one);
    }
    return 0;
}

// SOCK_CLOEXEC keeps the descriptor out of programs the process starts with exec.
int OpenSocketFor(const ResolvedAddress& resolved) noexcept
{
    return ::socket(resolved.family, resolved.type | SOCK_CLOEXEC, resolved.protocol);
}

int ConnectSocketTo(int socket, const SocketAddress& address) noexcept
{
    if (Injected(SocketStep::Connect))
        return -1;
    return ::connect(socket, reinterpret_cast<const sockaddr*>(address.bytes), address.length);
}

Ipv4Address AnyIpv4Address() noexcept
{
    return htonl(INADDR_ANY);
}

Ipv4Address LoopbackIpv4Address() noexcept
{
    return htonl(INADDR_LOOPBACK);
}

// Takes only the full dotted form of four decimal numbers; `address` is untouched when the text is
// refused.
bool ParseIpv4(const std::string& dotted, Ipv4Address& address) noexcept
{
    in_addr parsed{};
    if (::inet_pton(AF_INET, dotted.c_str(), &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

bool ParseIpv4Classic(const std::string& text, Ipv4Address& address) noexcept
{
    in_addr parsed{};
    if (::inet_aton(text.c_str(), &parsed) == 0)
        return false;
    address = parsed.s_addr;
    return true;
}

Ipv4Address Ipv4AddressOrNone(const std::string& text) noexcept
{
    return ::inet_addr(text.c_str());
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

// A dotted address is answered without a lookup. Otherwise the first IPv4 entry wins, and
// `address` is written only when there is one.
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
    // Setting the flags in the socket call itself leaves no moment in which another thread could
    // fork and exec with the descriptor still inheritable.
    const int type = (kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC |
                     (nonBlocking ? SOCK_NONBLOCK : 0);
    return ::socket(AF_INET, type, 0);
}

// Keeps errno, so a caller can close after a failed call and still report why that call failed.
void CloseSocket(int socket) noexcept
{
    const int saved = errno;
    ::close(socket);
    errno = saved;
}

// Has to come before BindSocket to have an effect on it: it lets a port be bound while old
// connections on it are still in TIME_WAIT.
int SetReuseAddress(int socket) noexcept
{
    const int reuse = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
}

// Port 0 lets the system choose one; SocketLocalPort then tells which.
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

// On a non-blocking socket -1 with EINPROGRESS means that the attempt goes on; once the socket is
// writable, SocketPendingError gives its outcome.
int ConnectSocket(int socket, Ipv4Address address, std::uint16_t port) noexcept
{
    if (Injected(SocketStep::Connect))
        return -1;
    const sockaddr_in peer = ToSocketAddress(address, port);
    return ::connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
}

// A signal during the wait restarts the accept instead of showing as a failure. The peer outputs
// are written only on success. The new socket is blocking even if the listener is not, since
// accept4 sets just the flags it is given.
int AcceptSocket(int listener, Ipv4Address& peer, std::uint16_t& peerPort) noexcept
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    if (Injected(SocketStep::Accept))
        return -1;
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

// The return value tells whether the query worked; `error` holds the socket's own error. Reading
// it clears it, so a second call gives 0 unless something new went wrong.
int SocketPendingError(int socket, int& error) noexcept
{
    error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
}

void ShutdownSocket(int socket, SocketSide side) noexcept
{
    // A side that is neither Send nor Receive closes both directions. After Send alone the peer
    // reads the end of the stream, while this end can still receive.
    const int how = side == SocketSide::Send ? SHUT_WR : side == SocketSide::Receive ? SHUT_RD : SHUT_RDWR;
    const int saved = errno;
    ::shutdown(socket, how);
    errno = saved;
}

long SendSocket(int socket, const void* data, std::size_t size, unsigned flags) noexcept
{
    if (Injected(SocketStep::Send))
        return -1;
    // With MSG_NOSIGNAL a connection closed by the peer gives EPIPE rather than a SIGPIPE, whose
    // default action ends the process. The result can be less than `size`, and the caller then
    // sends the rest.
    const int system = MSG_NOSIGNAL | ((flags & SendDontWait) != 0 ? MSG_DONTWAIT : 0) |
                       ((flags & SendMore) != 0 ? MSG_MORE : 0);
    return static_cast<long>(::send(socket, data, size, system));
}

// On a stream, 0 for a non-zero size means that the peer has finished sending. With ReceivePeek
// the data stays queued, and the next call returns it again.
long ReceiveSocket(int socket, void* destination, std::size_t size, unsigned flags) noexcept
{
    if (Injected(SocketStep::Receive))
        return -1;
    const int system =
        ((flags & ReceiveDontWait) != 0 ? MSG_DONTWAIT : 0) | ((flags & ReceivePeek) != 0 ? MSG_PEEK : 0);
    return static_cast<long>(::recv(socket, destination, size, system));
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

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. 0 means no
// limit. A blocking call that runs out of time fails with EAGAIN.
int SetSocketTimeout(int socket, SocketTimeout which, std::uint64_t milliseconds) noexcept
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    value.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    const int option = which == SocketTimeout::Receive ? SO_RCVTIMEO : SO_SNDTIMEO;
    return ::setsockopt(socket, SOL_SOCKET, option, &value, sizeof value);
}
} // namespace Platform
