// Supervision: receive checks every check-tmo / 3 without incoming bytes, keep-alives answering them, the
// connection dropped after the fourth unanswered check, and automatic heartbeats. check-tmo is 1 second,
// so a check is due every 333 ms; every wait below ends with the event it waits for.

#include "XwLinkTestSupport.h"

namespace xwlink_test
{
namespace
{
struct Supervised
{
    Supervised(ClientOptions options, tsim::Options serverOptions) : server(serverOptions)
    {
        options.port = server.Port();
        options.checkTmo = 1;
        client = std::make_unique<Client>(options);
        connected = client->Connect();
        session = server.WaitSession(LONG_WAIT);
        connected = connected && session && session->WaitReady(LONG_WAIT);
    }

    tsim::Server server;
    std::unique_ptr<Client> client;
    std::shared_ptr<tsim::Session> session;
    bool connected = false;
};

TEST(XwLinkSupervision, ASilentServerIsDroppedAfterThreeUnansweredChecks)
{
    Supervised pair(ClientOptions{}, tsim::Options{});
    ASSERT_TRUE(pair.connected);
    // Each unanswered check makes the client send an empty frame.
    ASSERT_TRUE(pair.session->WaitKeepAlives(3, LONG_WAIT));
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_CHECK), 3u);
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_KEEPALIVE_SENT) +
                  pair.client->Count(XW_TCP_EVENT_KEEPALIVE_SKIPPED),
              3u);
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_TIMEOUT), 1u);
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_LOST), 1u);
    EXPECT_EQ(pair.client->LostError(), "Timeout has expired. Connection with server was lost.");
    const std::vector<int32_t> events = pair.client->Events();
    const auto timeout = std::find(events.begin(), events.end(), XW_TCP_EVENT_TIMEOUT);
    ASSERT_NE(timeout, events.end());
    EXPECT_EQ(std::count(timeout, events.end(), XW_TCP_EVENT_CHECK), 0);
}

TEST(XwLinkSupervision, ServerKeepAlivesKeepTheConnectionUntilTheyStop)
{
    tsim::Options serverOptions;
    serverOptions.keepAliveInterval = Milliseconds(100);
    Supervised pair(ClientOptions{}, serverOptions);
    ASSERT_TRUE(pair.connected);
    // Four checks' time and more with the server talking: no check is missed.
    EXPECT_FALSE(pair.client->WaitEvent(XW_TCP_EVENT_TIMEOUT, Milliseconds(2000)));
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_LOST), 0u);
    pair.session->GoSilent();
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_TIMEOUT, LONG_WAIT));
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
}

TEST(XwLinkSupervision, AutomaticHeartbeatsAskTheApplication)
{
    tsim::Options serverOptions;
    serverOptions.keepAliveInterval = Milliseconds(100);
    ClientOptions options;
    options.autoHeartbeat = 1;
    Supervised pair(options, serverOptions);
    ASSERT_TRUE(pair.connected);
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_AUTO_HEARTBEAT, LONG_WAIT, 2));
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_LOST), 0u);
}

TEST(XwLinkSupervision, ARefusedAutomaticHeartbeatEndsTheConnection)
{
    tsim::Options serverOptions;
    serverOptions.keepAliveInterval = Milliseconds(100);
    ClientOptions options;
    options.autoHeartbeat = 1;
    options.answer22 = -5;
    Supervised pair(options, serverOptions);
    ASSERT_TRUE(pair.connected);
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_AUTO_HEARTBEAT), 1u);
    EXPECT_EQ(pair.client->LostError().rfind("Net error", 0), 0u) << pair.client->LostError();
}

TEST(XwLinkSupervision, NoChecksWithoutACheckInterval)
{
    // check-tmo 0 turns the checks off; a silent server is then not dropped.
    tsim::Server server{tsim::Options{}};
    ClientOptions options;
    options.port = server.Port();
    options.checkTmo = 0;
    Client client(options);
    ASSERT_TRUE(client.Connect());
    EXPECT_FALSE(client.WaitEvent(XW_TCP_EVENT_CHECK, Milliseconds(1000)));
}
} // namespace
} // namespace xwlink_test
