#pragma once
// Debian's Zabbix programs (and the database under the server) run as peers of the agent's tests: a
// program that is missing skips its test, saying why, and fails it under CI (KESTRIN_CI=1); commands
// whose output the test reads; child processes that the test owns, run under an unprivileged account
// when the test runs as root, stopped and reaped when they go and ended by the kernel if the test dies.

#include "testsupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// A child process that the test owns (see testsupport::ChildProcess), and its start that waits until the
// program is ready.
using Child = testsupport::ChildProcess;
using testsupport::FreeZabbixPort;
using testsupport::StartedWhenReady;
} // namespace zbx_test
