#pragma once
// IPv4 sockets: open, bind, listen, accept, connect, send, receive, options. Each call is one system
// call (unless it says otherwise) and answers as that call does: -1 (or false) on a failure, with errno
// set by the call, so that callers report the same error codes as before. Addresses are IPv4 addresses
// in network byte order, ports in host byte order. Connects, accepts, sends and receives are steps of the
// socket-fault test hook (SocketFaults.h).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
// An IPv4 address in network byte order, as sockets carry it.
using Ipv4Address = std::uint32_t;

// The wildcard address (every interface) and the loopback address, in network byte order.
Ipv4Address AnyIpv4Address() noexcept;
Ipv4Address LoopbackIpv4Address() noexcept;

// Parses a dotted IPv4 address; false when the text is not one.
bool ParseIpv4(const std::string& dotted, Ipv4Address& address) noexcept;
// Parses an IPv4 address in any of the classic forms (inet_aton: one to four parts, each decimal, octal or
// hexadecimal; text after a blank is ignored); false when the text is none.
bool ParseIpv4Classic(const std::string& text, Ipv4Address& address) noexcept;
// The IPv4 address of the text in the classic forms, the whole text (inet_addr); 255.255.255.255 when it
// is none.
Ipv4Address Ipv4AddressOrNone(const std::string& text) noexcept;
// The dotted text of the address; empty when it cannot be written.
std::string Ipv4Text(Ipv4Address address);
// The host as a dotted IPv4 address, or else the first IPv4 address the resolver gives for the name;
// false when neither. Safe to call from several threads at once.
bool ResolveIpv4(const std::string& host, Ipv4Address& address);

// Address families as the system numbers them (its AF_UNSPEC, AF_INET and AF_INET6).
inline constexpr int AnyFamily = 0;
inline constexpr int Ipv4Family = 2;
inline constexpr int Ipv6Family = 10;

// A socket address of any family (a sockaddr_storage), as a socket or the resolver gives it.
struct SocketAddress
{
    alignas(8) unsigned char bytes[128] = {};
    unsigned length = 0;

    // The family of the address (AnyFamily when empty).
    int Family() const noexcept;
};

// The IPv4 address and port as a socket address.
SocketAddress MakeSocketAddress(Ipv4Address address, std::uint16_t port) noexcept;
// The address bytes (4 of IPv4, 16 of IPv6, in network order) and the port of an IPv4 or IPv6 socket
// address; false for another family.
bool SocketAddressParts(const SocketAddress& address, const unsigned char*& bytes, std::size_t& size,
                        int& port) noexcept;
// The address as text without the port (IPv6 without brackets) and its port; false for another family
// or when the text cannot be written.
bool SocketAddressText(const SocketAddress& address, std::string& text, int& port);
// The address the socket is bound to, and the address of its peer (getsockname, getpeername); 0 or -1.
int SocketLocalAddress(int socket, SocketAddress& address) noexcept;
int SocketPeerAddress(int socket, SocketAddress& address) noexcept;

// One address the resolver found for a stream socket: what to open it with, and where to connect.
struct ResolvedAddress
{
    int family = AnyFamily;
    int type = 0;
    int protocol = 0;
    SocketAddress address;
};

// Resolves the name (and the service, a port number, unless empty) for stream sockets of the family
// (AnyFamily: of every family), in the resolver's order; `canonicalName` asks for the canonical name as
// well (AI_CANONNAME). 0 and the addresses, or the resolver's error code.
int ResolveStream(const std::string& name, const std::string& service, int family, bool canonicalName,
                  std::vector<ResolvedAddress>& found);

enum class SocketKind
{
    Stream,   // TCP
    Datagram, // UDP
};

// Opens an IPv4 socket closed on exec (non-blocking with `nonBlocking`); the descriptor or -1.
int OpenSocket(SocketKind kind, bool nonBlocking = false) noexcept;
// Opens a socket for the resolved address, closed on exec; the descriptor or -1.
int OpenSocketFor(const ResolvedAddress& resolved) noexcept;
// Closes a socket, keeping errno as it was.
void CloseSocket(int socket) noexcept;

// Lets the socket bind a port whose last connections are still in TIME_WAIT (SO_REUSEADDR); 0 or -1.
int SetReuseAddress(int socket) noexcept;
// Binds the socket to the address and port (0: the system chooses); 0 or -1.
int BindSocket(int socket, Ipv4Address address, std::uint16_t port) noexcept;
// Listens with the system's largest backlog; 0 or -1.
int ListenSocket(int socket) noexcept;
// The local port the socket is bound to; 0 or -1.
int SocketLocalPort(int socket, std::uint16_t& port) noexcept;
// Starts connecting to the address and port; 0, or -1 (EINPROGRESS for a non-blocking socket on its way).
int ConnectSocket(int socket, Ipv4Address address, std::uint16_t port) noexcept;
// Starts connecting to the socket address; as ConnectSocket.
int ConnectSocketTo(int socket, const SocketAddress& address) noexcept;
// Accepts one connection, closed on exec; interrupted accepts are resumed. The descriptor or -1, and
// the peer's address and port.
int AcceptSocket(int listener, Ipv4Address& peer, std::uint16_t& peerPort) noexcept;
// The pending error of the socket (SO_ERROR) into `error`; 0 or -1 when it cannot be asked.
int SocketPendingError(int socket, int& error) noexcept;

enum class SocketSide
{
    Send,    // the sending side only: what was sent leaves, with the end of the connection after it
    Receive, // the receiving side only
    Both,    // both; also wakes every poll and accept waiting on the socket
};

// Shuts the side of the socket down, keeping errno as it was (its failure is not reported).
void ShutdownSocket(int socket, SocketSide side) noexcept;

// Flags of one send; a send never raises SIGPIPE (a closed peer is an error instead).
enum SendFlags : unsigned
{
    SendWait = 0,      // a blocking socket waits for room
    SendDontWait = 1u, // never waits, whatever the socket's mode
    SendMore = 2u,     // the bytes may wait for the next send or the close (MSG_MORE)
};

// One send; the bytes sent or -1.
long SendSocket(int socket, const void* data, std::size_t size, unsigned flags = SendWait) noexcept;
// Flags of one receive.
enum ReceiveFlags : unsigned
{
    ReceiveWait = 0,      // a blocking socket waits for data
    ReceiveDontWait = 1u, // never waits, whatever the socket's mode
    ReceivePeek = 2u,     // leaves the bytes for the next receive (MSG_PEEK)
};

// One receive of at most `size` bytes; the bytes received, 0 when the peer has closed its side, or -1.
long ReceiveSocket(int socket, void* destination, std::size_t size, unsigned flags = ReceiveWait) noexcept;
// Bytes that can be read without waiting (FIONREAD) into `count`; 0 or -1.
int SocketReadable(int socket, int& count) noexcept;

// Switches the socket's mode to non-blocking or blocking (ioctl FIONBIO); 0 or -1.
int SetSocketNonBlocking(int socket, bool nonBlocking) noexcept;
// Switches Nagle's algorithm off (`on`) or on (TCP_NODELAY); 0 or -1.
int SetNoDelay(int socket, bool on) noexcept;

enum class SocketTimeout
{
    Receive, // SO_RCVTIMEO
    Send,    // SO_SNDTIMEO
};

// Sets the time-out of the socket's blocking receives or sends (0: none); 0 or -1.
int SetSocketTimeout(int socket, SocketTimeout which, std::uint64_t milliseconds) noexcept;
} // namespace Platform
