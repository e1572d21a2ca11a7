// The service database: unit files and service records in a unit folder.

#include "platform/ServiceHost.h"

#include "testsupport/TempDir.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace
{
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
    Platform::ServiceDatabase database(dir.Path() + "/");
    EXPECT_EQ(database.Folder(), dir.Path());
    ASSERT_EQ(database.Create(Record("gw")), Platform::ServiceOk);
    EXPECT_EQ(dir.Read("gw.service"),
              "[Unit]\nDescription=Gateway 100%% test\n\n[Service]\nType=notify\n"
              "NotifyAccess=main\nExecStart=\"/opt/my gw/kestrin\"\nKillSignal=SIGTERM\n"
              "Restart=no\n\n[Install]\nWantedBy=multi-user.target\n");
    EXPECT_EQ(database.Create(Record("gw")), Platform::ServiceAlreadyExists);

    Platform::ServiceRecord read;
    ASSERT_EQ(database.Open("gw", read), Platform::ServiceOk);
    EXPECT_EQ(read.displayName, "Gateway 100% test");
    EXPECT_EQ(read.binaryPath, "/opt/my gw/kestrin");
    EXPECT_EQ(read.startType, 3u);
    EXPECT_EQ(read.errorControl, 1u);
    EXPECT_EQ(read.state, Platform::ServiceRunState::Stopped);
    EXPECT_EQ(database.Stop("gw"), Platform::ServiceNotActive);

    ASSERT_EQ(database.SetStatus("gw", Platform::ServiceRunState::StartPending, 1, 0, 4242),
              Platform::ServiceOk);
    ASSERT_EQ(database.Open("gw", read), Platform::ServiceOk);
    EXPECT_EQ(read.state, Platform::ServiceRunState::StartPending);
    EXPECT_EQ(read.checkPoint, 1u);
    EXPECT_EQ(read.pid, 4242);
    ASSERT_EQ(database.SetStatus("gw", Platform::ServiceRunState::Stopped, 0, 1067, 4242),
              Platform::ServiceOk);
    ASSERT_EQ(database.Open("gw", read), Platform::ServiceOk);
    EXPECT_EQ(read.exitCode, 1067u);
    EXPECT_EQ(read.pid, 0);

    EXPECT_EQ(database.Delete("gw"), Platform::ServiceOk);
    EXPECT_FALSE(dir.Exists("gw.service"));
    EXPECT_FALSE(dir.Exists("gw.service.state"));
    EXPECT_EQ(database.Delete("gw"), Platform::ServiceDoesNotExist);
    EXPECT_EQ(database.Open("gw", read), Platform::ServiceDoesNotExist);
    EXPECT_EQ(database.SetStatus("gw", Platform::ServiceRunState::Running, 0, 0, 1),
              Platform::ServiceDoesNotExist);
}

TEST(PlatformServiceHost, NamesThatAreNoUnitNamesAreRefused)
{
    const testsupport::TempDir dir("units");
    Platform::ServiceDatabase database(dir.Path());
    for (const std::string& name : std::vector<std::string>{"", "../x", "a/b", ".hidden", "-flag",
                                                            "with space", "new\nline", std::string(201, 'a')})
    {
        EXPECT_FALSE(Platform::ServiceDatabase::IsValidName(name)) << name;
        EXPECT_EQ(database.Create(Record(name)), Platform::ServiceInvalidName) << name;
    }
    for (const std::string& name :
         std::vector<std::string>{"kestrin", "gw-1.main", "gw@2", "Service_X", std::string(200, 'a')})
        EXPECT_TRUE(Platform::ServiceDatabase::IsValidName(name)) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/../x.service"));
}

TEST(PlatformServiceHost, TheAccountMustExist)
{
    const testsupport::TempDir dir("units");
    Platform::ServiceDatabase database(dir.Path());
    Platform::ServiceRecord record = Record("gw");
    record.account = "no-such-user-kestrin";
    EXPECT_EQ(database.Create(record), Platform::ServiceAccountInvalid);
    EXPECT_FALSE(dir.Exists("gw.service"));

    const passwd* self = ::getpwuid(::geteuid());
    ASSERT_NE(self, nullptr);
    record.account = self->pw_name;
    ASSERT_EQ(database.Create(record), Platform::ServiceOk);
    EXPECT_NE(dir.Read("gw.service").find("\nUser=" + record.account + "\n"), std::string::npos);
}

TEST(PlatformServiceHost, FolderFromTheEnvironmentAndErrorTexts)
{
    ::setenv("KESTRIN_UNIT_DIR", "/tmp/kestrin-units-test", 1);
    EXPECT_EQ(Platform::ServiceDatabase().Folder(), "/tmp/kestrin-units-test");
    ::unsetenv("KESTRIN_UNIT_DIR");
    EXPECT_EQ(Platform::ServiceDatabase().Folder(), "/etc/systemd/system");
    EXPECT_EQ(Platform::ServiceErrorText(1073), "(1073):The specified service already exists.");
    EXPECT_EQ(Platform::ServiceErrorText(2), "(2):No such file or directory");
}

TEST(PlatformServiceHost, NotifiesSystemdThroughItsSocket)
{
    const testsupport::TempDir dir("notify");
    const std::string path = dir / "notify.sock";
    const int server = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ::unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(Platform::NotifySystemd("READY=1"));
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
    EXPECT_TRUE(Platform::NotifySystemd("READY=1"));
    EXPECT_TRUE(Platform::StartedBySystemd());
    ::unsetenv("NOTIFY_SOCKET");
    char buffer[64] = {};
    EXPECT_EQ(::recv(server, buffer, sizeof buffer - 1, 0), 7);
    EXPECT_STREQ(buffer, "READY=1");
    ::close(server);
}
} // namespace
