#pragma once
// Runs the real kestrin program as a child process from a temporary folder of its own (the settings file,
// the roll-out and the dumps resolve against the program's folder, so it is copied, not linked), with its
// output in files, and waits for its log lines and its end by events, not by sleeping.

#include "testsupport/Bounds.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace shell_test
{
using namespace std::chrono_literals;

struct Outcome
{
    bool ended = false;
    int exitCode = -1;
    int signal = 0;
    std::string out;
    std::string err;
};

// A folder with a copy of the program in it.
class ProgramFolder
{
public:
    struct OwnCopy
    {
    };

    // The folder lies beside the built program, so that a hard link can stand for a copy: the program
    // sees the folder it was started from as its own either way.
    explicit ProgramFolder(const std::string& name = "kestrin")
        : m_dir("shell", std::filesystem::path(KESTRIN_PROGRAM).parent_path().string()),
          m_program(m_dir / name)
    {
        std::error_code ec;
        std::filesystem::create_hard_link(KESTRIN_PROGRAM, m_program, ec);
        if (ec)
            std::filesystem::copy_file(KESTRIN_PROGRAM, m_program);
    }
    // For a run under another account, which may not reach the build tree (a checkout in a folder only
    // its owner may enter): a folder in the temporary folder with its own copies of the program, of the
    // build's shared libraries it links (found through LibraryPath) and of the data-file reader; /tmp
    // when the temporary folder lies where others may not pass.
    explicit ProgramFolder(OwnCopy)
        : m_dir("shell", testsupport::TempFolderOthersMayReach()), m_program(m_dir / "kestrin")
    {
        std::filesystem::copy_file(KESTRIN_PROGRAM, m_program);
        std::string libraries = KESTRIN_PROGRAM_LIBRARIES;
        for (std::size_t from = 0; from <= libraries.size();)
        {
            const std::size_t to = std::min(libraries.find('|', from), libraries.size());
            const std::filesystem::path library = libraries.substr(from, to - from);
            std::filesystem::copy_file(library, m_dir / library.filename().string());
            from = to + 1;
        }
    }
    // Another name of the program in the folder (linked like the first), answering its path: the name
    // names the settings file a run under it reads. Started through ByName.
    std::string AddName(const std::string& name) const
    {
        const std::string program = m_dir / name;
        std::error_code ec;
        std::filesystem::create_hard_link(m_program, program, ec);
        if (ec)
            std::filesystem::copy_file(m_program, program);
        return program;
    }
    // The folder to name in LD_LIBRARY_PATH for the libraries an OwnCopy folder holds.
    const std::string& LibraryPath() const { return m_dir.Path(); }
    const testsupport::TempDir& Dir() const { return m_dir; }
    const std::string& Program() const { return m_program; }
    std::string operator/(const std::string& name) const { return m_dir / name; }

private:
    testsupport::TempDir m_dir;
    std::string m_program;
};

class Child
{
public:
    // Starts the program with the arguments; `environment` adds or replaces variables; `launcher`, when
    // given, are the words that run the program (SystemdLauncher); `workFolder` is the folder it starts
    // in (by default the root folder, where systemd starts a service that names none).
    Child(const ProgramFolder& folder, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment = {},
          const std::vector<std::string>& launcher = {}, const std::string& workFolder = "/")
        : m_outPath(folder / ("out." + std::to_string(Serial()))), m_errPath(m_outPath + ".err")
    {
        std::vector<std::string> args = launcher;
        args.push_back(folder.Program());
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        std::map<std::string, std::string> variables;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry = *e;
            const auto equals = entry.find('=');
            if (equals != std::string::npos)
                variables[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        // Sanitizer reports of the child would be mixed into its output; leaks of a killed child are
        // not this test's business.
        variables["ASAN_OPTIONS"] = "detect_leaks=0";
        variables["UBSAN_OPTIONS"] = "print_stacktrace=1";
        // Whether the program runs under systemd is the test's choice.
        variables.erase("INVOCATION_ID");
        variables.erase("NOTIFY_SOCKET");
        variables.erase("SYSTEMD_EXEC_PID");
        for (const auto& [key, value] : environment)
            variables[key] = value;
        std::vector<std::string> envText;
        for (const auto& [key, value] : variables)
            envText.push_back(key + "=" + value);
        std::vector<char*> envp;
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, m_outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, m_errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, workFolder.c_str());
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        const int error =
            posix_spawn(&m_pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0)
        {
            ADD_FAILURE() << "cannot start " << args[0] << ": " << error;
            m_pid = -1;
            return;
        }
        m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    }

    ~Child()
    {
        if (m_pid > 0 && !m_outcome.ended)
        {
            ::kill(m_pid, SIGKILL);
            Wait(testsupport::EventBound);
        }
        if (m_pidFd >= 0)
            ::close(m_pidFd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    void Signal(int signal) const
    {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }

    // Waits for the end up to the limit; `ended` false on time-out.
    const Outcome& Wait(std::chrono::milliseconds limit = testsupport::EventBound)
    {
        if (m_pid <= 0 || m_outcome.ended)
            return m_outcome;
        pollfd fd{m_pidFd, POLLIN, 0};
        if (m_pidFd >= 0 && ::poll(&fd, 1, static_cast<int>(limit.count())) <= 0)
            return m_outcome;
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid)
            return m_outcome;
        m_outcome.ended = true;
        m_outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        m_outcome.out = testsupport::ReadFile(m_outPath);
        m_outcome.err = testsupport::ReadFile(m_errPath);
        return m_outcome;
    }

    std::string Out() const { return testsupport::ReadFile(m_outPath); }

private:
    static int Serial()
    {
        static int serial = 0;
        return ++serial;
    }

    std::string m_outPath;
    std::string m_errPath;
    pid_t m_pid = -1;
    int m_pidFd = -1;
    Outcome m_outcome;
};

// An unprivileged system account, made once (tests run as root); empty when it cannot be made.
inline std::string ServiceAccount()
{
    const std::string name = "kestrin-svc-test";
    if (::getpwnam(name.c_str()) == nullptr)
    {
        const std::string command =
            "useradd --system --user-group --no-create-home --shell /usr/sbin/nologin " + name +
            " 2>/dev/null";
        [[maybe_unused]] const int made = std::system(command.c_str()); // a parallel run may have made it
    }
    return ::getpwnam(name.c_str()) != nullptr ? name : std::string();
}

inline void GiveTo(const std::string& path, const passwd& account, mode_t mode)
{
    ASSERT_EQ(::chown(path.c_str(), account.pw_uid, account.pw_gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The first folder above the path (itself excluded) that others may not pass through; empty when the
// whole way is open.
inline std::string ClosedParent(const std::filesystem::path& path)
{
    for (std::filesystem::path at = path.parent_path(); !at.empty(); at = at.parent_path())
    {
        struct stat info
        {
        };
        if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0)
            return at.string();
        if (at == at.root_path())
            break;
    }
    return {};
}

// The words that run the program under the account (and its group).
inline std::vector<std::string> AsAccount(const std::string& account)
{
    return {"/usr/bin/setpriv", "--reuid=" + account, "--regid=" + account, "--init-groups"};
}

// The words that start the program as systemd starts a service: the very process that runs it is
// named by $SYSTEMD_EXEC_PID (a shell that sets it and replaces itself with the program), under the
// account when one is given.
inline std::vector<std::string> SystemdLauncher(const std::string& account = "")
{
    std::vector<std::string> words;
    if (!account.empty())
        words = AsAccount(account);
    words.insert(words.end(), {"/bin/sh", "-c", "export SYSTEMD_EXEC_PID=$$; exec \"$0\" \"$@\""});
    return words;
}

// The words that start the program under another of its names (ProgramFolder::AddName) in place of the
// folder's own.
inline std::vector<std::string> ByName(const std::string& program)
{
    return {"/bin/sh", "-c", "exec '" + program + "' \"$@\""};
}

// Runs the program to its end.
inline Outcome RunProgram(const ProgramFolder& folder, const std::vector<std::string>& arguments,
                          const std::map<std::string, std::string>& environment = {},
                          const std::vector<std::string>& launcher = {})
{
    Child child(folder, arguments, environment, launcher);
    Outcome outcome = child.Wait();
    EXPECT_TRUE(outcome.ended) << "the program did not end";
    return outcome;
}

// Waits until the file holds the text `times` times, woken by changes of its folder; false after the
// limit.
inline bool WaitForText(const std::string& path, const std::string& text, int times = 1,
                        std::chrono::milliseconds limit = testsupport::EventBound)
{
    auto count = [&]
    {
        const std::string content = testsupport::ReadFile(path);
        int n = 0;
        for (auto at = content.find(text); at != std::string::npos; at = content.find(text, at + text.size()))
            ++n;
        return n;
    };
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    const std::string folder = std::filesystem::path(path).parent_path();
    ::inotify_add_watch(fd, folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool found = count() >= times;
    while (!found && std::chrono::steady_clock::now() < deadline)
    {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1)));
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0)
        {
        }
        found = count() >= times;
    }
    ::close(fd);
    return found;
}

// A settings file for a run that needs no gate data: its own log file, the agent off.
inline std::string WriteSettings(const ProgramFolder& folder, const std::string& name = "kestrin.ini",
                                 const std::string& service = "")
{
    testsupport::IniText ini;
    if (!service.empty())
        ini.Section("Service").Key("name", service).Key("displayname", "Shell Test Gateway");
    ini.Section("Files").Key("LogFileName", folder / "gateway.log");
    ini.Section("ZBX").Key("Enabled", 0);
    return folder.Dir().Write(name, ini.Text());
}

inline std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

inline uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The gateway fixture under demo/ in the folder: its "desc" files, the pass-through provider beside the
// program and the settings file aimed at the port, with its log in the folder and `agent` in place of
// the settings' [ZBX] section when given.
inline void WriteGatewayFixture(const ProgramFolder& folder, uint16_t port, const std::string& agent = "")
{
    std::filesystem::copy(std::string(KESTRIN_DEMO_DIR) + "/desc", folder / "desc",
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(INERTO_MODULE, folder / "libinerto_pr.so");
    std::string settings = testsupport::ReadFile(std::string(KESTRIN_DEMO_DIR) + "/kestrin.ini.in");
    settings = Replaced(settings, "@PORT@", std::to_string(port));
    settings = Replaced(settings, "LogFileName=logs/kestrin.log", "LogFileName=" + (folder / "gateway.log"));
    if (!agent.empty())
        settings = Replaced(settings, "[ZBX]\nEnabled=0\n", agent);
    folder.Dir().Write("kestrin.ini", settings);
}

// Rows of the fixture's securities file beyond its own: `count` shares of class TQBR.
inline std::string ExtraSecurities(int count)
{
    std::string rows;
    for (int i = 0; i < count; ++i)
        rows += "TQBR;X" + std::to_string(i) + ";Extra;Extra share;RU00X" + std::to_string(i) +
                ";10;2;3;SUR;0,01;1,00;1,00;;;;\n";
    return rows;
}

inline int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}
} // namespace shell_test
