/*
 * Supplies both ends of loopback TCP connections for the proxy tests, and runs real proxy programs
 * as child processes. A scripted peer listens in its constructor and serves connections from its
 * own thread, so a test can connect as soon as the object exists; the script borrows the
 * descriptor and must not close it. Sockets made by accepting or connecting get timeouts, so the
 * read and send loops end with short data or false instead of hanging. For a real proxy, a port is
 * picked first, then the process is started on it and its readiness checked before use.
 */
#pragma once
// Loopback helpers of the proxy tests: a one-shot scripted peer, an echo listener and socket helpers.

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace proxy_test
{
// Binds to port 0, so the kernel picks a free port, and getsockname then reads which one it was.
// On failure the result is -1 and port keeps its old value. Close-on-exec keeps the listener out
// of proxy programs started later.
inline int Listen(uint16_t& port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

inline void SetTimeouts(int fd, int seconds)
{
    // A blocked recv or send then fails after this time, which the loops below treat like a closed
    // connection.
    timeval tv = {seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

inline int ConnectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(fd);
        return -1;
    }
    SetTimeouts(fd, 10);
    return fd;
}

inline bool SendText(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size())
    {
        // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; otherwise SIGPIPE would end the whole test program.
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

inline std::string ReadExactly(int fd, size_t size)
{
    std::string data(size, '\0');
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = recv(fd, data.data() + done, size - done, 0);
        // Close, error and timeout all end the loop, and the caller gets the bytes read so far, so
        // a short result is the sign of failure.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    data.resize(done);
    return data;
}

inline std::string ReadUntil(int fd, const std::string& mark, size_t limit = 65536)
{
    std::string data;
    char c = 0;
    // Reads single bytes so that nothing after the mark is taken from the socket: what follows it
    // is left for the next read.
    while (data.size() < limit && data.find(mark) == std::string::npos && recv(fd, &c, 1, 0) == 1)
        data += c;
    return data;
}

// Accepts connections on a loopback port and runs the script on each, one after another, until
// the given number was served. Joined on destruction.
class Peer
{
public:
    explicit Peer(std::function<void(int)> script, int connections = 1) : m_script(std::move(script))
    {
        // Listening starts before the thread does, so Port is valid after construction and early
        // connections wait in the backlog.
        m_listen = Listen(m_port);
        m_thread = std::thread(
            [this, connections]
            {
                for (int i = 0; i < connections; ++i)
                {
                    const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd < 0)
                        return;
                    SetTimeouts(fd, 10);
                    m_script(fd);
                    close(fd);
                }
            });
    }
    ~Peer()
    {
        // Shutting the listener down wakes a thread still blocked in accept4, which Linux then
        // fails. Closing waits until after the join, so the thread cannot use a descriptor number
        // that was given out again.
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    uint16_t Port() const { return m_port; }

private:
    std::function<void(int)> m_script;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Echoes every byte back until the peer closes.
inline void Echo(int fd)
{
    char buffer[4096];
    for (;;)
    {
        const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
        // The length is passed explicitly, so zero bytes are echoed too.
        if (n <= 0 || !SendText(fd, std::string(buffer, static_cast<size_t>(n))))
            return;
    }
}
// A port that was free a moment ago (a listener is opened on it and closed).
inline uint16_t FreePort()
{
    uint16_t port = 0;
    const int fd = Listen(port);
    close(fd);
    return port;
}

// A proxy program run in the foreground, stopped and reaped on destruction.
class ProxyProcess
{
public:
    ProxyProcess(const std::string& program, std::vector<std::string> args, uint16_t port)
    {
        // Built before the fork, so the child, a copy of a process that may have other threads,
        // allocates nothing before execv.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            execv(program.c_str(), argv.data());
            // Leaves without running the parent's exit handlers in the copy. The parent notices
            // only that no connection succeeds, and Ready stays false after the 5 seconds.
            _exit(127);
        }
        // Ready when it accepts a connection (bounded: 5 seconds).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until)
        {
            // The probe is a real connection to the proxy, closed again without a byte sent.
            const int fd = ConnectTo(port);
            if (fd >= 0)
            {
                close(fd);
                m_ready = true;
                break;
            }
            poll(nullptr, 0, 20);
        }
    }
    ~ProxyProcess()
    {
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            // Waits without a limit, so the program has to end on SIGTERM.
            waitpid(m_pid, nullptr, 0);
        }
    }
    bool Ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};
} // namespace proxy_test
