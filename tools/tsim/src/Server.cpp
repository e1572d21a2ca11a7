// The simulator's listener: one thread accepts connections on loopback and starts a session for each.

#include "SessionState.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tsim
{
// Shared by the accepting thread and the callers. The mutex guards sessions, handedOut and
// stopped; the descriptors, the port and the table are set before the thread starts.
struct Server::State
{
    Options options;
    int listenFd = -1;
    int stopFd = -1;
    uint16_t port = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<Session>> sessions;
    std::shared_ptr<const xw_proto::MarshalTable> preparedTable; // of options.protocolTable
    // Index of the next session for WaitSession. Sessions stay in the list after they are handed
    // out, so that Stop can reach them.
    size_t handedOut = 0;
    bool stopped = false;

    void Accept()
    {
        pollfd entries[2] = {{listenFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        for (;;)
        {
            const int ready = ::poll(entries, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            // stopFd is never read, so once Stop has written to it, it stays readable and ends
            // this loop at the next poll.
            if (ready < 0 || entries[1].revents != 0)
                return;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (options.tcpNoDelay)
            {
                const int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            }
            auto state = std::make_unique<Session::State>(options, fd);
            // Set before the Session is built, because its constructor prepares a table of its own
            // when it finds none here.
            state->preparedTable = preparedTable;
            auto session = std::make_shared<Session>(std::move(state));
            std::lock_guard<std::mutex> lock(mutex);
            // Stop sets the flag under the same mutex, so a connection accepted during shutdown is
            // either in the list that Stop walks or dropped here.
            if (stopped)
                return; // the session's own destructor closes the socket
            // Started before it is listed, so WaitSession hands out only sessions whose thread is
            // running.
            session->Start();
            sessions.push_back(std::move(session));
            changed.notify_all();
        }
    }
};

// Failures do not throw. An early return leaves the port at 0, which Listening reports as false.
Server::Server(Options options) : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    s.options = std::move(options);
    const int family = s.options.ipv6 ? AF_INET6 : AF_INET;
    s.listenFd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    s.stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s.listenFd < 0 || s.stopFd < 0)
        return;
    const int on = 1;
    ::setsockopt(s.listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays 0 in the address, so the system picks a free one, and getsockname reads it
    // back below.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (s.options.ipv6)
    {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_addr = in6addr_loopback;
        length = sizeof *in6;
    }
    else
    {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof *in;
    }
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(s.listenFd, 16) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        ::close(s.listenFd);
        s.listenFd = -1;
        return;
    }
    s.port = ntohs(s.options.ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    // The sessions share the layout table prepared here, before the first client comes: preparing it
    // compiles every layout, in many small blocks.
    if (s.options.protocolTable != nullptr)
        s.preparedTable = xw_proto::MarshalTable::Prepare(s.options.protocolTable);
    // The thread refers to the State on the heap, which stays in place until the destructor has
    // joined the thread through Stop.
    s.thread = std::thread([&s] { s.Accept(); });
}

Server::~Server()
{
    // The thread polls both descriptors, so it must have ended before they are closed.
    Stop();
    if (m_state->listenFd >= 0)
        ::close(m_state->listenFd);
    if (m_state->stopFd >= 0)
        ::close(m_state->stopFd);
}

bool Server::Listening() const
{
    // The port is tested too, because a failed eventfd leaves an open listening socket that was
    // never bound.
    return m_state->listenFd >= 0 && m_state->port != 0;
}

uint16_t Server::Port() const
{
    return m_state->port;
}

std::string Server::Host() const
{
    return m_state->options.ipv6 ? "::1" : "127.0.0.1";
}

// Hands out each session once, in the order of acceptance, and returns null when no new one comes
// in time.
std::shared_ptr<Session> Server::WaitSession(Milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(lock, timeout,
                              [this] { return m_state->sessions.size() > m_state->handedOut; });
    if (m_state->sessions.size() <= m_state->handedOut)
        return nullptr;
    return m_state->sessions[m_state->handedOut++];
}

std::vector<std::shared_ptr<Session>> Server::Sessions() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->sessions;
}

void Server::Stop()
{
    State& s = *m_state;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A repeated call, such as the destructor's after an explicit Stop, has nothing left to
        // do.
        if (s.stopped)
            return;
        s.stopped = true;
    }
    if (s.stopFd >= 0)
    {
        // An eventfd takes writes of 8 bytes, hence the 64-bit value.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(s.stopFd, &one, sizeof one);
    }
    // After the join no session can be added, so the copy taken next is complete. It is not
    // joinable when the constructor returned early.
    if (s.thread.joinable())
        s.thread.join();
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        sessions = s.sessions;
    }
    // Stopping joins each session's thread, which can take a while, so it runs on the copy without
    // the mutex.
    for (const auto& session : sessions)
        session->Stop();
}
} // namespace tsim
