// Protocol connections end to end against the simulator's protocol peer, over a stand-in transport.

#include "XwProtoApplication.h"
#include "fake/FakeTransport.h"
#include "tsim/ProtocolPeer.h"
#include "xw_proto/XwProto.h"

#include "shlib/Cp1251Literal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// A small layout table: the protocol's own messages and two application messages.
int64_t g_noBody[] = {0, 0};
// A layout is a leading 0, the codes of the body's fields in order, and a closing 0; g_noBody has
// no codes between the two.
int64_t g_negot[] = {0,
                     xw_proto::CODE_INT16,
                     xw_proto::CODE_INT16,
                     xw_proto::CODE_INT32,
                     xw_proto::CODE_INT32,
                     xw_proto::CODE_INT32,
                     0};
int64_t g_perms[] = {0, xw_proto::CODE_INT32, 0};
// Mirrors Order: the number, an array of 12 chars that travels as its text and NUL, and the
// double, carried as eight bytes under the 64-bit integer code. A change to the struct has to be
// made here too.
int64_t g_order[] = {
    0, xw_proto::CODE_INT32, xw_proto::FixedArrayCode(12), xw_proto::CODE_CHAR, xw_proto::CODE_INT64, 0};
// The row with the null layout ends the table. The tests use 0x0999 and 0x1234 as ids that cannot
// be packed or decoded, so those must stay out of it.
X_MTABLE_TYPE g_table[] = {{0x0100, g_order, 1}, {0x0101, g_perms, 2}, {0xF002, g_noBody, 0},
                           {0xF003, g_negot, 0}, {0xF006, g_perms, 0}, {0, nullptr, 0}};

struct Order
{
    uint32_t number;
    char account[12];
    double price;
};
// 4 + 12 + 8 leaves no padding. The tests copy received bodies straight into an Order and expect
// 24 bytes, so another size would break them.
static_assert(sizeof(Order) == 24);

int g_handled = 0;
int Handler(uint16_t, void*)
{
    ++g_handled;
    return 0;
}
// 0x0101 has a layout but no handler on purpose of the kept-frames test, which expects dispatching
// it to fail as unknown message 257.
X_WTABLE_TYPE g_handlers[] = {{0x0100, Handler}, {0, nullptr}};

using xw_test::Application;
using xw_test::TIMEOUT;

// Joins a client connection to a ProtocolPeer through the fake transport. What the client sends
// reaches the peer through the server hook, and what the peer sends goes through Inject on link.
// Both lambdas capture this, so the connection has to be over before the members are destroyed,
// which TearDown sees to.
class XwProtoConnection : public ::testing::Test
{
protected:
    // Done once for the suite because a second xw_init is refused. Start gives xw_connect_ex no
    // table of its own, so its connections work with the tables set here.
    static void SetUpTestSuite()
    {
        char text[256] = {};
        ASSERT_EQ(xw_init("", g_table, g_handlers, 9, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, text,
                          sizeof text),
                  1)
            << text;
    }

    // Options, peer and hook have to be in place before xw_connect_ex, since the connection may
    // begin to talk before that call returns. SetHandle gets the result even when it is null, so
    // no callback stays blocked, and the assertion then shows the library's text. A test that
    // calls this more than once has to end the former connection first, because peer is replaced.
    void Start(tsim::ProtocolPeer::Options peerOptions = {}, fake_transport::Options options = {})
    {
        fake_transport::SetOptions(options);
        peer = std::make_unique<tsim::ProtocolPeer>(
            g_table, [this](std::vector<uint8_t> frame) { fake_transport::Inject(link, std::move(frame)); },
            peerOptions);
        fake_transport::SetServerHook(
            [this](_vtcp_connection* l, const uint8_t* bytes, size_t length, bool raw)
            {
                // Stored before the peer sees the bytes, because an answer from the peer goes out
                // through link.
                link = l;
                if (raw)
                    peer->OnCheckInterval(bytes, length);
                else
                    peer->OnFrame(bytes, length);
            });
        server.version = 3;
        // Reaches the peer as the raw check interval, which the negotiation test expects to read
        // back as 60.
        server.check_tmo = 60;
        server.port = 1;
        params.mode = XW_CONNECT_MODE_RECORD;
        // The field is typed as the transport's record, but the library reads the caller's
        // versioned record behind it and builds the transport's from that, hence the cast.
        params.server = reinterpret_cast<xw_server_params*>(&server);
        crypto.version = 1;
        char text[256] = {};
        app.SetHandle(xw_connect_ex(nullptr, nullptr, "orders", &number, &crypto, 9, 1, 1, nullptr, &params,
                                    Application::Callback, &app, nullptr, nullptr, nullptr, nullptr, text,
                                    sizeof text));
        ASSERT_NE(app.handle, nullptr) << text;
    }

    // A held start is released first, so that the connection can run to its end. JoinAll comes
    // before the hook is removed, because until then the hook may still be called and use peer.
    void TearDown() override
    {
        fake_transport::ReleaseAll();
        const auto events = app.Events();
        if (app.handle != nullptr && std::find(events.begin(), events.end(), XW_CLOSED) == events.end())
        {
            // Still up: close it and wait for the end.
            xw_disconnect(app.handle, 1, nullptr, 0);
            app.WaitFor(XW_CLOSED);
        }
        fake_transport::JoinAll();
        fake_transport::SetServerHook(nullptr);
        fake_transport::SetOptions({});
    }

    bool Established() { return app.WaitFor(XW_CONNECTION_ESTABLISHED); }

    Application app;
    std::unique_ptr<tsim::ProtocolPeer> peer;
    // Set by the hook at the client's first bytes. Tests use it after waiting for the negotiation
    // or the permissions, neither of which can happen before the client has sent something.
    _vtcp_connection* volatile link = nullptr;
    xw_caller_server_params server{};
    xw_connection_params params{};
    xw_crypto_params crypto{};
    int32_t number = 0;
};

TEST_F(XwProtoConnection, NegotiatesThenDeliversEventsInOrder)
{
    Start();
    ASSERT_TRUE(Established());
    const auto state = peer->Snapshot();
    EXPECT_TRUE(state.checkIntervalRead);
    EXPECT_EQ(state.checkInterval, 60);
    EXPECT_TRUE(state.digestMatched);
    EXPECT_EQ(state.level, 2);
    EXPECT_EQ(app.permissions, 7u);
    EXPECT_GT(number, 333);

    Order order{42, "ACC-1", 101.25};
    ASSERT_EQ(peer->SendMessage(0x0100, &order, sizeof order), true);
    {
        std::unique_lock lock(app.mutex);
        ASSERT_TRUE(app.changed.wait_for(lock, TIMEOUT, [&] { return !app.messages.empty(); }));
    }
    // Callback records the event and its message under one lock, so the list is complete once the
    // message is seen. The comparison is exact: an extra or misplaced event fails it.
    EXPECT_EQ(app.Events(), (std::vector<int32_t>{XW_CONNECTED, XW_HANDSHAKE_DONE, XW_CONNECTION_ESTABLISHED,
                                                  XW_WAS_RECEIVED}));
    ASSERT_EQ(app.messages[0].first, 0x0100u);
    // The record has its full size although the body on the wire is shorter: "ACC-1" travels as 6
    // bytes with its NUL, so 4 + 6 + 8 = 18 bytes become 24.
    ASSERT_EQ(app.messages[0].second.size(), 24u); // rounded up to 8
    Order got{};
    std::memcpy(&got, app.messages[0].second.data(), sizeof got);
    EXPECT_EQ(got.number, 42u);
    EXPECT_STREQ(got.account, "ACC-1");
    EXPECT_EQ(got.price, 101.25);

    // The client's frames reach the peer decoded by the same table; statistics count them, not the
    // negotiation or the heartbeat answers.
    Order sent{7, "B2", -3.5};
    char text[256] = {};
    ASSERT_EQ(xw_sendmsg(app.handle, 0x0100, &sent, text, sizeof text), 1) << text;
    ASSERT_EQ(xw_sendmsg_no_flush(app.handle, 0x0100, &sent, text, sizeof text), 1) << text;
    peer->SendHeartbeatRequest();
    // Waiting for the heartbeat answer as well means the statistics are read after it was sent, so
    // a count of 2 shows that it was left out.
    ASSERT_TRUE(peer->WaitUntil(
        [](const auto& s) { return s.records.size() == 2 && s.heartbeatAnswers == 1; }, TIMEOUT));
    Order echoed{};
    std::memcpy(&echoed, peer->Snapshot().records[0].record.data(), sizeof echoed);
    EXPECT_EQ(echoed.number, 7u);
    EXPECT_STREQ(echoed.account, "B2");
    ASSERT_TRUE(app.WaitFor(XW_HEARTBEAT_REQUEST));
    const xw_statistics32* s32 = xw_getstataddr(app.handle, nullptr, 0);
    const xw_statistics64* s64 = xw_getstataddr64(app.handle, nullptr, 0);
    ASSERT_NE(s32, nullptr);
    // Sent frame: id 2 + body (4 + "B2" and its NUL + 8) + guard 2, counted whole; a received frame is
    // counted less its guard: 2 + 4 + 6 + 8.
    EXPECT_EQ(s32->messages_sent, 2u);
    EXPECT_EQ(s32->message_bytes_sent, 2u * 19);
    EXPECT_EQ(s32->messages_received, 1u);
    EXPECT_EQ(s32->message_bytes_received, 20u);
    EXPECT_EQ(s64->messages_sent, 2u);

    // The text conversion parameter maps 0 and 1; other values and other ids are refused.
    int64_t value = -1;
    // The refused 2 must leave the setting alone, so the next read still gives 1.
    EXPECT_EQ(xw_set_connection_param(app.handle, 7, 2, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(xw_get_connection_param(app.handle, 7, &value, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(xw_set_connection_param(app.handle, 7, 0, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(xw_get_connection_param(app.handle, 7, &value, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(value, 0);
    // Set to -1 so that the 0 found afterwards proves the refused read writes the value too.
    value = -1;
    EXPECT_EQ(xw_get_connection_param(app.handle, 8, &value, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(value, 0);

    // A disconnect on request ends with 21 and 4; a call inside event 4 is refused by the handle check.
    EXPECT_EQ(xw_disconnect(app.handle, 1, nullptr, 0), 1);
    ASSERT_TRUE(app.WaitFor(XW_CLOSED));
    const auto events = app.Events();
    EXPECT_EQ(std::vector<int32_t>(events.end() - 2, events.end()),
              (std::vector<int32_t>{XW_DISCONNECTED_ON_REQUEST, XW_CLOSED}));
    // Callback took this text while event 4 was running. The leading digit differs by the failed
    // check: 5 here, 4 for a null handle and 6 for foreign memory in the library tests below.
    EXPECT_EQ(app.sendAtClose, "5Wrong connection handle info was set.");
}

// Frames a hostile or refusing server sends end the connection with the application error and the
// library's text for that fault; the application hears of it through events 3 and 4.
struct BadFrame
{
    const char* name;
    // When false, the peer is told not to send its permissions, so the bad frame arrives where the
    // client still waits for them.
    bool permissionsFirst;
    std::vector<uint8_t> frame;
    const char* text;
};

// Runs one connection per case through the same fixture, so each round has to clear the recorder
// and finish its transport threads before the next begins.
TEST_F(XwProtoConnection, HostileFramesEndTheConnection)
{
    // The texts give ids in decimal: 0x1234 is 4660, 0x0100 is 256 and 0x0101 is 257. The short
    // body has the four bytes of the number and "AB", but no NUL and no price, so the layout of
    // 0x0100 cannot be filled. The frame 0x0101 is in the table and fails just because it comes
    // before the permissions.
    const std::vector<BadFrame> cases = {
        {"no guard", true, {0x01, 0x01, 0, 0, 0, 1}, "Security check asserted"},
        {"guard only", true, {0x5A, 0xA5}, "Security check asserted"},
        {"unknown id", true, tsim::ProtocolPeer::Frame(0x1234, nullptr, 0, true),
         "Can't decode network message with id 4660"},
        {"short body", true, tsim::ProtocolPeer::Frame(0x0100, "\0\0\0\1AB", 6, true),
         "Can't decode network message with id 256"},
        {"first frame not the permissions", false, tsim::ProtocolPeer::Frame(0x0101, "\0\0\0\1", 4, true),
         "Wait for SN_PERMS message, but receive network message with id 257"},
        {"user refused", false, tsim::ProtocolPeer::Frame(0x4166, nullptr, 0, true),
         "Connection not established because the user description contain option <Access server>."},
    };
    for (const BadFrame& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this the XW_CLOSED of the previous case would satisfy the wait below at once.
        app.Reset();
        link = nullptr;
        tsim::ProtocolPeer::Options options;
        options.sendPermissions = c.permissionsFirst;
        Start(options);
        // The frame must not arrive during the negotiation. Where permissions are sent, the test
        // waits for them as well, so that the frame is judged as ordinary traffic.
        ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return s.negotiated; }, TIMEOUT));
        if (c.permissionsFirst)
        {
            ASSERT_TRUE(Established());
        }
        peer->SendRaw(c.frame);
        ASSERT_TRUE(app.WaitFor(XW_CLOSED));
        const auto events = app.Events();
        // Event 3 and not 21 comes before the close, which tells a fault from a disconnect on
        // request.
        EXPECT_EQ(std::vector<int32_t>(events.end() - 2, events.end()),
                  (std::vector<int32_t>{XW_DISCONNECTED, XW_CLOSED}));
        EXPECT_EQ(app.errorAtLoss, std::string("Application error: ") + c.text);
        // The next round's Start replaces peer, so the threads that may still call into it have to
        // end first.
        fake_transport::JoinAll();
    }
}

TEST_F(XwProtoConnection, CompressedRecordsAreDecodedWhenNegotiated)
{
    fake_transport::Options options;
    options.compression = true;
    Start({}, options);
    ASSERT_TRUE(Established());
    // The values include negative numbers, an int beyond 16 bits and a word with its top bit set,
    // so a lost sign or a cut width would show.
    xw_shared::CompressedRecord record{};
    record.w0 = 1;
    record.w1 = 2;
    record.w2 = 3;
    record.raw0 = 0xDEADBEEF;
    record.raw1 = 5;
    record.intCount = 2;
    record.ints[0] = -7;
    record.ints[1] = 100000;
    record.doubleCount = 1;
    record.doubles[0] = -2.75;
    peer->SendCompressed(record);
    // A compressed body that does not decode arrives as a message without record.
    peer->SendRaw(tsim::ProtocolPeer::Frame(0x8061, "\1\2", 2, true));
    // Held until the body ends, so messages cannot change under the checks. It is released before
    // TearDown, which needs the same mutex.
    std::unique_lock lock(app.mutex);
    ASSERT_TRUE(app.changed.wait_for(lock, TIMEOUT, [&] { return app.messages.size() == 2; }));
    // The whole fixed-size record is delivered, not just the two ints and one double that its
    // counts name.
    ASSERT_EQ(app.messages[0].second.size(), 804u);
    xw_shared::CompressedRecord got{};
    std::memcpy(&got, app.messages[0].second.data(), sizeof got);
    EXPECT_EQ(got.raw0, 0xDEADBEEFu);
    EXPECT_EQ(got.ints[0], -7);
    EXPECT_EQ(got.ints[1], 100000);
    EXPECT_EQ(got.doubles[0], -2.75);
    EXPECT_EQ(app.messages[1].first, 0x8061u);
    EXPECT_TRUE(app.messages[1].second.empty());
}

TEST_F(XwProtoConnection, KeptFramesAreDispatchedByRecvmsg)
{
    // Both codes are set before Start, while no callback can be reading them. KEEP makes the
    // library store an arriving frame and report XW_STORED; DISPATCH, answered when xw_recvmsg
    // offers the stored frame, passes it on to g_handlers.
    app.frameCode = XW_CODE_KEEP;
    app.queuedCode = XW_CODE_DISPATCH;
    Start();
    ASSERT_TRUE(Established());
    Order order{1, "X", 1.0};
    uint32_t other = 5;
    peer->SendMessage(0x0100, &order, sizeof order);
    peer->SendMessage(0x0101, &other, sizeof other);
    {
        std::unique_lock lock(app.mutex);
        // Both frames must be stored first, because xw_recvmsg answers 1 on an empty queue too and
        // would not show that it came too early.
        ASSERT_TRUE(app.changed.wait_for(
            lock, TIMEOUT, [&] { return std::count(app.events.begin(), app.events.end(), XW_STORED) == 2; }));
    }
    char text[256] = {};
    g_handled = 0;
    // Each call takes one stored message: first 0x0100, which runs Handler, then 0x0101, which has
    // no handler and fails. The failed message is gone as well, since the third call finds
    // nothing.
    EXPECT_EQ(xw_recvmsg(app.handle, text, sizeof text), 1) << text;
    EXPECT_EQ(g_handled, 1);
    EXPECT_EQ(xw_recvmsg(app.handle, text, sizeof text), 0);
    EXPECT_STREQ(text,
                 "Application error: Unknown message 257. May be program version expired. Contact technical "
                 "support.");
    EXPECT_EQ(xw_recvmsg(app.handle, text, sizeof text), 1); // nothing queued
}

// The held start keeps the connection from reaching event 1 until ReleaseAll, which gives the test
// a stretch in which the handle exists but is not connected.
TEST_F(XwProtoConnection, SendBeforeConnectedIsDroppedAndServerErrorLeavesTransportText)
{
    fake_transport::Options options;
    options.holdStart = true;
    Start({}, options);
    Order order{1, "X", 1.0};
    EXPECT_EQ(xw_sendmsg(app.handle, 0x0100, &order, nullptr, 0), 1);
    char text[256] = {};
    // The same id is refused with an encoding error on an established connection, as the case "one
    // does not pack" below shows.
    EXPECT_EQ(xw_sendmsg(app.handle, 0x0999, &order, text, sizeof text), 1); // not connected: not even packed
    EXPECT_TRUE(app.Events().empty());
    fake_transport::ReleaseAll();
    ASSERT_TRUE(Established());
    EXPECT_TRUE(peer->Snapshot().records.empty()); // the early messages were dropped, not queued

    // Event 9: the connection's own last error becomes an empty -5 while the transport keeps the text.
    const char serverText[] = "Server is going down";
    // sizeof counts the closing NUL, so the transport gets a terminated text.
    fake_transport::InjectEvent(link, XW_SERVER_ERROR, XW_TCP_CODE_KEEP,
                                std::vector<char>(serverText, serverText + sizeof serverText));
    ASSERT_TRUE(app.WaitFor(XW_SERVER_ERROR));
    // The event is delivered before the error is stored: wait on a later event on the same worker.
    peer->SendHeartbeatRequest();
    ASSERT_TRUE(app.WaitFor(XW_HEARTBEAT_REQUEST));
    // Filled beforehand so that the empty string below proves the call wrote to the buffer.
    std::strcpy(text, "x");
    EXPECT_EQ(xw_get_last_error(app.handle, text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    uint32_t code = 0;
    xw_tcp_get_last_error(link, &code, text, sizeof text);
    EXPECT_STREQ(text, serverText);
}

// Messages sent in one call of xw_sendmsgs_no_flush answer, reach the transport and count as the same
// messages sent one by one with xw_sendmsg_no_flush (stopping at the first refused, as a caller does):
// application messages with and without a body, a protocol message among them, one that does not pack,
// and the transport refusing a frame with and without its text. Sent one by one under a hold of the sends,
// the same frames reach the transport and the same refusal is answered, by a later send or the release.
TEST_F(XwProtoConnection, MessagesSentTogetherAnswerAsOneByOne)
{
    Start();
    ASSERT_TRUE(Established());
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> frames;
    // Takes the client's frames away from the peer and keeps them whole, so that the ways of
    // sending can be compared byte for byte. From here on the peer sees nothing of what is sent.
    fake_transport::SetServerHook(
        [&](_vtcp_connection*, const uint8_t* bytes, size_t length, bool raw)
        {
            if (!raw)
            {
                std::lock_guard lock(mutex);
                frames.emplace_back(bytes, bytes + length);
            }
        });
    const Order first{1, "A", 1.5};
    const Order second{2, "LONGER-NAME", -2.25};
    // 0xF006 has a layout of one 32-bit field, so an Order serves as its record and just its
    // number is packed. The heartbeat answer has no body and needs no record.
    const xw_message good[] = {{0x0100, &first},
                               {0x0100, &second},
                               {0xF006, &first},
                               {XW_MSG_HEARTBEAT_ANSWER, nullptr},
                               {0x0100, &first}};
    // The bad id stands in the middle, so the results show both that the message before it is sent
    // and that the one after it is not.
    const xw_message unpacked[] = {{0x0100, &first}, {0x0999, &first}, {0x0100, &second}};
    struct Case
    {
        const char* name;
        const xw_message* messages;
        uint32_t count;
        // Place, counted from 1 within a run, at which the transport begins to refuse; 0 means it
        // refuses nothing.
        int refuseFrom;
        const char* refuseText;
    };
    const Case cases[] = {
        {"all taken", good, 5, 0, ""},
        {"one does not pack", unpacked, 3, 0, ""},
        {"the transport refuses the second", good, 5, 2, "queue is full"},
        {"the transport refuses the fourth without text", good, 5, 4, ""},
        {"none", good, 0, 0, ""},
    };
    // What a caller or the transport can observe of one run, so that two ways can be compared
    // field by field.
    struct Result
    {
        int32_t answered = 0;
        std::string text;
        std::vector<std::vector<uint8_t>> frames;
        uint32_t messages = 0;
        uint32_t bytes = 0;
    };
    enum class Way
    {
        ALONE,    // xw_sendmsg_no_flush one by one
        TOGETHER, // xw_sendmsgs_no_flush
        HELD,     // one by one under xw_hold_sends, then xw_release_sends
    };
    // Sends one case in the given way and gathers its result. The runs share one connection, so
    // the options are set anew, the recorded frames are cleared, and the statistics are taken as
    // the difference between before and after.
    const auto run = [&](const Case& c, Way way)
    {
        fake_transport::Options options;
        options.refuseFrom = c.refuseFrom;
        options.refuseText = c.refuseText;
        fake_transport::SetOptions(options);
        {
            std::lock_guard lock(mutex);
            frames.clear();
        }
        const xw_statistics32 before = *xw_getstataddr(app.handle, nullptr, 0);
        Result r;
        // A known filling makes the comparison also cover whether a call writes to the buffer when
        // it has nothing to report.
        char text[256] = "untouched";
        if (way == Way::TOGETHER)
        {
            r.answered = xw_sendmsgs_no_flush(app.handle, c.messages, c.count, text, sizeof text);
        }
        else
        {
            const bool held = way == Way::HELD;
            if (held)
            {
                EXPECT_EQ(xw_hold_sends(app.handle, nullptr, 0), 1);
            }
            bool refused = false;
            // answered is both the index of the next message and the count of those taken. With
            // one that does not pack, 0x0100 raises it to 1, 0x0999 sets refused and ends the
            // loop, and the third message is never tried.
            while (r.answered < static_cast<int32_t>(c.count) &&
                   !(refused = xw_sendmsg_no_flush(app.handle, c.messages[r.answered].id,
                                                   c.messages[r.answered].record, text, sizeof text) != 1))
                ++r.answered;
            // A refusal of held frames is answered by the send that hands them over, or by the release.
            char released[256] = "untouched";
            // The release stands before the test of refused so that it runs for every hold, even
            // after a refused send; otherwise the next run would begin with the sends still held.
            // Its text is used just when no send has already reported the refusal.
            if (held && xw_release_sends(app.handle, released, sizeof released) != 1 && !refused)
                std::memcpy(text, released, sizeof text);
        }
        r.text = text;
        {
            std::lock_guard lock(mutex);
            r.frames = frames;
        }
        const xw_statistics32 after = *xw_getstataddr(app.handle, nullptr, 0);
        r.messages = after.messages_sent - before.messages_sent;
        r.bytes = after.message_bytes_sent - before.message_bytes_sent;
        return r;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Result alone = run(c, Way::ALONE);
        const Result together = run(c, Way::TOGETHER);
        EXPECT_EQ(together.answered, alone.answered);
        EXPECT_EQ(together.text, alone.text);
        EXPECT_EQ(together.frames, alone.frames);
        EXPECT_EQ(together.messages, alone.messages);
        EXPECT_EQ(together.bytes, alone.bytes);
        // Held, the same frames reach the transport and count, and the same refusal is answered.
        const Result held = run(c, Way::HELD);
        // answered is left out of this comparison: under a hold a refusal may come with a later
        // send or with the release, so the loop can count messages the transport then refuses.
        EXPECT_EQ(held.text, alone.text);
        EXPECT_EQ(held.frames, alone.frames);
        EXPECT_EQ(held.messages, alone.messages);
        EXPECT_EQ(held.bytes, alone.bytes);
    }
    // The cases do what they are named for.
    fake_transport::SetOptions({});
    // The comparisons above would also pass if every way did nothing, so the results themselves
    // are pinned here.
    EXPECT_EQ(run(cases[0], Way::TOGETHER).frames.size(), 5u);
    EXPECT_EQ(run(cases[0], Way::TOGETHER).messages, 4u); // the heartbeat answer is not counted
    const Result unpackedResult = run(cases[1], Way::TOGETHER);
    EXPECT_EQ(unpackedResult.answered, 1);
    // 2457 is 0x0999 in decimal.
    EXPECT_NE(unpackedResult.text.find("Can't encode network message with id 2457"), std::string::npos)
        << unpackedResult.text;
    const Result refused = run(cases[2], Way::TOGETHER);
    EXPECT_EQ(refused.answered, 1);
    EXPECT_NE(refused.text.find("queue is full"), std::string::npos) << refused.text;
    EXPECT_EQ(run(cases[3], Way::TOGETHER).answered, 5); // a refusal without text counts as sent
    fake_transport::SetOptions({});

    char text[256] = {};
    EXPECT_EQ(xw_sendmsgs_no_flush(nullptr, good, 2, text, sizeof text), 0);
    EXPECT_STREQ(text, "4Wrong connection handle info was set.");
}

TEST(XwProtoLibrary, HandleChecksAndSecondInitialisation)
{
    char text[256] = {};
    EXPECT_EQ(xw_sendmsg(nullptr, 1, nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "4Wrong connection handle info was set.");
    // Real, aligned storage that is not a connection, so a check that looks behind the pointer has
    // memory to read and still has to refuse it.
    alignas(16) char foreign[512] = {1};
    EXPECT_EQ(xw_sendmsg(reinterpret_cast<xw_connection*>(foreign), 1, nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "6Wrong connection handle info was set.");
    EXPECT_EQ(xw_getstataddr(nullptr, nullptr, 0), nullptr);

    // The answer is ignored because the fixture may have initialised the library earlier in the
    // process, or not, if this test runs alone. Either way the next call is a repeated one.
    xw_init("", g_table, nullptr, 9, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof text);
    EXPECT_EQ(xw_init("", g_table, nullptr, 9, 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, text,
                      sizeof text),
              0);
    EXPECT_STREQ(text, "Net library already was initialized");
    EXPECT_EQ(xw_is_initialized(), 1);
    EXPECT_EQ(xw_get_version(), 1);
}

TEST(XwProtoLibrary, ConnectionParametersAreCheckedAndConverted)
{
    fake_transport::SetOptions({});
    char text[256] = {};
    xw_crypto_params crypto{};
    crypto.version = 1;
    xw_caller_server_params server{};
    server.check_tmo = 30;
    server.port = 9;
    xw_connection_params params{};
    params.mode = XW_CONNECT_MODE_RECORD;
    params.server = reinterpret_cast<xw_server_params*>(&server);
    // Reads params and server by reference, so each change made below counts for the next call.
    // Clearing text keeps the message of one failure from passing for that of another.
    auto connect = [&](const xw_crypto_params* c)
    {
        text[0] = '\0';
        return xw_connect_ex(nullptr, g_table, "p", nullptr, c, 9, 1, 1, nullptr, &params, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, text, sizeof text);
    };
    EXPECT_EQ(connect(nullptr), nullptr);
    // The library gives this text in code page 1251, so the literal is converted before the
    // comparison.
    EXPECT_STREQ(text, shlib::Cp1251<"Неверно указаны параметры инициализации соединения">);
    params.mode = 3;
    EXPECT_EQ(connect(&crypto), nullptr);
    EXPECT_STREQ(text, "Application error: Not support connection establishing mode 3");
    // Put back so that the unknown record version is the one fault left in the next call.
    params.mode = XW_CONNECT_MODE_RECORD;
    server.version = 4;
    EXPECT_EQ(connect(&crypto), nullptr);
    EXPECT_STREQ(text, "Application error: Wrong connection parameters was set");

    struct Case
    {
        int32_t version;
        int32_t packetsSize;
        int32_t recvQueue;
        const char* host;
    };
    // These fields are filled once and stay the same for all versions, so a difference in the
    // result comes from the version alone.
    server.packets_size = 4096;
    server.recv_queue_size = 10;
    std::strcpy(server.host_name, "server.local");
    std::strcpy(server.interface_ip, "127.0.0.1");
    // The version decides how much of the record is used. Version 1 takes neither size and gets
    // 8192 and 250, version 2 takes packets_size, 3 adds recv_queue_size, and 5 adds host_name;
    // below 5 the host stays empty although the caller filled it.
    for (const Case& c : {Case{1, 8192, 250, ""}, Case{2, 4096, 250, ""}, Case{3, 4096, 10, ""},
                          Case{5, 4096, 10, "server.local"}})
    {
        SCOPED_TRACE(c.version);
        server.version = c.version;
        xw_connection* handle = connect(&crypto);
        ASSERT_NE(handle, nullptr) << text;
        const xw_server_params got = fake_transport::LastServerRecord();
        // Whatever version the caller used, the transport gets a record of this one version.
        EXPECT_EQ(got.version, 29);
        EXPECT_EQ(got.check_tmo, 30);
        EXPECT_EQ(got.port, 9);
        EXPECT_EQ(got.packets_size, c.packetsSize);
        EXPECT_EQ(got.recv_queue_size, c.recvQueue);
        EXPECT_STREQ(got.host_name, c.host);
        EXPECT_EQ(params.server, reinterpret_cast<xw_server_params*>(&server)); // the caller's record stays
        // This connection has no callback that could report XW_CLOSED, so JoinAll is what waits
        // for its end before the next version is tried.
        xw_disconnect(handle, 1, nullptr, 0);
        fake_transport::JoinAll();
    }
}
} // namespace
