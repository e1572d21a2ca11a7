#pragma once
// Debian's Zabbix programs (and the database under the server) run as peers of the agent's tests: a
// program that is missing skips its test, saying why, and fails it under CI (KESTRIN_CI=1); commands
// whose output the test reads; child processes that the test owns, run under an unprivileged account
// when the test runs as root, stopped and reaped when they go and ended by the kernel if the test dies.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zbx_test
{
// Skips the test with `missing` (what is missing and which package brings it), or fails it under CI.
#define ZBX_REQUIRE_PEER(missing)                                                                            \
    do                                                                                                       \
    {                                                                                                        \
        const std::string zbxMissing = (missing);                                                            \
        if (!zbxMissing.empty())                                                                             \
        {                                                                                                    \
            if (zbx_test::UnderCi())                                                                         \
                GTEST_FAIL() << zbxMissing << " (required under CI)";                                        \
            GTEST_SKIP() << zbxMissing;                                                                      \
        }                                                                                                    \
    } while (0)

inline bool UnderCi()
{
    const char* ci = std::getenv("KESTRIN_CI");
    return ci != nullptr && std::string(ci) == "1";
}

// Empty when every program exists; else the first missing one and the package that brings it.
inline std::string MissingProgram(const std::vector<std::string>& paths, const std::string& package)
{
    for (const std::string& path : paths)
        if (!std::filesystem::exists(path))
            return path + " is missing (Debian package " + package + "; scripts/install-deps installs it)";
    return {};
}

// Standard output of a shell command line made of fixed words, numbers and quoted test paths.
inline std::string Output(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, got);
    ::pclose(pipe);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Whether a shell command line succeeded.
inline bool Succeeds(const std::string& command)
{
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A free loopback port in 20000..32767, the range Zabbix programs accept for listening.
inline uint16_t FreeLowPort()
{
    for (uint16_t port = static_cast<uint16_t>(20000 + ::getpid() % 10000);;
         port = port >= 32767 ? 20000 : port + 1)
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

// The account a peer runs under: `name` when the test runs as root (the database refuses root), else the
// test's own. Empty `Missing` when it can be used.
struct Account
{
    explicit Account(const std::string& name)
    {
        if (::geteuid() != 0)
            return;
        const passwd* entry = ::getpwnam(name.c_str());
        if (entry == nullptr)
        {
            missing = "account " + name + " is missing (made by the Debian package that brings the peer)";
            return;
        }
        drop = {"--reuid=" + std::to_string(entry->pw_uid), "--regid=" + std::to_string(entry->pw_gid),
                "--init-groups"};
        uid = entry->pw_uid;
        gid = entry->pw_gid;
    }
    // Gives a folder of the test to the account.
    void Own(const std::string& path) const
    {
        if (!drop.empty() && ::chown(path.c_str(), uid, gid) != 0)
            ADD_FAILURE() << "cannot give " << path << " to the peer's account";
    }
    // The command under the account, sent `deathSignal` (a name) when the thread that started it ends.
    std::vector<std::string> Run(std::vector<std::string> command,
                                 const std::string& deathSignal = "TERM") const
    {
        std::vector<std::string> line = {"/usr/bin/setpriv"};
        line.insert(line.end(), drop.begin(), drop.end());
        line.push_back("--pdeathsig=" + deathSignal);
        line.push_back("--");
        line.insert(line.end(), command.begin(), command.end());
        return line;
    }
    // The command and every process it forks, under the account, in a process group of their own (run it
    // as a `Child` with its own group). A shell waits for the command; sent SIGTERM, or when the thread that
    // started it ends, it stops the command (ignoring the SIGTERM the command may send to its group) and
    // then kills what is left of the group, since a program's workers may outlive their main process.
    std::vector<std::string> RunGroup(std::vector<std::string> command) const
    {
        std::vector<std::string> shell = {
            "/bin/sh", "-c",
            "trap 'trap \"\" TERM; kill -TERM $child; wait $child; kill -KILL 0' "
            "TERM; \"$@\" & child=$!; wait $child",
            "sh"};
        shell.insert(shell.end(), command.begin(), command.end());
        return Run(shell);
    }

    std::string missing;
    std::vector<std::string> drop;
    uid_t uid = 0;
    gid_t gid = 0;
};

// A child process that the test owns: sent `stopSignal` and reaped when it goes. With `output` its
// standard output and error go to that file instead of the test's. With `ownGroup` it leads a process
// group of its own, and the stop waits until every process of the group has ended (at most 60 s, then
// they are killed).
class Child
{
public:
    explicit Child(std::vector<std::string> argv, int stopSignal = SIGTERM, const std::string& output = {},
                   bool ownGroup = false)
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
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return m_pid > 0; }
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
} // namespace zbx_test
