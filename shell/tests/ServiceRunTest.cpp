// The service run of the real program under a stand-in for systemd: its states in the service record
// and on the notification socket, and the stop by SIGTERM.

#include "ProgramRunner.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

namespace shell_test
{
namespace
{
// A datagram socket standing in for systemd's notification socket.
class NotifySocket
{
public:
    explicit NotifySocket(const std::string& path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message, empty when none arrives within the limit.
    std::string Next(std::chrono::milliseconds limit = 20s)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
            return {};
        char buffer[256] = {};
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer - 1, 0);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
};
} // namespace

TEST(ServiceRun, ServiceRunReportsItsStatesAndStopsOnSigterm)
{
    const ProgramFolder folder;
    WriteGatewayFixture(folder, FreePort()); // loaded, with no server to connect to
    const std::string units = folder / "units";
    ASSERT_EQ(RunProgram(folder, {"install"}, {{"KESTRIN_UNIT_DIR", units}}).exitCode, 0);
    NotifySocket notify(folder / "notify.sock");
    Child child(folder, {}, {{"KESTRIN_UNIT_DIR", units}, {"NOTIFY_SOCKET", notify.Path()}});
    EXPECT_EQ(notify.Next(), "READY=1\nSTATUS=Running");
    const std::string record = units + "/kestrin-demo.service.state";
    EXPECT_NE(testsupport::ReadFile(record).find("\nstate=4\n"), std::string::npos);
    EXPECT_NE(testsupport::ReadFile(record).find("\npid=" + std::to_string(child.Pid()) + "\n"),
              std::string::npos);
    child.Signal(SIGTERM);
    EXPECT_EQ(notify.Next(), "STOPPING=1\nSTATUS=Stopping");
    const Outcome& outcome = child.Wait();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string state = testsupport::ReadFile(record);
    EXPECT_NE(state.find("\nstate=1\ncheckpoint=0\nexitcode=0\npid=0\n"), std::string::npos) << state;
    EXPECT_EQ(CountOf(testsupport::ReadFile(folder / "gateway.log"), "Stopping service 'Vesk Kestrin Demo'."),
              1);
}

} // namespace shell_test
