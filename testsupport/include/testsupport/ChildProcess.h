#pragma once
// Peer programs run by tests and benchmarks: a child process its owner stops and reaps, its start that
// waits until the program is ready, and a free loopback port for a peer to listen on.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{
// A free loopback port in `low`..`high` (bound and released), searched from a place that differs between
// processes so that programs running side by side rarely race for one.
inline uint16_t FreeLoopbackPortIn(uint16_t low, uint16_t high)
{
    const uint32_t span = static_cast<uint32_t>(high - low) + 1;
    for (uint16_t port = static_cast<uint16_t>(low + static_cast<uint32_t>(::getpid()) % span);;
         port = port >= high ? low : static_cast<uint16_t>(port + 1))
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        if (free)
            return port;
    }
}

// A free loopback port in 20000..32767, the range Zabbix programs accept for listening.
inline uint16_t FreeZabbixPort()
{
    return FreeLoopbackPortIn(20000, 32767);
}

// Asks `condition` every `period` until it holds, at most `bound`; answers whether it held. For peer
// programs, which offer no event to wait on.
template <class Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds period = std::chrono::milliseconds(50))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

// A child process that its owner owns: sent `stopSignal` and reaped when it goes. With `output` its
// standard output and error go to that file instead of the owner's. With `ownGroup` it leads a process
// group of its own, and the stop waits until every process of the group has ended (at most 60 s, then
// they are killed).
class ChildProcess
{
public:
    explicit ChildProcess(std::vector<std::string> argv, int stopSignal = SIGTERM,
                          const std::string& output = {}, bool ownGroup = false)
        : m_stopSignal(stopSignal), m_ownGroup(ownGroup)
    {
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!output.empty())
        {
            ::posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                               0644);
            ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        posix_spawnattr_t attributes;
        ::posix_spawnattr_init(&attributes);
        if (ownGroup)
        {
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            ::posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (::posix_spawn(&m_pid, args[0], &actions, &attributes, args.data(), environ) != 0)
            m_pid = -1;
        ::posix_spawnattr_destroy(&attributes);
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the program was started.
    bool Started() const { return m_pid > 0; }
    // Its process id, or -1 when it was not started or has been reaped.
    pid_t Pid() const { return m_pid; }
    // Whether it still runs (false once it ended by itself).
    bool Running()
    {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid)
            return true;
        m_pid = -1;
        return false;
    }
    // Asks it to stop and waits for its end.
    void Stop()
    {
        if (m_pid <= 0)
            return;
        const pid_t group = m_pid;
        ::kill(m_pid, m_stopSignal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        if (!m_ownGroup)
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (::kill(-group, 0) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a group's end raises no event
        ::kill(-group, SIGKILL);
    }

private:
    int m_stopSignal;
    bool m_ownGroup;
    pid_t m_pid = -1;
};

// The started `child` once `ready` holds while it runs (asked every `period`, at most `bound`); null, the
// child stopped, when it did not start, ended, or was not ready in time.
template <class Ready>
std::unique_ptr<ChildProcess>
StartedWhenReady(std::unique_ptr<ChildProcess> child, Ready ready, std::chrono::milliseconds bound,
                 std::chrono::milliseconds period = std::chrono::milliseconds(50))
{
    if (!child->Started() || !PollUntil([&] { return !child->Running() || ready(); }, bound, period) ||
        !child->Running())
        return nullptr;
    return child;
}
} // namespace testsupport
