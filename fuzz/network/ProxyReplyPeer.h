#pragma once
// A proxy for the proxy-reply fuzzers: the input is everything the proxy sends, queued on one end of
// a socket pair whose far end is then closed for writing, so that the tunnel code reads exactly the
// input and then the end of the stream, never waits. The inputs (bounded by -max_len) fit the socket
// buffer, so queueing them never blocks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class ProxyReplyPeer
{
public:
    ProxyReplyPeer(const uint8_t* data, size_t size)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
            std::abort();
        for (size_t done = 0; done < size;)
        {
            const ssize_t n = send(m_fds[1], data + done, size - done, MSG_NOSIGNAL);
            if (n <= 0)
                std::abort();
            done += static_cast<size_t>(n);
        }
        shutdown(m_fds[1], SHUT_WR);
    }
    ~ProxyReplyPeer()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    ProxyReplyPeer(const ProxyReplyPeer&) = delete;
    ProxyReplyPeer& operator=(const ProxyReplyPeer&) = delete;

    // The client's end, which the tunnel code reads and writes.
    int ClientSocket() const { return m_fds[0]; }

    // What the client left unread of the proxy's bytes: the start of the tunnel.
    std::string Unread() const
    {
        std::string rest;
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = recv(m_fds[0], buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return rest;
            rest.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    int m_fds[2] = {-1, -1};
};
