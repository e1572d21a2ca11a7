// The service database: unit files and service records in a unit folder.

#include "platform/ServiceHost.h"

#include "testsupport/TempDir.h"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

// Exercises installing, opening, reporting, stopping and deleting services against temporary
// folders, comparing both the answers and the files left on disk. A record goes through Create
// into a unit file, SetStatus adds the reported state in a separate runtime folder, and Open joins
// them into one record again. Stop relies on the pid and start time in that state, which is why
// the last test writes the state by hand and uses a real child process. The systemd tests work
// through environment variables, which belong to the whole process, so they unset them again
// before they end.
extern char** environ;

namespace
{
// The display name holds a percent sign and the path a space, so that a unit made from this record
// needs both escaping and quoting. No account is set, and the unit then has no User= line.
Platform::ServiceRecord Record(const std::string& name)
{
    Platform::ServiceRecord record;
    record.name = name;
    record.displayName = "Gateway 100% test";
    record.binaryPath = "/opt/my gw/kestrin";
    return record;
}

TEST(PlatformServiceHost, CreateOpenReportAndDelete)
{
    const testsupport::TempDir dir("units");
    // Both folders are given with a trailing slash. Folder() answers without it and StatePath()
    // joins with a single one, which matters because the unit folder is written into the unit and
    // compared as text.
    Platform::ServiceDatabase database(dir.Path() + "/", dir / "run/");
    EXPECT_EQ(database.Folder(), dir.Path());
    EXPECT_EQ(database.StatePath("gw"), dir / "run/gw/state");
    ASSERT_EQ(database.Create(Record("gw")), Platform::ServiceOk);
    // Systemd expands % in unit files, so "100%" has to be written as "100%%". The ExecStart path
    // is quoted because an unquoted space would split it into program and argument;
    // WorkingDirectory takes the rest of its line and needs no quotes. The Environment line hands
    // the service the folder of this database, under the variable the default constructor reads.
    EXPECT_EQ(dir.Read("gw.service"),
              "[Unit]\nDescription=Gateway 100%% test\n\n[Service]\nType=notify\n"
              "NotifyAccess=main\nExecStart=\"/opt/my gw/kestrin\"\nKillSignal=SIGTERM\n"
              "Restart=no\nRuntimeDirectory=gw\nWorkingDirectory=/opt/my "
              "gw\nEnvironment=\"KESTRIN_UNIT_DIR=" +
                  dir.Path() + "\"\n\n[Install]\nWantedBy=multi-user.target\n");
    EXPECT_EQ(database.Create(Record("gw")), Platform::ServiceAlreadyExists);

    Platform::ServiceRecord read;
    ASSERT_EQ(database.Open("gw", read), Platform::ServiceOk);
    // Reading undoes the escaping: "100%%" in the unit comes back as "100%", and the path comes
    // back without its quotes.
    EXPECT_EQ(read.displayName, "Gateway 100% test");
    EXPECT_EQ(read.binaryPath, "/opt/my gw/kestrin");
    EXPECT_EQ(read.startType, 3u);
    EXPECT_EQ(read.errorControl, 1u);
    EXPECT_EQ(read.state, Platform::ServiceRunState::Stopped);
    EXPECT_EQ(database.Stop("gw"), Platform::ServiceNotActive);

    // The reported state goes into the runtime folder (made when missing), not into the unit folder.
    const int32_t self = static_cast<int32_t>(::getpid());
    // After the state come the checkpoint (1), the exit code (0) and the pid, as the values read
    // back below show.
    ASSERT_EQ(database.SetStatus("gw", Platform::ServiceRunState::StartPending, 1, 0, self),
              Platform::ServiceOk);
    ASSERT_EQ(database.Open("gw", read), Platform::ServiceOk);
    EXPECT_EQ(read.state, Platform::ServiceRunState::StartPending);
    EXPECT_EQ(read.checkPoint, 1u);
    EXPECT_EQ(read.pid, self);
    // The caller passes a pid alone; the start time is looked up and stored with it. The pair
    // identifies the process even after the system has given the same pid to another one.
    EXPECT_EQ(read.startTime, Platform::ProcessStartTime(self));
    EXPECT_NE(read.startTime, 0u);
    EXPECT_EQ(dir.Read("gw.service.state").find("pid="), std::string::npos);
    // Although a pid is passed here too, a stopped service has no process: pid and start time are
    // both stored as 0, while the exit code 1067 is kept.
    ASSERT_EQ(database.SetStatus("gw", Platform::ServiceRunState::Stopped, 0, 1067, self),
              Platform::ServiceOk);
    ASSERT_EQ(database.Open("gw", read), Platform::ServiceOk);
    EXPECT_EQ(read.exitCode, 1067u);
    EXPECT_EQ(read.pid, 0);
    EXPECT_EQ(dir.Read("run/gw/state"), "state=1\ncheckpoint=0\nexitcode=1067\npid=0\nstarttime=0\n");

    EXPECT_EQ(database.Delete("gw"), Platform::ServiceOk);
    EXPECT_FALSE(dir.Exists("gw.service"));
    EXPECT_FALSE(dir.Exists("gw.service.state"));
    EXPECT_FALSE(dir.Exists("run/gw"));
    EXPECT_EQ(database.Delete("gw"), Platform::ServiceDoesNotExist);
    EXPECT_EQ(database.Open("gw", read), Platform::ServiceDoesNotExist);
    // A late report for a deleted service must be refused, or it would bring back the runtime
    // folder that Delete has just removed.
    EXPECT_EQ(database.SetStatus("gw", Platform::ServiceRunState::Running, 0, 0, 1),
              Platform::ServiceDoesNotExist);
}

TEST(PlatformServiceHost, DeleteTakesTheEnableLinksAndTheLastServiceTakesTheFolderLock)
{
    namespace fs = std::filesystem;
    const testsupport::TempDir dir("units");
    Platform::ServiceDatabase database(dir.Path(), dir / "run");
    ASSERT_EQ(database.Create(Record("gw")), Platform::ServiceOk);
    ASSERT_EQ(database.Create(Record("other")), Platform::ServiceOk);
    EXPECT_TRUE(fs::exists(dir / ".kestrin-services.lock"));
    // As "systemctl enable" links them (absolute), and one written relative by hand; a link of the
    // unit's name to another file is not the enabling of this unit.
    fs::create_directories(dir / "multi-user.target.wants");
    fs::create_directories(dir / "graphical.target.requires");
    fs::create_directories(dir / "other.target.wants");
    fs::create_symlink(database.UnitPath("gw"), dir / "multi-user.target.wants/gw.service");
    fs::create_symlink("../gw.service", dir / "graphical.target.requires/gw.service");
    fs::create_symlink("/lib/systemd/system/gw.service", dir / "other.target.wants/gw.service");
    fs::create_symlink(database.UnitPath("other"), dir / "multi-user.target.wants/other.service");

    ASSERT_EQ(database.Delete("gw"), Platform::ServiceOk);
    // The link itself is examined through symlink_status. A plain exists(path) follows the link,
    // and with the unit file gone it would answer false even if a dangling link had been left
    // behind.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "multi-user.target.wants/gw.service")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "graphical.target.requires/gw.service")));
    // The target of this link need not exist on the machine; is_symlink looks at the link and not
    // at what it points to.
    EXPECT_TRUE(fs::is_symlink(dir / "other.target.wants/gw.service"));
    EXPECT_TRUE(fs::is_symlink(dir / "multi-user.target.wants/other.service"));
    // Another service is still installed: the folder keeps its lock.
    EXPECT_TRUE(fs::exists(dir / ".kestrin-services.lock"));

    ASSERT_EQ(database.Delete("other"), Platform::ServiceOk);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "multi-user.target.wants/other.service")));
    EXPECT_FALSE(fs::exists(dir / ".kestrin-services.lock"));
    // The next installation makes it again.
    ASSERT_EQ(database.Create(Record("gw")), Platform::ServiceOk);
    EXPECT_TRUE(fs::exists(dir / ".kestrin-services.lock"));
}

TEST(PlatformServiceHost, NamesThatAreNoUnitNamesAreRefused)
{
    const testsupport::TempDir dir("units");
    Platform::ServiceDatabase database(dir.Path());
    // The last name is one character over the limit: 201 characters are refused here and 200 are
    // accepted in the list below.
    for (const std::string& name : std::vector<std::string>{"", "../x", "a/b", ".hidden", "-flag",
                                                            "with space", "new\nline", std::string(201, 'a')})
    {
        EXPECT_FALSE(Platform::ServiceDatabase::IsValidName(name)) << name;
        EXPECT_EQ(database.Create(Record(name)), Platform::ServiceInvalidName) << name;
    }
    for (const std::string& name :
         std::vector<std::string>{"kestrin", "gw-1.main", "gw@2", "Service_X", std::string(200, 'a')})
        EXPECT_TRUE(Platform::ServiceDatabase::IsValidName(name)) << name;
    // Joined to the folder unchecked, the name "../x" would have put its unit beside the temporary
    // folder, so that place is looked at as well.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/../x.service"));
}

TEST(PlatformServiceHost, TheAccountMustExist)
{
    const testsupport::TempDir dir("units");
    Platform::ServiceDatabase database(dir.Path());
    Platform::ServiceRecord record = Record("gw");
    record.account = "no-such-user-kestrin";
    // The account is checked before anything is written, so a refused installation leaves no unit
    // file.
    EXPECT_EQ(database.Create(record), Platform::ServiceAccountInvalid);
    EXPECT_FALSE(dir.Exists("gw.service"));

    // The user running the test is an account known to exist. A uid without a passwd entry gives
    // null, which stops the test here.
    const passwd* self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    record.account = self->pw_name;
    ASSERT_EQ(database.Create(record), Platform::ServiceOk);
    EXPECT_NE(dir.Read("gw.service").find("\nUser=" + record.account + "\n"), std::string::npos);
}

TEST(PlatformServiceHost, FolderFromTheEnvironmentAndErrorTexts)
{
    ::setenv("KESTRIN_UNIT_DIR", "/tmp/kestrin-units-test", 1);
    // A new object is made for each check because the folder is asked of the environment on
    // default construction; without the variable it falls back to the system's unit folder.
    EXPECT_EQ(Platform::ServiceDatabase().Folder(), "/tmp/kestrin-units-test");
    ::unsetenv("KESTRIN_UNIT_DIR");
    EXPECT_EQ(Platform::ServiceDatabase().Folder(), "/etc/systemd/system");
    EXPECT_EQ(Platform::ServiceErrorText(1073), "(1073):The specified service already exists.");
    // A number that is also an errno gets the system's text for it, here ENOENT, whereas 1073
    // above has a service text.
    EXPECT_EQ(Platform::ServiceErrorText(2), "(2):No such file or directory");
}

TEST(PlatformServiceHost, NotifiesSystemdThroughItsSocket)
{
    const testsupport::TempDir dir("notify");
    const std::string path = dir / "notify.sock";
    // A datagram socket keeps message boundaries, so one recv returns one whole notification. It
    // must be bound before the send, since the sender addresses it by its path.
    const int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(Platform::NotifySystemd("READY=1"));
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    EXPECT_TRUE(Platform::NotifySystemd("READY=1"));
    ::unsetenv("NOTIFY_SOCKET");
    char buffer[64] = {};
    // "READY=1" is 7 bytes, so the message is sent without a terminating zero. The zeroed buffer
    // and the byte held back from recv supply it for the string comparison.
    EXPECT_EQ(::recv(server, buffer, sizeof buffer - 1, 0), 7);
    EXPECT_STREQ(buffer, "READY=1");
    ::close(server);
}
TEST(PlatformServiceHost, OnlyTheProcessSystemdStartedIsTheService)
{
    const std::string self = std::to_string(::getpid());
    struct Case
    {
        const char* execPid; // null: unset
        const char* invocation;
        const char* notify;
        bool service;
    };
    // A shell or a child of a service inherits the variables, but $SYSTEMD_EXEC_PID names another
    // process; the test's parent is no process 1, so $INVOCATION_ID alone does not do either.
    const Case cases[] = {
        {self.c_str(), "id", "/run/notify", true}, {self.c_str(), nullptr, nullptr, true},
        {"1", "id", "/run/notify", false},         {nullptr, "id", "/run/notify", false},
        {nullptr, nullptr, "/run/notify", false},  {nullptr, nullptr, nullptr, false},
    };
    for (const Case& c : cases)
    {
        // A null value removes the variable, so nothing set by an earlier case, or inherited by
        // the test itself, reaches the next one.
        const auto set = [](const char* name, const char* value)
        { value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name); };
        set("SYSTEMD_EXEC_PID", c.execPid);
        set("INVOCATION_ID", c.invocation);
        set("NOTIFY_SOCKET", c.notify);
        EXPECT_EQ(Platform::StartedBySystemd(), c.service)
            << (c.execPid ? c.execPid : "-") << " " << (c.invocation ? c.invocation : "-");
    }
    ::unsetenv("SYSTEMD_EXEC_PID");
    ::unsetenv("INVOCATION_ID");
    ::unsetenv("NOTIFY_SOCKET");
}

TEST(PlatformServiceHost, StopSignalsOnlyTheProcessThatIsStillTheService)
{
    // A child standing in for the running service.
    char sleep[] = "sleep";
    char forever[] = "600";
    // The argument vector takes pointers to non-const char, hence the two arrays above in place of
    // literals, and it must end with a null pointer.
    char* argv[] = {sleep, forever, nullptr};
    pid_t child = -1;
    // It takes SIGTERM as a service does, whatever this process blocks or ignores (a blocked or ignored
    // signal stays so in a spawned program).
    posix_spawnattr_t attributes;
    ASSERT_EQ(::posix_spawnattr_init(&attributes), 0);
    sigset_t none;
    sigset_t terminate;
    sigemptyset(&none);
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    ASSERT_EQ(::posix_spawnattr_setsigmask(&attributes, &none), 0);
    ASSERT_EQ(::posix_spawnattr_setsigdefault(&attributes, &terminate), 0);
    // Without these flags the spawn ignores the mask and the default set prepared above.
    ASSERT_EQ(::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF), 0);
    const int spawned = ::posix_spawnp(&child, "sleep", nullptr, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);
    // A test that stops early (a state it cannot write on a full disk, say) ends the child too.
    struct Reaper
    {
        // A reference, so that setting child to -1 after it has been waited for also disarms this
        // destructor.
        pid_t& pid;
        ~Reaper()
        {
            // kill() with -1 would signal every process the user may signal, and with 0 the test's
            // own process group.
            if (pid <= 0)
                return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{child};
    // Taken from /proc because "sleep" is found through PATH and may be a link; this is the path
    // of the file really running.
    const std::string program = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe");

    struct Case
    {
        const char* what;
        std::string binary;
        uint64_t startTimeOffset; // added to the child's start time in the state
        int answer;
    };
    // The order matters: the first two cases need the child alive, and the last one ends it.
    const Case cases[] = {
        {"another program has the pid", "/opt/gw/kestrin", 0, Platform::ServiceNotActive},
        {"the pid was used again later", program, 1, Platform::ServiceNotActive},
        {"the service itself", program, 0, Platform::ServiceOk},
    };
    for (const Case& c : cases)
    {
        const testsupport::TempDir dir("units");
        Platform::ServiceDatabase database(dir.Path(), dir / "run");
        Platform::ServiceRecord record = Record("gw");
        record.binaryPath = c.binary;
        ASSERT_EQ(database.Create(record), Platform::ServiceOk);
        const uint64_t start = Platform::ProcessStartTime(child) + c.startTimeOffset;
        // Written by hand because SetStatus would look up the true start time itself, and the case
        // with offset 1 needs one that does not match.
        dir.Write("run/gw/state", "state=4\ncheckpoint=0\nexitcode=0\npid=" + std::to_string(child) +
                                      "\nstarttime=" + std::to_string(start) + "\n");
        EXPECT_EQ(database.Stop("gw"), c.answer) << c.what;
        if (c.answer == Platform::ServiceNotActive)
        {
            // With WNOHANG, 0 means that the child exists and has not ended.
            EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), 0) << c.what << ": the process was signalled";
        }
    }
    // The last case signalled it; a child still there after a minute was not, and is ended here.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    // A pidfd becomes readable when its process ends. Polling it waits with a time limit and does
    // not reap the child, so waitpid below still gets the exit status.
    pollfd ended{pidFd, POLLIN, 0};
    const bool signalled = ::poll(&ended, 1, 60000) == 1;
    ::close(pidFd);
    // Otherwise waitpid would block until the sleep of 600 seconds is over. The status then names
    // SIGKILL, and the final check for SIGTERM fails as it should.
    if (!signalled)
        ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has been reaped and its pid may be given to another process, so the Reaper must
    // not signal it.
    child = -1;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}
} // namespace
