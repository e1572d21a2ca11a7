#pragma once
// A listening TCP socket on a port of the loopback address that the system picks, for the benchmarks'
// plain peers and ceilings.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench
{
// Listens on loopback with room for `backlog` connections, `address` set to where it listens; -1 (nothing
// left open) when the system refused.
inline int LoopbackListener(int backlog, sockaddr_in& address)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, backlog) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        return listener;
    if (listener >= 0)
        ::close(listener);
    return -1;
}
} // namespace bench
