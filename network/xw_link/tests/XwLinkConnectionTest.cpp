// A transport connection's life against the simulator with the pass-through provider: connecting,
// frames both ways, the receive queue and store, heartbeat requests and keep-alives from the server,
// server answers, disconnects from either side, settings and handle checks.

#include "XwLinkTestSupport.h"
#include "XwProxyPeer.h"
#include "xw_link/ProxySettings.h"

#include "shlib/Cp1251Literal.h"
#include "tessan/CryptoProviderApi.h"
#include "testsupport/ThreadNames.h"

#include <latch>
#include <thread>

namespace xwlink_test
{
namespace
{
using shlib::Cp1251;

// Most tests here run on a Pair: a simulator server and a client aimed at it. The constructor
// starts the server first, because the client's options need the port it listens on, and builds
// the client last, from the finished options. Connect() then joins the two and keeps the server's
// session, through which a test reads what the client sent and sends its own frames.
struct Pair
{
    explicit Pair(tsim::Options serverOptions = {}, ClientOptions clientOptions = {})
        : server(std::move(serverOptions)), options(std::move(clientOptions))
    {
        options.port = server.Port();
        // Only the default host gives way to the simulator's own, so a test that names another
        // host keeps it. With the IPv6 option this is how the client gets the address the server
        // really listens on.
        if (options.host == "127.0.0.1")
            options.host = server.Host();
        client = std::make_unique<Client>(options);
    }

    // Connects and waits for the simulator's side to be ready.
    bool Connect()
    {
        // Connect() answers for the server's side alone. The client's NEGOTIATED event may still
        // be on its way when it returns true, so a test that needs it waits for it separately.
        if (!client->Connect())
            return false;
        session = server.WaitSession(LONG_WAIT);
        return session != nullptr && session->WaitReady(LONG_WAIT);
    }

    // Members are destroyed from the last to the first, so the session and the client are gone
    // before the server they talk to.
    tsim::Server server;
    ClientOptions options;
    std::unique_ptr<Client> client;
    std::shared_ptr<tsim::Session> session;
};

// The whole life of one connection in order: negotiation, frames out, a frame in, the byte
// counters, addresses and parameters, the provider's data, and a synchronous disconnect. Later
// steps build on earlier ones; the counters, for one, expect exactly the frames sent above them.
TEST(XwLinkConnection, ConnectsNegotiatesAndCarriesFramesBothWays)
{
    // Read before the pair connects. The exact number 334 holds just for the first connection of
    // the process; after other tests have connected, the test can ask no more than a number above
    // 333.
    const bool first = ConnectionsMade().load() == 0;
    ClientOptions options;
    options.checkTmo = 7;
    Pair pair({}, options);
    uint32_t sent32 = 0;
    uint32_t received32 = 0;
    uint64_t sent64 = 0;
    uint64_t received64 = 0;
    ASSERT_TRUE(pair.Connect()) << pair.client->StartError() << pair.client->LostError();
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_NEGOTIATED, LONG_WAIT));
    if (first)
    {
        EXPECT_EQ(pair.client->Number(), 334);
    }
    EXPECT_GT(pair.client->Number(), 333);

    // The events so far: connected, then negotiated.
    const std::vector<int32_t> events = pair.client->Events();
    // An ASSERT, since the two lines below index the vector and a shorter one would be read past
    // its end.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], XW_TCP_EVENT_CONNECTED);
    EXPECT_EQ(events[1], XW_TCP_EVENT_NEGOTIATED);

    const tsim::Negotiated negotiated = pair.session->Negotiation();
    EXPECT_EQ(negotiated.providerId, static_cast<uint32_t>(CRYPTO_PROVIDER_ID_INERTO));
    EXPECT_FALSE(negotiated.blockRequested);
    EXPECT_TRUE(negotiated.compressionRequested);
    EXPECT_EQ(negotiated.language[0], 9u);
    EXPECT_EQ(negotiated.language[1], 1u);
    EXPECT_EQ(negotiated.language[2], 1u);
    ASSERT_TRUE(negotiated.checkIntervalRead);
    // The 7 set as checkTmo in the options, as the server read it from the negotiation.
    EXPECT_EQ(negotiated.checkInterval, 7);
    EXPECT_EQ(xw_tcp_is_compression_enabled(pair.client->Handle()), 0);

    // The counters are attached after the negotiation and start at zero, so the sums checked below
    // hold the frames of this test and no handshake bytes.
    ASSERT_EQ(xw_tcp_set_statistics_params(pair.client->Handle(), &sent32, &received32, &sent64, &received64,
                                           nullptr, 0),
              1);
    char error[512] = {};
    ASSERT_EQ(xw_tcp_send(pair.client->Handle(), "hello", 5, error, sizeof error), 1) << error;
    ASSERT_EQ(xw_do_tcp_send(pair.client->Handle(), "world", 5, 1, 0, error, sizeof error), 1) << error;
    // The two sends went through different functions, yet the server must see them in the order of
    // the calls.
    auto frame = pair.session->NextFrame(LONG_WAIT);
    ASSERT_TRUE(frame);
    EXPECT_EQ(ToText(*frame), "hello");
    frame = pair.session->NextFrame(LONG_WAIT);
    ASSERT_TRUE(frame);
    EXPECT_EQ(ToText(*frame), "world");

    ASSERT_TRUE(pair.session->SendFrame(ToBytes("from the server")));
    // xw_tcp_recv does not wait for a frame: on an empty queue it succeeds with a null pointer.
    // The STORED event tells that the frame is there to be taken.
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_STORED, LONG_WAIT));
    void* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(xw_tcp_recv(pair.client->Handle(), &bytes, &length, error, sizeof error), 1) << error;
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(bytes), length), "from the server");
    // The block handed out by xw_tcp_recv belongs to the caller, who gives it back through the
    // library's own function.
    xw_tcp_free_mem(bytes);
    // An empty queue is no failure: the call still answers 1, and the null pointer with length 0
    // is what tells the caller there was nothing.
    ASSERT_EQ(xw_tcp_recv(pair.client->Handle(), &bytes, &length, error, sizeof error), 1);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);

    // Each frame and its prefix went through the counters, both widths. The caller reads its blocks in
    // place while the transport's threads add to them.
    auto load = [](auto& counter) { return std::atomic_ref(counter).load(); };
    // Two frames of five bytes, each behind a prefix of two: 2 * (2 + 5) = 14 bytes.
    EXPECT_EQ(load(sent32), 2u * (2 + 5));
    EXPECT_EQ(load(sent64), 2u * (2 + 5));
    // One frame of 15 bytes and its prefix of two: 17 bytes.
    EXPECT_EQ(load(received32), 2u + 15);
    EXPECT_EQ(load(received64), 2u + 15);

    char address[64] = {};
    int32_t port = 0;
    ASSERT_EQ(xw_tcp_get_remote_address(pair.client->Handle(), address, sizeof address, &port, nullptr, 0),
              1);
    EXPECT_STREQ(address, "127.0.0.1");
    EXPECT_EQ(port, pair.server.Port());
    // The transport leaves the peer's address and port in the environment of the process. The
    // pointer is checked before a string is made from it, since getenv answers null for a name
    // that is not set.
    const char* peer = std::getenv("PEER IP-ADDRESS INFO");
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(std::string(peer), "127.0.0.1:" + std::to_string(pair.server.Port()));
    EXPECT_EQ(
        xw_tcp_set_connection_param(pair.client->Handle(), XW_TCP_PARAM_TCP_NODELAY, 1, 0, 0, nullptr, 0), 1);
    // Block mode can no longer be asked for once the handshake is done.
    EXPECT_EQ(
        xw_tcp_set_connection_param(pair.client->Handle(), XW_TCP_PARAM_CRYPTO_MODE, 1, 0, 0, nullptr, 0), 0);
    // A parameter number can be refused as such: 12 gets 0, as the crypto mode did for coming too
    // late.
    EXPECT_EQ(xw_tcp_set_connection_param(pair.client->Handle(), 12, 1, 0, 0, nullptr, 0), 0);

    int32_t providerId = 0;
    char name[64] = {};
    int32_t initialized = 0;
    int32_t configurable = 5;
    // Results the caller does not want are passed as null, with size 0 where they are buffers, and
    // the call still succeeds.
    EXPECT_EQ(xw_tcp_get_connection_cipher_crypto_provider_info(
                  pair.client->Handle(), &providerId, name, sizeof name, nullptr, 0, nullptr, 0, &initialized,
                  &configurable, nullptr, 0, nullptr, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(providerId, CRYPTO_PROVIDER_ID_INERTO);
    EXPECT_STREQ(name, "Inerto");
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(xw_tcp_set_crypto_provider_context_params(pair.client->Handle(), nullptr, 0, nullptr, nullptr,
                                                        nullptr, 0),
              1);

    // A requested disconnect: event 21, then 4, and the server sees the connection end.
    _vtcp_connection* handle = pair.client->Handle();
    // With 1 as its second argument the disconnect returns when the connection has ended, so
    // Closed() and the event list are checked at once, without waiting.
    ASSERT_EQ(xw_tcp_disconnect(handle, 1, error, sizeof error), 1);
    EXPECT_TRUE(pair.client->Closed());
    const std::vector<int32_t> tail = pair.client->Events();
    ASSERT_GE(tail.size(), 2u);
    // Counted from the end, because the events of connecting, negotiating and receiving stand
    // before these two.
    EXPECT_EQ(tail[tail.size() - 2], XW_TCP_EVENT_DISCONNECTED);
    EXPECT_EQ(tail.back(), XW_TCP_EVENT_DESTROYED);
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_LOST), 0u);
    EXPECT_TRUE(pair.session->WaitClosed(LONG_WAIT));
    // The destroyed connection's handle gets an error and a text, so a caller that kept it too
    // long learns of it.
    EXPECT_EQ(xw_tcp_disconnect(handle, 1, error, sizeof error), 0);
    EXPECT_STREQ(error, "Wrong tcp connection handle info was set.");
}

// Calls on other threads race a synchronous disconnect: each holds the connection while it runs, the
// disconnect destroys it only after they returned, and from then on the handle is refused.
TEST(XwLinkConnection, CallsRacingTheDisconnectNeverReachAFreedConnection)
{
    Pair pair;
    ASSERT_TRUE(pair.Connect());
    _vtcp_connection* handle = pair.client->Handle();
    constexpr int CALLERS = 3;
    // Each caller counts down once, after its first send. The disconnect below therefore starts
    // when every caller has begun, and meets calls that are really under way.
    std::latch running(CALLERS);
    std::vector<std::string> lastErrors(CALLERS);
    std::vector<std::thread> callers;
    for (int i = 0; i < CALLERS; ++i)
        callers.emplace_back(
            [&, i]
            {
                char error[128] = {};
                int32_t count = 0;
                bool first = true;
                // The loop has no other end than the refusal of the handle, so a caller keeps
                // calling right through the disconnect. The text of the refusing call stays in the
                // buffer.
                while (xw_tcp_get_buffered_send_msg_count(handle, &count, error, sizeof error) == 1)
                {
                    // The send gets no error buffer and its result is ignored: it may fail once
                    // the disconnect has begun, and the text checked at the end must come from the
                    // loop's own call.
                    xw_do_tcp_send(handle, "race", 4, 1, 0, nullptr, 0);
                    if (first)
                        running.count_down();
                    first = false;
                }
                // A caller refused at its very first call never entered the loop. Without this
                // count the latch would stay above zero and the test would hang in its wait.
                if (first)
                    running.count_down();
                // Each thread writes its own element and the vector is read after the joins, so no
                // lock is needed.
                lastErrors[i] = error;
            });
    running.wait();
    char error[128] = {};
    // EXPECT and not ASSERT: an early return would destroy threads that are still joinable, which
    // ends the process.
    EXPECT_EQ(xw_tcp_disconnect(handle, 1, error, sizeof error), 1) << error;
    for (std::thread& caller : callers)
        caller.join();
    for (const std::string& text : lastErrors)
        EXPECT_EQ(text, "Wrong tcp connection handle info was set.");
    EXPECT_TRUE(pair.client->Closed());
}

// Nothing connects between the first two calls, so their texts differ by the handle alone: null
// gets the longer text, and an address that is no connection gets the shorter one.
TEST(XwLinkConnection, HandleChecksNameWhatIsWrong)
{
    char error[256] = {};
    EXPECT_EQ(xw_tcp_send(nullptr, "x", 1, error, sizeof error), 0);
    EXPECT_STREQ(error, "Wrong tcp connection handle info was set, connections list is empty.");
    alignas(16) unsigned char junk[64] = {};
    EXPECT_EQ(xw_tcp_recv(reinterpret_cast<_vtcp_connection*>(junk), nullptr, nullptr, error, sizeof error),
              0);
    EXPECT_STREQ(error, "Wrong tcp connection handle info was set.");
    // This call has no room for an error, so a wrong handle and a connection without compression
    // both read as 0.
    EXPECT_EQ(xw_tcp_is_compression_enabled(reinterpret_cast<_vtcp_connection*>(junk)), 0);
    EXPECT_EQ(xw_tcp_get_version(), 1);
    // Setting 3 is accepted even with a null value, while the number 9 is refused.
    EXPECT_EQ(xw_tcp_set_param(3, nullptr), 1);
    EXPECT_EQ(xw_tcp_set_param(9, nullptr), 0);
}

// Where a kept frame goes: the receive list, the receive store, or nowhere when the application took it.
struct QueueCase
{
    const char* name;
    // The rows use 0 for the store and a positive size for the list. The size is no hard limit: 36
    // frames sent against a size of 20 must all be there.
    int recvQueueSize;
    // What the application answers for a frame: XW_TCP_CODE_KEEP leaves it to the transport's
    // queue, and 301 in the last row stands for a frame the application has dealt with itself.
    int32_t frameCode;
    // Whether STORED events are expected, one for every frame, and the frames can be taken
    // afterwards.
    bool queued;
    int frames;
};

class XwLinkQueue : public ::testing::TestWithParam<QueueCase>
{
};

// Sends numbered frames without taking any, so that they pile up, then takes them one by one. The
// number in each text shows a lost, doubled or misplaced frame at the place where it happened.
TEST_P(XwLinkQueue, KeptFramesWaitInOrderUntilTaken)
{
    const QueueCase& c = GetParam();
    ClientOptions options;
    options.recvQueueSize = c.recvQueueSize;
    options.frameCode = c.frameCode;
    Pair pair({}, options);
    ASSERT_TRUE(pair.Connect());
    const int FRAMES = c.frames;
    for (int i = 0; i < FRAMES; ++i)
        ASSERT_TRUE(pair.session->SendFrame(ToBytes("frame " + std::to_string(i))));
    ASSERT_TRUE(pair.client->WaitFrames(static_cast<size_t>(FRAMES), LONG_WAIT));
    if (c.queued)
    {
        // The client seeing a frame and the frame being stored are two events, so having all the
        // frames does not yet mean that the last one can be taken.
        ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_STORED, LONG_WAIT, static_cast<size_t>(FRAMES)));
    }
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_STORED), c.queued ? static_cast<size_t>(FRAMES) : 0u);
    // The condition skips the loop for frames the application took; such a row goes straight to
    // the check for an empty queue.
    for (int i = 0; c.queued && i < FRAMES; ++i)
    {
        void* bytes = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(xw_tcp_recv(pair.client->Handle(), &bytes, &length, nullptr, 0), 1);
        ASSERT_NE(bytes, nullptr) << i;
        EXPECT_EQ(std::string(static_cast<char*>(bytes), length), "frame " + std::to_string(i));
        xw_tcp_free_mem(bytes);
    }
    void* bytes = nullptr;
    // Starts at 7 so that the 0 expected below must have been written by the call.
    uint32_t length = 7;
    ASSERT_EQ(xw_tcp_recv(pair.client->Handle(), &bytes, &length, nullptr, 0), 1);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
}

// The second row sends 36 frames against a limit of 20. That leaves 16 past it, which at 50 ms
// each add at most 0.8 seconds; a larger count makes the row slower in proportion.
INSTANTIATE_TEST_SUITE_P(Queues, XwLinkQueue,
                         // Past its limit the receive thread slows down by up to 50 ms a frame.
                         ::testing::Values(QueueCase{"List", 250, XW_TCP_CODE_KEEP, true, 240},
                                           QueueCase{"ListPastItsLimit", 20, XW_TCP_CODE_KEEP, true, 36},
                                           QueueCase{"Store", 0, XW_TCP_CODE_KEEP, true, 400},
                                           QueueCase{"TakenByTheApplication", 250, 301, false, 400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XwLinkConnection, HeartbeatRequestsAndKeepAlivesNeverReachTheQueue)
{
    Pair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.session->SendKeepAlive());
    ASSERT_TRUE(pair.session->SendHeartbeatRequest());
    ASSERT_TRUE(pair.session->SendFrame(ToBytes("after")));
    // The frame was sent last and the stream keeps its order, so once it has arrived the
    // keep-alive and the heartbeat request before it have been handled. That is why the count
    // below needs no wait of its own.
    ASSERT_TRUE(pair.client->WaitFrames(1, LONG_WAIT));
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_HEARTBEAT_REQUEST), 1u);
    const std::vector<Bytes> frames = pair.client->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(ToText(frames[0]), "after");
}

TEST(XwLinkConnection, ServerAnswersAreReportedAndTheErrorKept)
{
    Pair pair;
    ASSERT_TRUE(pair.Connect());
    ASSERT_TRUE(pair.session->SendInformationAnswer(12, "Trading starts soon"));
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_SERVER_INFO, LONG_WAIT));
    EXPECT_EQ(pair.client->ServerText(), "Trading starts soon");
    EXPECT_EQ(pair.client->ServerCode(), 12);
    // An information answer sets the server's text and code but leaves the last error empty. The
    // error answer further down changes all three.
    EXPECT_EQ(pair.client->LastError(), "");

    // The connection goes on; the frame after the answer shows the answer was handled whole.
    ASSERT_TRUE(pair.session->SendErrorAnswer(55, "Server is busy"));
    ASSERT_TRUE(pair.session->SendFrame(ToBytes("still here")));
    ASSERT_TRUE(pair.client->WaitFrames(1, LONG_WAIT));
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_SERVER_ERROR), 1u);
    EXPECT_EQ(pair.client->ServerText(), "Server is busy");
    EXPECT_EQ(pair.client->ServerCode(), 55);
    // "Server is busy" has 14 characters: 15 bytes with its terminator, and one more makes the 16
    // reported.
    EXPECT_EQ(pair.client->ServerTextLength(), 16u); // the stated size (text and terminator) plus one
    EXPECT_EQ(pair.client->LastError(), "Server is busy");
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_LOST), 0u);
}

TEST(XwLinkConnection, ServerCloseIsALossWithoutError)
{
    Pair pair;
    ASSERT_TRUE(pair.Connect());
    pair.session->Drop();
    // DESTROYED is the last event of a connection, so the list read after it is complete and its
    // last two entries can be relied on.
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    const std::vector<int32_t> events = pair.client->Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], XW_TCP_EVENT_LOST);
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_DISCONNECTED), 0u);
    EXPECT_EQ(pair.client->LostError(), "");
}

TEST(XwLinkConnection, NoServerListeningIsALossWithTheReason)
{
    uint16_t port = 0;
    {
        // The simulator lives for this block alone: it lends a port number that the system handed
        // out, and its listener is gone before the client tries to connect.
        tsim::Server closed{tsim::Options{}};
        port = closed.Port();
    }
    ClientOptions options;
    options.port = port;
    Client client(options);
    // Starting succeeds although nobody listens: the attempt runs on after the call and its
    // failure arrives as a LOST event, not as a start error.
    ASSERT_TRUE(client.Start()) << client.StartError();
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(client.Count(XW_TCP_EVENT_CONNECTED), 0u);
    EXPECT_EQ(client.Count(XW_TCP_EVENT_LOST), 1u);
    // rfind with position 0 asks whether the text starts this way. What follows is the system's
    // own wording of the error, which the test leaves open.
    EXPECT_EQ(
        client.LostError().rfind("Application error: Can't connect to host 127.0.0.1. Error: Net error: ", 0),
        0u)
        << client.LostError();
}

TEST(XwLinkConnection, SecondDisconnectWhileTheFirstRunsDoesNothing)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool release = false;
    ClientOptions options;
    // Holds the disconnect inside its event until the test lets it go. The wait has a time limit,
    // so a test that fails before the release does not hang. The mutex and the flags are declared
    // before the pair and so outlive the client that calls this.
    options.onEvent = [&](int32_t event)
    {
        if (event != XW_TCP_EVENT_DISCONNECTED)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait_for(lock, LONG_WAIT, [&] { return release; });
    };
    Pair pair({}, options);
    ASSERT_TRUE(pair.Connect());
    _vtcp_connection* handle = pair.client->Handle();
    // Asked with 0, the disconnect returns without waiting for its end. This thread must stay
    // free, since it is the one that later releases the held event.
    ASSERT_EQ(xw_tcp_disconnect(handle, 0, nullptr, 0), 1);
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, LONG_WAIT, [&] { return reached; }));
    }
    // The first disconnect holds in its event 21: the handle is still valid.
    EXPECT_EQ(xw_tcp_disconnect(handle, 0, nullptr, 0), 1);
    // Even the synchronous form returns at once when a disconnect is already running. If it
    // waited, it would wait for a release that this same thread gives a few lines below.
    EXPECT_EQ(xw_tcp_disconnect(handle, 1, nullptr, 0), 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    // Three calls were made and answered with 1, but the connection reports a single end.
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_DISCONNECTED), 1u);
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_DESTROYED), 1u);
}

TEST(XwLinkConnection, SynchronousDisconnectFromItsOwnReceiveThread)
{
    // Asked from inside event 5, the disconnect cannot join the thread it runs on; it runs beside it.
    std::atomic<_vtcp_connection*> handle{nullptr};
    ClientOptions options;
    options.onEvent = [&](int32_t event)
    {
        if (event == XW_TCP_EVENT_FRAME)
        {
            EXPECT_EQ(xw_tcp_disconnect(handle.load(), 1, nullptr, 0), 1);
        }
    };
    Pair pair({}, options);
    ASSERT_TRUE(pair.Connect());
    // Stored before the frame is sent, because the receive thread reads it inside the frame's
    // event. It is atomic since the two threads share it.
    handle = pair.client->Handle();
    ASSERT_TRUE(pair.session->SendFrame(ToBytes("close me")));
    // The call inside the event returned before the connection had ended, so the end has to be
    // waited for here.
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_DISCONNECTED), 1u);
}

TEST(XwLinkConnection, ConnectsOverIpv6WithoutBrackets)
{
    tsim::Options serverOptions;
    serverOptions.ipv6 = true;
    Pair pair(serverOptions);
    // On a machine without an IPv6 loopback the simulator cannot listen, which says nothing about
    // the transport; the test is skipped there instead of failing.
    if (!pair.server.Listening())
    {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_TRUE(pair.Connect()) << pair.client->LostError();
    char address[64] = {};
    int32_t port = 0;
    ASSERT_EQ(xw_tcp_get_local_address(pair.client->Handle(), address, sizeof address, &port, nullptr, 0), 1);
    EXPECT_STREQ(address, "::1");
    // The system picks the client's own port, so no more than its being set can be checked; the
    // remote port below is known exactly.
    EXPECT_GT(port, 0);
    ASSERT_EQ(xw_tcp_get_remote_address(pair.client->Handle(), address, sizeof address, &port, nullptr, 0),
              1);
    EXPECT_STREQ(address, "::1");
    EXPECT_EQ(port, pair.server.Port());
}

TEST(XwLinkConnection, ReadsItsServerFromTheConnectSection)
{
    tsim::Server server{tsim::Options{}};
    const std::string file = testsupport::IniText()
                                 .Section("connect")
                                 .Key("port", server.Port())
                                 .Key("trade-server-ip-address", "127.0.0.1;main")
                                 .Key("check-tmo", 9)
                                 .Key("ip-version", "ipv4")
                                 .Key("crypto-mode", 1)
                                 .WriteTo(Environment::Folder() + "/connect.ini");
    ClientOptions options;
    options.checkTmo = 9;
    Client client(options);
    // No server record is given here: the mode makes the library take port, address and the rest
    // from the named file.
    xw_connection_params params{};
    params.mode = XW_CONNECT_MODE_SETTINGS_FILE;
    std::snprintf(params.settings_file, sizeof params.settings_file, "%s", file.c_str());
    ASSERT_TRUE(client.Start(params, Client::Crypto(false, 0))) << client.StartError();
    auto session = server.WaitSession(LONG_WAIT);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->WaitReady(LONG_WAIT)) << session->Failure();
    EXPECT_EQ(session->Negotiation().checkInterval, 9);
    // Comes from crypto-mode=1 in the file; the first test, which connects without that setting,
    // finds false here.
    EXPECT_TRUE(session->Negotiation().blockRequested);
}

TEST(XwLinkConnection, ARequestedDisconnectEndsAWaitingNegotiation)
{
    tsim::Options serverOptions;
    // The simulator accepts the connection but never answers the provider step, which leaves the
    // client in the middle of its negotiation.
    serverOptions.script.provider = tsim::Reply::Silent;
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    options.checkTmo = 60;
    Client client(options);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(server.WaitSession(LONG_WAIT));
    // Waiting for this event places the disconnect inside the negotiation, not in the connecting
    // before it.
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_CONNECTED, LONG_WAIT));
    // The connect thread waits for the answer; the disconnect does not wait the minute with it.
    ASSERT_EQ(xw_tcp_disconnect(client.Handle(), 1, nullptr, 0), 1);
    EXPECT_TRUE(client.Closed());
    // The end counts as a requested one: DISCONNECTED and not LOST, although the negotiation never
    // finished.
    EXPECT_EQ(client.Count(XW_TCP_EVENT_DISCONNECTED), 1u);
    EXPECT_EQ(client.Count(XW_TCP_EVENT_LOST), 0u);
    EXPECT_EQ(client.Count(XW_TCP_EVENT_NEGOTIATED), 0u);
}

TEST(XwLinkConnection, TheTransportsThreadsCarryTheirNames)
{
    // The connect and disconnect threads are held in their events 1 and 21 while their names are read.
    // The system keeps 15 bytes of a name: "net_connect_thread" shows as "net_connect_thr".
    std::mutex mutex;
    std::condition_variable changed;
    int32_t held = 0;
    bool release = false;
    ClientOptions options;
    // Runs on the thread whose name is to be read and keeps it alive until letGo(). Events other
    // than these two pass straight through. It clears release on entry, or the second hold would
    // find the flag left from the first and end at once; for the same reason letGo() works only
    // after waitHeld() has returned.
    options.onEvent = [&](int32_t event)
    {
        if (event != XW_TCP_EVENT_CONNECTED && event != XW_TCP_EVENT_DISCONNECTED)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        held = event;
        release = false;
        changed.notify_all();
        changed.wait_for(lock, LONG_WAIT, [&] { return release; });
        held = 0;
    };
    const auto waitHeld = [&](int32_t event)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, LONG_WAIT, [&] { return held == event; });
    };
    const auto letGo = [&]
    {
        {
            // The flag changes under the mutex, so the held thread cannot miss it between testing
            // its condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
    };
    tsim::Server server({});
    options.port = server.Port();
    Client client(options);
    ASSERT_TRUE(client.Start()) << client.StartError();

    ASSERT_TRUE(waitHeld(XW_TCP_EVENT_CONNECTED));
    EXPECT_TRUE(testsupport::WaitForThreadNames({"net_connect_thr"}))
        << testing::PrintToString(testsupport::ThreadNames());
    letGo();

    // By the end of the negotiation the receive and send threads are both running, so their names
    // can be looked for together. Nothing has to hold them: they live as long as the connection.
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_NEGOTIATED, LONG_WAIT)) << client.LostError();
    EXPECT_TRUE(testsupport::WaitForThreadNames({"RecvFromNetThre", "SendToNetThread"}))
        << testing::PrintToString(testsupport::ThreadNames());

    // Must be the form that does not wait: the disconnect stands still in its event until this
    // thread calls letGo().
    ASSERT_EQ(xw_tcp_disconnect(client.Handle(), 0, nullptr, 0), 1);
    ASSERT_TRUE(waitHeld(XW_TCP_EVENT_DISCONNECTED));
    EXPECT_TRUE(testsupport::WaitForThreadNames({"net_disconnect_"}))
        << testing::PrintToString(testsupport::ThreadNames());
    letGo();
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
}

TEST(XwLinkConnection, FinishingTheLibraryEndsEveryConnectionWithoutEvents)
{
    tsim::Server server{tsim::Options{}};
    ClientOptions options;
    options.port = server.Port();
    Client first(options);
    Client second(options);
    ASSERT_TRUE(first.Connect());
    ASSERT_TRUE(second.Connect());
    // Both clients must have their NEGOTIATED event before the events are counted; one that came
    // later would look like an event caused by xw_tcp_fin.
    ASSERT_TRUE(first.WaitEvent(XW_TCP_EVENT_NEGOTIATED, LONG_WAIT));
    ASSERT_TRUE(second.WaitEvent(XW_TCP_EVENT_NEGOTIATED, LONG_WAIT));
    const size_t before = first.Events().size() + second.Events().size();
    _vtcp_connection* handle = first.Handle();
    xw_tcp_fin();
    // No DESTROYED event told the clients that their connections are gone, so they are told here.
    first.Forget();
    second.Forget();
    EXPECT_EQ(first.Events().size() + second.Events().size(), before);
    char error[128] = {};
    EXPECT_EQ(xw_tcp_send(handle, "x", 1, error, sizeof error), 0);
    EXPECT_STREQ(error, "Wrong tcp connection handle info was set.");
    // The library goes on: a new connection works.
    Client third(options);
    EXPECT_TRUE(third.Connect());
}

// Settings and parameters that no connection can start with, and the text each gives.
struct RefusalCase
{
    const char* name;
    // Spoils one thing in a set of parameters that is otherwise complete, so that the text can be
    // traced to that one fault. It may also write the settings file whose path it is given.
    std::function<void(xw_connection_params&, xw_server_params&, xw_crypto_params&, std::string& file)>
        prepare;
    // "%s" stands for the path of the test's own settings file and "{library}" for that of the
    // library's; both are known only when the test runs.
    std::string expected; // the error text, or its start when it ends in '*'
};

class XwLinkRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

// These faults are found by xw_tcp_connect itself: it answers null and fills in the text. A server
// that cannot be reached is different, since there the start succeeds and the loss comes as an
// event.
TEST_P(XwLinkRefusal, NamesTheFault)
{
    const RefusalCase& c = GetParam();
    xw_server_params record = Client(ClientOptions{}).Record();
    record.port = 1;
    xw_connection_params params{};
    params.mode = XW_CONNECT_MODE_RECORD;
    params.server = &record;
    xw_crypto_params crypto = Client::Crypto(false, 0);
    std::string file = Environment::Folder() + "/refusal.ini";
    c.prepare(params, record, crypto, file);
    char error[1024] = {};
    int32_t number = 0;
    _vtcp_connection* handle = xw_tcp_connect(
        "refused", &number, 9, 1, 1, &crypto, nullptr, 2, 1, &params,
        [](void*, int32_t, int32_t*, void*, void*, uint32_t) { return 0; }, nullptr, nullptr, nullptr,
        nullptr, nullptr, error, sizeof error);
    EXPECT_EQ(handle, nullptr);
    std::string expected = c.expected;
    // The 9 is the length of "{library}", braces included.
    if (const size_t at = expected.find("{library}"); at != std::string::npos)
        expected.replace(at, 9, Environment::SettingsFile());
    // back() needs a string that is not empty, hence the test before it.
    if (!expected.empty() && expected.back() == '*')
    {
        expected.pop_back();
        expected = expected.find("%s") != std::string::npos ? expected.replace(expected.find("%s"), 2, file)
                                                            : expected;
        EXPECT_EQ(std::string(error).rfind(expected, 0), 0u) << error;
    }
    else
    {
        if (expected.find("%s") != std::string::npos)
            expected.replace(expected.find("%s"), 2, file);
        EXPECT_EQ(std::string(error), expected);
    }
}

// Writes the content to the file and makes the parameters read their server from it, in place of
// the record that the test had set.
void ModeTwo(xw_connection_params& params, const std::string& file, const std::string& content)
{
    testsupport::WriteFile(file, content);
    params.mode = XW_CONNECT_MODE_SETTINGS_FILE;
    std::snprintf(params.settings_file, sizeof params.settings_file, "%s", file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, XwLinkRefusal,
    ::testing::Values(
        RefusalCase{"NoPort",
                    [](auto& p, auto&, auto&, auto& f)
                    { ModeTwo(p, f, "[connect]\ntrade-server-ip-address=a\n"); },
                    "INI-file \"%s\". Can't read trade server port"},
        RefusalCase{"PortZero",
                    [](auto& p, auto&, auto&, auto& f)
                    { ModeTwo(p, f, "[connect]\nport=0\ntrade-server-ip-address=a\n"); },
                    "INI-file \"%s\". Can't read trade server port"},
        RefusalCase{"PortOutOfRange",
                    [](auto& p, auto&, auto&, auto& f)
                    { ModeTwo(p, f, "[connect]\nport=70000\ntrade-server-ip-address=a\n"); },
                    "%s: [connect] port=70000 is outside 1..65535"},
        // Cut to 32 bits the port would be 1.
        RefusalCase{"PortBeyond32Bits",
                    [](auto& p, auto&, auto&, auto& f)
                    { ModeTwo(p, f, "[connect]\nport=4294967297\ntrade-server-ip-address=a\n"); },
                    "%s: [connect] port=4294967297 is outside 1..65535"},
        RefusalCase{"CheckTimeOutOutOfRange",
                    [](auto& p, auto&, auto&, auto& f)
                    { ModeTwo(p, f, "[connect]\nport=5\ntrade-server-ip-address=a\ncheck-tmo=70000\n"); },
                    "%s: [connect] check-tmo=70000 is outside 0..65535"},
        RefusalCase{"ProxyPortOutOfRange",
                    [](auto& p, auto&, auto&, auto& f) {
                        // Port and address are valid, so the proxy's port is the one thing left to
                        // refuse. Cut to 16 bits, 65537 would be 1 and pass. Unlike the server's
                        // port, 0 is within the range here.
                        ModeTwo(p, f,
                                "[connect]\nport=5\ntrade-server-ip-address=a\n[proxy]\nproxy-port=65537\n");
                    },
                    "%s: [proxy] proxy-port=65537 is outside 0..65535"},
        RefusalCase{"RecordPortOutOfRange", [](auto&, auto& r, auto&, auto&) { r.port = 70000; },
                    "The server port 70000 is outside 0..65535"},
        // Over the limit of every settings reader: told with its size, not as a file without a port.
        RefusalCase{
            "SettingsFileOverTheLimit",
            [](auto& p, auto&, auto&, auto& f)
            {
                // The file begins with settings that would do, so nothing but its size can be the
                // reason for the refusal.
                ModeTwo(p, f, "[connect]\nport=5\ntrade-server-ip-address=a\n");
                // 16 << 20 is 16777216, the largest size allowed; one byte more gives the 16777217
                // in the expected text. Growing the file this way fills it with zero bytes without
                // writing them out here.
                std::filesystem::resize_file(f, (std::uint64_t{16} << 20) + 1);
            },
            "Settings file '%s' holds 16777217 bytes, more than the 16777216 a settings file may hold: "
            "none of it is read"},
        RefusalCase{"NoAddress", [](auto& p, auto&, auto&, auto& f) { ModeTwo(p, f, "[connect]\nport=5\n"); },
                    "INI-file \"%s\". Can't read trade server IP address"},
        RefusalCase{"NoSettingsFile",
                    [](auto& p, auto&, auto&, auto&) { p.mode = XW_CONNECT_MODE_SETTINGS_FILE; },
                    Cp1251<"Не указан INI-файл с настройками">},
        RefusalCase{"SettingsFileNameTooLong",
                    [](auto& p, auto&, auto&, auto&)
                    {
                        p.mode = XW_CONNECT_MODE_SETTINGS_FILE;
                        // Fills the whole field and leaves no terminator, so the library must find
                        // the missing end within the field's size.
                        std::memset(p.settings_file, 'a', sizeof p.settings_file);
                    },
                    Cp1251<"Имя указанного INI-файла с настройками превышает допустимый размер">},
        RefusalCase{"UnknownMode", [](auto& p, auto&, auto&, auto&) { p.mode = 7; },
                    Cp1251<"Способ установления соединения 7 не поддерживается">},
        RefusalCase{"RecordOfAnotherVersion", [](auto&, auto& r, auto&, auto&) { r.version = 5; },
                    Cp1251<"Неверно указаны параметры соединения">},
        RefusalCase{"ProxyRecordOfAnotherVersion",
                    [](auto&, auto& r, auto&, auto&)
                    {
                        // Static because the record keeps just a pointer to it, which is read
                        // after this function has returned.
                        static xw_proxy_settings proxy{};
                        proxy.version = 28;
                        proxy.use = 1;
                        r.proxy = &proxy;
                    },
                    Cp1251<"Неверно указаны параметры соединения">},
        RefusalCase{"NoSupplier", [](auto& p, auto&, auto&, auto&) { p.mode = XW_CONNECT_MODE_SUPPLIER; },
                    Cp1251<"Не указан адрес функции обратного вызова для получения параметров соединения">},
        RefusalCase{"SupplierGivesNothing",
                    [](auto& p, auto&, auto&, auto&)
                    {
                        p.mode = XW_CONNECT_MODE_SUPPLIER;
                        // A supplier that is there but answers 0 and leaves the pointer unset; it
                        // gets a different text from the row above, where no supplier is given at
                        // all.
                        p.supplier = [](void*, xw_server_params**) -> int32_t { return 0; };
                    },
                    Cp1251<"Не указаны параметры соединения">},
        RefusalCase{"CryptoRecordOfAnotherVersion", [](auto&, auto&, auto& c, auto&) { c.version = 2; },
                    "Wrong parameters for connection initialization."},
        RefusalCase{
            "UnknownProviderChoice", [](auto&, auto&, auto& c, auto&) { c.provider_choice = 9; },
            std::string(
                "Wrong settings in INI-file \"{library}\": can't get cipher crypto provider name.\n") +
                Cp1251<"Режим инициализации криптопровайдера шифрования 9 не поддерживается">},
        RefusalCase{"ProviderNotInstalled",
                    [](auto&, auto&, auto& c, auto& f)
                    {
                        // The stream is a temporary, closed at the end of this statement, so the
                        // file is complete before the connection reads it.
                        std::ofstream(f) << "[CryptoProvidersSettings]\nCipherCryptoProvider=Nowhere\n";
                        c.provider_choice = 2;
                        std::snprintf(c.provider_settings_file, sizeof c.provider_settings_file, "%s",
                                      f.c_str());
                    },
                    "Can't initialize crypto provider \"Mordal32\" because it not installed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Everything but the callback is in order. The pointer for the connection's number is null as
// well, but the text names the callback.
TEST(XwLinkConnection, RefusesAConnectionWithoutCallback)
{
    xw_server_params record = Client(ClientOptions{}).Record();
    xw_connection_params params{};
    params.mode = XW_CONNECT_MODE_RECORD;
    params.server = &record;
    const xw_crypto_params crypto = Client::Crypto(false, 0);
    char error[256] = {};
    EXPECT_EQ(xw_tcp_connect("x", nullptr, 9, 1, 1, &crypto, nullptr, 2, 1, &params, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, error, sizeof error),
              nullptr);
    EXPECT_STREQ(error, "TCP tcp_connection callback function was not set");
}
} // namespace
// A connection whose server record names a SOCKS5 proxy reaches the simulator through a real proxy
// (microsocks) and negotiates over the tunnel.
TEST(XwLinkConnection, ReachesTheServerThroughASocksProxy)
{
    const std::string program = "/usr/bin/microsocks";
    // The proxy is a separate program that a machine may lack; without it the test is skipped, not
    // failed.
    if (access(program.c_str(), X_OK) != 0)
        GTEST_SKIP() << "microsocks is not installed (scripts/install-deps installs it)";
    const uint16_t proxyPort = proxy_test::FreePort();
    proxy_test::ProxyProcess proxy(program, {"-i", "127.0.0.1", "-p", std::to_string(proxyPort)}, proxyPort);
    // The client connects through the proxy at once, so the proxy must be accepting before the
    // pair is made.
    ASSERT_TRUE(proxy.Ready());

    // Declared before the pair because the options hold a pointer to it, and so it outlives the
    // client.
    xw_proxy_settings record{};
    // The version the library accepts; the refusal cases above show 28 being turned down.
    record.version = 29;
    record.use = 1;
    // The address is stored in network byte order, while the port on the next line goes in as a
    // plain number.
    record.address = htonl(INADDR_LOOPBACK);
    record.port = proxyPort;
    record.kind = XW_PROXY_SOCKS5;
    record.address_family = 2;
    ClientOptions options;
    options.proxy = &record;
    Pair pair({}, options);
    ASSERT_TRUE(pair.Connect()) << pair.client->StartError() << pair.client->LostError();
    // The negotiation needs answers from the simulator, so this event shows that the tunnel
    // carries bytes both ways, beyond the proxy merely accepting the connection.
    EXPECT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_NEGOTIATED, LONG_WAIT));
}

} // namespace xwlink_test
