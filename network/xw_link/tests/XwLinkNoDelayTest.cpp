// A flush leaves at once even where Nagle's algorithm is on: the transport switches TCP_NODELAY on for a
// moment at the end of each flush. The connection's own setting must come out of that as it went in,
// whether the frames were written by their sender or by the send thread.

#include "Connection.h"
#include "XwLinkTestSupport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace xwlink_test
{
namespace
{
int NoDelayOf(int fd)
{
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 ? value : -1;
}

class XwLinkNoDelay : public ::testing::TestWithParam<bool>
{
};

TEST_P(XwLinkNoDelay, FlushesKeepTheConnectionsSetting)
{
    const bool noDelay = GetParam();
    tsim::Server server{tsim::Options{}};
    ClientOptions options;
    options.port = server.Port();
    auto client = std::make_unique<Client>(options);
    ASSERT_TRUE(client->Connect());
    auto session = server.WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
    _vtcp_connection* handle = client->Handle();
    const int fd = handle->socket.load();
    ASSERT_GE(fd, 0);
    if (noDelay)
    {
        ASSERT_EQ(xw_tcp_set_connection_param(handle, XW_TCP_PARAM_TCP_NODELAY, 1, 0, 0, nullptr, 0), 1);
    }
    EXPECT_EQ(NoDelayOf(fd) != 0, noDelay);

    // One flushed frame on a quiet connection (its sender writes it), then a run of them close together
    // (the send thread gathers them), then frames queued without flush and an explicit flush.
    std::vector<std::string> sent{"alone"};
    ASSERT_EQ(xw_do_tcp_send(handle, sent.back().data(), 5, 1, 0, nullptr, 0), 1);
    for (int i = 0; i < 50; ++i)
    {
        sent.push_back("run " + std::to_string(i));
        ASSERT_EQ(xw_do_tcp_send(handle, sent.back().data(), static_cast<uint32_t>(sent.back().size()), 1, 0,
                                 nullptr, 0),
                  1);
    }
    for (int i = 0; i < 5; ++i)
    {
        sent.push_back("held " + std::to_string(i));
        ASSERT_EQ(xw_do_tcp_send(handle, sent.back().data(), static_cast<uint32_t>(sent.back().size()), 0, 0,
                                 nullptr, 0),
                  1);
    }
    ASSERT_EQ(xw_tcp_set_connection_param(handle, XW_TCP_PARAM_FLUSH, 1, 0, 0, nullptr, 0), 1);
    for (const std::string& frame : sent)
    {
        const std::optional<tsim::Bytes> received = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(received) << "missing " << frame;
        EXPECT_EQ(std::string(received->begin(), received->end()), frame);
    }
    EXPECT_EQ(NoDelayOf(fd) != 0, noDelay) << "a flush changed the connection's setting";
}

INSTANTIATE_TEST_SUITE_P(Settings, XwLinkNoDelay, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoDelayOn" : "NagleOn"; });
} // namespace
} // namespace xwlink_test
