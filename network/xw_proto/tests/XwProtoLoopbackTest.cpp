// Protocol connections end to end: libxw_proto.so over the real transport (libxw_link.so, the dispatcher
// and the pass-through provider) to the simulator on loopback, which plays the server's half of the
// protocol with the client library's real layout table.

#include "XwCatalogRecords.h"
#include "XwProtoApplication.h"
#include "testsupport/Simulator.h"
#include "tsim/Tsim.h"
#include "xw_proto/ProtocolConstants.h"
#include "xw_proto/XwProto.h"
#include "zel/Catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using xw_test::Application;
using xw_test::TIMEOUT;

// The library started once per test program over the client library's table, with the pass-through
// provider as the dispatcher's default.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_library = std::make_unique<testsupport::StartedLibrary>(
            "xwproto", std::vector<testsupport::Provider>{testsupport::PassThrough(INERTO_MODULE)},
            testsupport::StartProtocol(_x_mtable, _x_wtable));
        ASSERT_TRUE(m_library->Started()) << m_library->Error();
    }
    void TearDown() override { m_library.reset(); }

private:
    std::unique_ptr<testsupport::StartedLibrary> m_library;
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

std::atomic<int> g_connections{0};

// The library's threads keep counting while the test reads the statistics blocks in place.
template <typename T> T Read(T& counter)
{
    return std::atomic_ref<T>(counter).load();
}

// Every message of the catalogue that an application sends or receives (the protocol's own ids are
// the library's).
std::vector<xw_test::CatalogMessage> ApplicationMessages()
{
    std::vector<xw_test::CatalogMessage> all;
    for (const xw_test::CatalogMessage& m : xw_test::CatalogMessages())
        if (m.id < 0xF000)
            all.push_back(m);
    return all;
}

class XwProtoLoopback : public ::testing::Test, protected testsupport::SimulatorLink<xw_caller_server_params>
{
protected:
    // Starts a simulator with the options (its protocol level over the client library's table) and a
    // connection to it; the session is the simulator's side of that connection.
    void Connect(tsim::Options options = {}, uint16_t checkTmo = 30, int32_t autoHeartbeat = 0)
    {
        options.protocolTable = _x_mtable;
        ASSERT_TRUE(Listen(std::move(options), 5, checkTmo, autoHeartbeat));
        char text[1024] = {};
        const bool first = g_connections.fetch_add(1) == 0;
        app.SetHandle(xw_connect_ex(nullptr, nullptr, "loopback", &number, &records.crypto, 9, 1, 1, nullptr,
                                    &records.params, Application::Callback, &app, nullptr, nullptr, nullptr,
                                    nullptr, text, sizeof text));
        ASSERT_NE(app.handle, nullptr) << text;
        if (first)
        {
            EXPECT_EQ(number, 334); // the counter starts at 333 and is incremented before use
        }
        ASSERT_TRUE(Accept(TIMEOUT));
        ASSERT_NE(peer, nullptr);
    }

    // Connects anew, the cipher in block mode or frame by frame; true once the connection is established.
    bool ConnectInMode(bool block)
    {
        app.Reset();
        app.blockMode = block;
        Connect();
        return app.WaitFor(XW_CONNECTION_ESTABLISHED);
    }

    void Close()
    {
        if (app.handle != nullptr && !app.Closed())
        {
            xw_disconnect(app.handle, 1, nullptr, 0);
            app.WaitFor(XW_CLOSED);
        }
        Stop();
    }

    void TearDown() override { Close(); }

    Application app;
    int32_t number = 0;
};

// Every message of the catalogue goes both ways, frame by frame and in blocks: what arrives is the record
// that was sent, and the statistics count exactly the application's frames.
TEST_F(XwProtoLoopback, EveryCatalogueMessageRoundTrips)
{
    for (const bool block : {false, true})
    {
        SCOPED_TRACE(block ? "block mode" : "frame by frame");
        ASSERT_TRUE(ConnectInMode(block));
        EXPECT_EQ(app.permissions, 7u);
        EXPECT_EQ(session->BlockMode(), block);
        const auto state = peer->Snapshot();
        EXPECT_TRUE(state.checkIntervalRead);
        EXPECT_EQ(state.checkInterval, 30);
        EXPECT_TRUE(state.digestMatched);
        EXPECT_EQ(state.level, peer->Table().HighestLevel());

        const std::vector<xw_test::CatalogMessage> messages = ApplicationMessages();
        xw_test::RecordMaker maker(block ? 7 : 3, xw_proto::TextMode::CONVERT);
        std::vector<std::vector<uint8_t>> out, in;
        uint64_t bytesSent = 0, bytesReceived = 0;
        std::vector<uint8_t> body(xw_proto::MAX_BODY_SIZE);
        char text[1024] = {};
        for (size_t i = 0; i < messages.size(); ++i)
        {
            const xw_test::CatalogMessage& m = messages[i];
            const xw_test::Fill fill = i % 2 == 0 ? xw_test::Fill::FULL : xw_test::Fill::RANDOM;
            out.push_back(maker.Make(*m.layout, fill));
            in.push_back(maker.Make(*m.layout, fill));
            const int n = peer->Table().Pack(m.id, out.back().data(), out.back().size(), body.data(),
                                             body.size(), xw_proto::TextMode::CONVERT);
            ASSERT_GE(n, 0) << m.id;
            bytesSent += 2 + static_cast<uint64_t>(n) + 2;
            const auto send = i % 3 == 0 ? xw_sendmsg : xw_sendmsg_no_flush;
            ASSERT_EQ(send(app.handle, static_cast<uint16_t>(m.id), out.back().data(), text, sizeof text), 1)
                << m.id << ": " << text;
            const int k = peer->Table().Pack(m.id, in.back().data(), in.back().size(), body.data(),
                                             body.size(), xw_proto::TextMode::CONVERT);
            bytesReceived += 2 + static_cast<uint64_t>(k);
            ASSERT_TRUE(peer->SendMessage(static_cast<uint16_t>(m.id), in.back().data(), in.back().size()))
                << m.id;
        }
        // One more with flush, so that the frames queued without it go out too.
        ASSERT_EQ(
            xw_sendmsg(app.handle, static_cast<uint16_t>(messages[0].id), out[0].data(), text, sizeof text),
            1);
        bytesSent += 4 + static_cast<uint64_t>(peer->Table().Pack(messages[0].id, out[0].data(),
                                                                  out[0].size(), body.data(), body.size(),
                                                                  xw_proto::TextMode::CONVERT));
        ASSERT_TRUE(
            peer->WaitUntil([&](const auto& s) { return s.records.size() == messages.size() + 1; }, TIMEOUT));
        ASSERT_TRUE(app.WaitMessages(messages.size()));

        const auto got = peer->Snapshot();
        EXPECT_TRUE(got.faults.empty()) << got.faults.front();
        {
            std::lock_guard lock(app.mutex);
            for (size_t i = 0; i < messages.size(); ++i)
            {
                const size_t size = messages[i].layout->size;
                SCOPED_TRACE(messages[i].id);
                ASSERT_EQ(got.records[i].id, messages[i].id);
                ASSERT_GE(got.records[i].record.size(), size);
                EXPECT_TRUE(xw_test::SameBytes(got.records[i].record.data(), out[i].data(), size));
                ASSERT_EQ(app.messages[i].first, messages[i].id);
                ASSERT_GE(app.messages[i].second.size(), size);
                EXPECT_EQ(app.messages[i].second.size() % 8, 0u);
                EXPECT_TRUE(xw_test::SameBytes(app.messages[i].second.data(), in[i].data(), size));
            }
        }
        std::vector<int32_t> expected{XW_CONNECTED, XW_HANDSHAKE_DONE, XW_CONNECTION_ESTABLISHED};
        expected.insert(expected.end(), messages.size(), XW_WAS_RECEIVED);
        EXPECT_EQ(app.Events(), expected);

        // The negotiation and heartbeat answers are not counted; the socket counters see every byte.
        peer->SendHeartbeatRequest();
        ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return s.heartbeatAnswers == 1; }, TIMEOUT));
        ASSERT_TRUE(app.WaitFor(XW_HEARTBEAT_REQUEST));
        xw_statistics32* s32 = xw_getstataddr(app.handle, nullptr, 0);
        xw_statistics64* s64 = xw_getstataddr64(app.handle, nullptr, 0);
        ASSERT_NE(s32, nullptr);
        ASSERT_NE(s64, nullptr);
        EXPECT_EQ(Read(s64->messages_sent), messages.size() + 1);
        EXPECT_EQ(Read(s64->message_bytes_sent), bytesSent);
        EXPECT_EQ(Read(s32->message_bytes_sent), bytesSent);
        EXPECT_EQ(Read(s64->messages_received), messages.size());
        EXPECT_EQ(Read(s64->message_bytes_received), bytesReceived);
        EXPECT_EQ(Read(s32->messages_received), messages.size());
        EXPECT_GT(Read(s64->socket_bytes_sent), Read(s64->message_bytes_sent));
        EXPECT_GT(Read(s64->socket_bytes_received), Read(s64->message_bytes_received));

        // A disconnect on request ends with 21 and 4, and the simulator sees the connection close.
        EXPECT_EQ(xw_disconnect(app.handle, 1, text, sizeof text), 1) << text;
        ASSERT_TRUE(app.WaitFor(XW_CLOSED));
        const auto events = app.Events();
        EXPECT_EQ(std::vector<int32_t>(events.end() - 2, events.end()),
                  (std::vector<int32_t>{XW_DISCONNECTED_ON_REQUEST, XW_CLOSED}));
        EXPECT_TRUE(session->WaitClosed(TIMEOUT));
        // The closed handle is no longer known.
        EXPECT_EQ(xw_sendmsg(app.handle, 1, nullptr, text, sizeof text), 0);
        EXPECT_STREQ(text, "6Wrong connection handle info was set.");
        Close();
    }
}

// Messages handed over together (their frames held or queued in one call of the transport) are counted
// as frame by frame: each application frame once, with its bytes, in either mode of the cipher.
TEST_F(XwProtoLoopback, MessagesSentTogetherAreCountedOnce)
{
    for (const bool block : {false, true})
    {
        SCOPED_TRACE(block ? "block mode" : "frame by frame");
        ASSERT_TRUE(ConnectInMode(block));
        const std::vector<xw_test::CatalogMessage> messages = ApplicationMessages();
        xw_test::RecordMaker maker(5, xw_proto::TextMode::CONVERT);
        std::vector<std::vector<uint8_t>> records;
        std::vector<xw_message> together;
        std::vector<uint8_t> body(xw_proto::MAX_BODY_SIZE);
        uint64_t bytes = 0;
        for (const xw_test::CatalogMessage& m : messages)
        {
            records.push_back(maker.Make(*m.layout, xw_test::Fill::RANDOM));
            const int n = peer->Table().Pack(m.id, records.back().data(), records.back().size(), body.data(),
                                             body.size(), xw_proto::TextMode::CONVERT);
            ASSERT_GE(n, 0) << m.id;
            bytes += 2 + static_cast<uint64_t>(n) + 2;
        }
        for (size_t i = 0; i < messages.size(); ++i)
            together.push_back({static_cast<uint16_t>(messages[i].id), records[i].data()});
        xw_statistics32* s32 = xw_getstataddr(app.handle, nullptr, 0);
        xw_statistics64* s64 = xw_getstataddr64(app.handle, nullptr, 0);
        ASSERT_NE(s32, nullptr);
        ASSERT_NE(s64, nullptr);
        const uint32_t messages32 = Read(s32->messages_sent);
        const uint32_t bytes32 = Read(s32->message_bytes_sent);
        const uint64_t messages64 = Read(s64->messages_sent);
        const uint64_t bytes64 = Read(s64->message_bytes_sent);
        char text[1024] = {};
        ASSERT_EQ(xw_sendmsgs_no_flush(app.handle, together.data(), static_cast<uint32_t>(together.size()),
                                       text, sizeof text),
                  static_cast<int32_t>(together.size()))
            << text;
        // The last one again, alone and flushed, so that all of them go out.
        ASSERT_EQ(xw_sendmsg(app.handle, together.back().id, together.back().record, text, sizeof text), 1)
            << text;
        const int last = peer->Table().Pack(messages.back().id, records.back().data(), records.back().size(),
                                            body.data(), body.size(), xw_proto::TextMode::CONVERT);
        bytes += 4 + static_cast<uint64_t>(last);
        ASSERT_TRUE(
            peer->WaitUntil([&](const auto& s) { return s.records.size() == messages.size() + 1; }, TIMEOUT));
        EXPECT_TRUE(peer->Snapshot().faults.empty());
        EXPECT_EQ(Read(s32->messages_sent) - messages32, messages.size() + 1);
        EXPECT_EQ(Read(s32->message_bytes_sent) - bytes32, static_cast<uint32_t>(bytes));
        EXPECT_EQ(Read(s64->messages_sent) - messages64, messages.size() + 1);
        EXPECT_EQ(Read(s64->message_bytes_sent) - bytes64, bytes);
        Close();
    }
}

// What a hostile or refusing server sends ends the connection with the application error and the
// library's text; the application hears of it through events 3 and 4, and nothing is read past a frame.
TEST_F(XwProtoLoopback, HostileFramesEndTheConnection)
{
    // A body whose list count passes the list's room, built from a valid one.
    std::vector<uint8_t> badCount;
    uint32_t listId = 0;
    for (const xw_test::CatalogMessage& m : ApplicationMessages())
    {
        xw_test::RecordMaker maker(1, xw_proto::TextMode::CONVERT);
        const std::vector<uint8_t> rec = maker.Make(*m.layout, xw_test::Fill::FULL);
        std::vector<uint8_t> body;
        std::vector<xw_test::ListSite> sites;
        xw_test::Encode(*m.layout, rec.data(), xw_proto::TextMode::CONVERT, body, &sites);
        if (sites.empty())
            continue;
        const uint16_t count = static_cast<uint16_t>(sites[0].room + 1);
        body[sites[0].position] = static_cast<uint8_t>(count >> 8);
        body[sites[0].position + 1] = static_cast<uint8_t>(count);
        badCount = tsim::ProtocolPeer::Frame(static_cast<uint16_t>(m.id), body.data(), body.size(), true);
        listId = m.id;
        break;
    }
    ASSERT_NE(listId, 0u);
    const std::string badCountText = "Can't decode network message with id " + std::to_string(listId);
    const std::string shortText = "Can't decode network message with id " + std::to_string(N_ZELF_ORDER_EX12);

    struct Case
    {
        const char* name;
        bool permissionsFirst;
        bool refuseUser;
        std::vector<uint8_t> frame;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"no guard", true, false, {0x00, 0xCC, 1, 2, 3}, "Security check asserted"},
        {"shorter than id and guard", true, false, {0x5A}, "Security check asserted"},
        {"unknown id", true, false, tsim::ProtocolPeer::Frame(0x1234, nullptr, 0, true),
         "Can't decode network message with id 4660"},
        {"short body", true, false, tsim::ProtocolPeer::Frame(N_ZELF_ORDER_EX12, "\0\0\0", 3, true),
         shortText},
        {"count past the room", true, false, badCount, badCountText},
        {"first frame not the permissions", false, false,
         tsim::ProtocolPeer::Frame(N_ZELF_BEGIN_LIST, nullptr, 0, true),
         "Wait for SN_PERMS message, but receive network message with id 1"},
        {"permissions without guard", false, false, {0xF0, 0x06, 0, 0, 0, 1}, "Security check asserted"},
        {"user refused",
         false,
         true,
         {},
         "Connection not established because the user description contain option "
         "<Access server>."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        app.Reset();
        tsim::Options options;
        options.protocol.sendPermissions = c.permissionsFirst;
        options.protocol.refuseUser = c.refuseUser;
        Connect(options);
        ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return s.negotiated; }, TIMEOUT));
        if (c.permissionsFirst)
        {
            ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
        }
        if (!c.frame.empty())
            peer->SendRaw(c.frame);
        ASSERT_TRUE(app.WaitFor(XW_CLOSED));
        const auto events = app.Events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(std::vector<int32_t>(events.end() - 2, events.end()),
                  (std::vector<int32_t>{XW_DISCONNECTED, XW_CLOSED}));
        EXPECT_EQ(std::count(events.begin(), events.end(), XW_WAS_RECEIVED), 0);
        EXPECT_EQ(app.errorAtLoss, "Application error: " + c.text);
        EXPECT_TRUE(session->WaitClosed(TIMEOUT));
        Close();
    }
}

// A heartbeat request is answered at once; with AutoHeartbeat the client sends answers of its own every
// check interval / 3. Neither counts as an application message.
TEST_F(XwProtoLoopback, HeartbeatsAreAnsweredAndSent)
{
    tsim::Options options;
    options.keepAliveInterval = tsim::Milliseconds(100); // the client hears the server well within its checks
    Connect(options, 1, 1);
    ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
    ASSERT_TRUE(app.WaitFor(XW_AUTO_HEARTBEAT, 2));
    ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return s.heartbeatAnswers >= 2; }, TIMEOUT));
    const int before = peer->Snapshot().heartbeatAnswers;
    peer->SendHeartbeatRequest();
    ASSERT_TRUE(app.WaitFor(XW_HEARTBEAT_REQUEST));
    ASSERT_TRUE(peer->WaitUntil([&](const auto& s) { return s.heartbeatAnswers > before; }, TIMEOUT));
    EXPECT_TRUE(peer->Snapshot().records.empty());
    EXPECT_TRUE(peer->Snapshot().faults.empty());
    EXPECT_EQ(Read(xw_getstataddr64(app.handle, nullptr, 0)->messages_sent), 0u);
    EXPECT_FALSE(app.Closed());
}

// Until the server's permissions arrive the connection is not usable: messages are dropped (result 1) and
// never reach the server, whose negotiation they would break.
TEST_F(XwProtoLoopback, MessagesBeforeThePermissionsAreDropped)
{
    tsim::Options options;
    options.protocol.sendPermissions = false;
    Connect(options);
    ASSERT_TRUE(app.WaitFor(XW_CONNECTED));
    const std::vector<uint8_t> order(
        zel::catalog::GetLayout(zel::catalog::FindMessage(N_ZELF_ORDER_EX12)->layout).size);
    char text[256] = {};
    EXPECT_EQ(xw_sendmsg(app.handle, N_ZELF_ORDER_EX12, order.data(), text, sizeof text), 1) << text;
    ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return s.negotiated; }, TIMEOUT));
    EXPECT_EQ(xw_sendmsg(app.handle, N_ZELF_ORDER_EX12, order.data(), text, sizeof text), 1) << text;
    // Now the permissions: a message sent after them arrives, and is the first the server decodes.
    peer->SendPermissions(3);
    ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
    ASSERT_EQ(xw_sendmsg(app.handle, N_ZELF_BEGIN_LIST, nullptr, text, sizeof text), 1) << text;
    ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return !s.records.empty(); }, TIMEOUT));
    const auto state = peer->Snapshot();
    EXPECT_EQ(state.records.size(), 1u);
    EXPECT_EQ(state.records[0].id, N_ZELF_BEGIN_LIST);
    EXPECT_TRUE(state.faults.empty());
    EXPECT_EQ(Read(xw_getstataddr64(app.handle, nullptr, 0)->messages_sent), 1u);
}

// The server closing the connection ends it with 3 and 4; compressed records arrive decoded on the way.
TEST_F(XwProtoLoopback, CompressedRecordsThenServerClose)
{
    tsim::Options options;
    options.script.compression = tsim::Reply::Accept;
    Connect(options);
    ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
    EXPECT_TRUE(session->Negotiation().compression);
    xw_shared::CompressedRecord compressed{};
    compressed.w0 = 11;
    compressed.raw0 = 0xCAFEF00D;
    compressed.intCount = 1;
    compressed.ints[0] = -123456;
    compressed.doubleCount = 1;
    compressed.doubles[0] = 1e-3;
    peer->SendCompressed(compressed);
    ASSERT_TRUE(app.WaitMessages(1));
    {
        std::lock_guard lock(app.mutex);
        ASSERT_EQ(app.messages[0].first, xw_shared::COMPRESSED_RECORD_ID);
        ASSERT_EQ(app.messages[0].second.size(), 804u);
        xw_shared::CompressedRecord got{};
        std::memcpy(&got, app.messages[0].second.data(), sizeof got);
        EXPECT_EQ(got.w0, 11u);
        EXPECT_EQ(got.raw0, 0xCAFEF00Du);
        EXPECT_EQ(got.ints[0], -123456);
        EXPECT_EQ(got.doubles[0], 1e-3);
    }
    session->Drop();
    ASSERT_TRUE(app.WaitFor(XW_CLOSED));
    const auto events = app.Events();
    EXPECT_EQ(std::vector<int32_t>(events.end() - 2, events.end()),
              (std::vector<int32_t>{XW_DISCONNECTED, XW_CLOSED}));
}
} // namespace

namespace
{
// Threads that keep sending while the server drops the connection: every call either sends or is refused
// by the handle check once the connection is gone; none reads a freed connection (checked by the
// sanitizers of the test build).
// --- sends held by one thread ----------------------------------------------------------------------

// One catalogue message with records that differ, and the frame size of each (id, body and guard).
struct HeldRecords
{
    uint16_t id = 0;
    std::vector<std::vector<uint8_t>> records;
    std::vector<uint64_t> frameBytes;
};

HeldRecords MakeHeldRecords(const tsim::ProtocolPeer& peer, size_t count)
{
    const xw_test::CatalogMessage m = ApplicationMessages().front();
    HeldRecords made;
    made.id = static_cast<uint16_t>(m.id);
    xw_test::RecordMaker maker(11, xw_proto::TextMode::CONVERT);
    std::vector<uint8_t> body(xw_proto::MAX_BODY_SIZE);
    for (size_t i = 0; i < count; ++i)
    {
        made.records.push_back(maker.Make(*m.layout, xw_test::Fill::RANDOM));
        const int n = peer.Table().Pack(m.id, made.records.back().data(), made.records.back().size(),
                                        body.data(), body.size(), xw_proto::TextMode::CONVERT);
        made.frameBytes.push_back(4 + static_cast<uint64_t>(n > 0 ? n : 0));
    }
    return made;
}

// What the simulator kept is the records in the order given.
void ExpectRecordsInOrder(const tsim::ProtocolPeer::State& got, size_t from, const HeldRecords& sent,
                          const std::vector<size_t>& order)
{
    ASSERT_GE(got.records.size(), from + order.size());
    const size_t size = ApplicationMessages().front().layout->size;
    for (size_t i = 0; i < order.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(got.records[from + i].id, sent.id);
        ASSERT_GE(got.records[from + i].record.size(), size);
        EXPECT_TRUE(
            xw_test::SameBytes(got.records[from + i].record.data(), sent.records[order[i]].data(), size));
    }
}

// The frames a thread sends without flush while it holds the sends wait, uncounted, until the outermost
// release, and then arrive whole and in order; another thread cannot hold them meanwhile and its own
// sends go straight through.
TEST_F(XwProtoLoopback, HeldSendsGoAtTheOutermostReleaseInOrder)
{
    Connect();
    ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
    const HeldRecords sent = MakeHeldRecords(*peer, 12);
    xw_statistics64* s64 = xw_getstataddr64(app.handle, nullptr, 0);
    ASSERT_NE(s64, nullptr);
    char text[1024] = {};
    const uint64_t before = Read(s64->messages_sent);
    const uint64_t bytesBefore = Read(s64->message_bytes_sent);
    ASSERT_EQ(xw_hold_sends(app.handle, text, sizeof text), 1) << text;
    ASSERT_EQ(xw_hold_sends(app.handle, text, sizeof text), 1) << text;
    for (size_t i = 0; i < 6; ++i)
        ASSERT_EQ(xw_sendmsg_no_flush(app.handle, sent.id, sent.records[i].data(), text, sizeof text), 1)
            << text;
    std::vector<xw_message> together;
    for (size_t i = 6; i < 10; ++i)
        together.push_back({sent.id, sent.records[i].data()});
    ASSERT_EQ(xw_sendmsgs_no_flush(app.handle, together.data(), 4, text, sizeof text), 4) << text;
    EXPECT_EQ(Read(s64->messages_sent), before);

    std::thread other(
        [&]
        {
            char own[256] = {};
            EXPECT_EQ(xw_hold_sends(app.handle, own, sizeof own), 0);
            EXPECT_STREQ(own, "Another thread holds the sends of the connection.");
            EXPECT_EQ(xw_release_sends(app.handle, own, sizeof own), 0);
            EXPECT_STREQ(own, "This thread does not hold the sends of the connection.");
            EXPECT_EQ(xw_sendmsg_no_flush(app.handle, sent.id, sent.records[10].data(), own, sizeof own), 1)
                << own;
        });
    other.join();
    EXPECT_EQ(Read(s64->messages_sent), before + 1);

    EXPECT_EQ(xw_release_sends(app.handle, text, sizeof text), 1) << text;
    EXPECT_EQ(Read(s64->messages_sent), before + 1);
    EXPECT_EQ(xw_release_sends(app.handle, text, sizeof text), 1) << text;
    EXPECT_EQ(Read(s64->messages_sent), before + 11);
    ASSERT_EQ(xw_sendmsg(app.handle, sent.id, sent.records[11].data(), text, sizeof text), 1) << text;
    ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return s.records.size() == 12; }, TIMEOUT));
    const auto got = peer->Snapshot();
    EXPECT_TRUE(got.faults.empty());
    ExpectRecordsInOrder(got, 0, sent, {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11});
    uint64_t bytes = 0;
    for (const uint64_t b : sent.frameBytes)
        bytes += b;
    EXPECT_EQ(Read(s64->messages_sent) - before, 12u);
    EXPECT_EQ(Read(s64->message_bytes_sent) - bytesBefore, bytes);
}

// Held frames go to the transport all together once they fill a block (64 KiB), and before a frame of the
// holder that is flushed, which follows them.
TEST_F(XwProtoLoopback, HeldSendsGoWhenTheBlockIsFullAndBeforeAFlush)
{
    Connect();
    ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
    HeldRecords sent = MakeHeldRecords(*peer, 1);
    // Records enough for two blocks.
    const size_t count = 2 * 64 * 1024 / sent.frameBytes.front();
    sent = MakeHeldRecords(*peer, count);
    xw_statistics64* s64 = xw_getstataddr64(app.handle, nullptr, 0);
    char text[1024] = {};
    const uint64_t before = Read(s64->messages_sent);
    ASSERT_EQ(xw_hold_sends(app.handle, text, sizeof text), 1) << text;
    uint64_t held = 0;
    size_t handedAt = 0;
    for (size_t i = 0; i + 1 < count && handedAt == 0; ++i)
    {
        ASSERT_EQ(xw_sendmsg_no_flush(app.handle, sent.id, sent.records[i].data(), text, sizeof text), 1)
            << text;
        held += sent.frameBytes[i];
        const uint64_t counted = Read(s64->messages_sent) - before;
        if (counted != 0)
        {
            // Every frame held so far, and at least 32 KiB of them.
            EXPECT_EQ(counted, i + 1);
            EXPECT_GE(held, 32u * 1024);
            handedAt = i + 1;
        }
    }
    for (size_t i = handedAt; i + 1 < count; ++i)
        ASSERT_EQ(xw_sendmsg_no_flush(app.handle, sent.id, sent.records[i].data(), text, sizeof text), 1)
            << text;
    ASSERT_NE(handedAt, 0u);
    // Later blocks went too, the last frames are still held.
    EXPECT_GE(Read(s64->messages_sent) - before, handedAt);
    EXPECT_LT(Read(s64->messages_sent) - before, count - 1);
    // The flushed frame takes the held ones ahead of itself, while the hold goes on.
    ASSERT_EQ(xw_sendmsg(app.handle, sent.id, sent.records[count - 1].data(), text, sizeof text), 1) << text;
    EXPECT_EQ(Read(s64->messages_sent) - before, count);
    ASSERT_TRUE(peer->WaitUntil([&](const auto& s) { return s.records.size() == count; }, TIMEOUT));
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    ExpectRecordsInOrder(peer->Snapshot(), 0, sent, order);
    EXPECT_EQ(xw_release_sends(app.handle, text, sizeof text), 1) << text;
    EXPECT_EQ(Read(s64->messages_sent) - before, count);
}

// A connection closed by another thread while this one holds its sends refuses the holder's next send
// with the handle check's text, and the release gives the connection back (no reference is left: the
// leak check would see the connection).
TEST_F(XwProtoLoopback, AConnectionClosedUnderAHoldRefusesTheHoldersSends)
{
    Connect();
    ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
    const HeldRecords sent = MakeHeldRecords(*peer, 2);
    char text[1024] = {};
    ASSERT_EQ(xw_hold_sends(nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "4Wrong connection handle info was set.");
    ASSERT_EQ(xw_hold_sends(app.handle, text, sizeof text), 1) << text;
    ASSERT_EQ(xw_sendmsg_no_flush(app.handle, sent.id, sent.records[0].data(), text, sizeof text), 1) << text;
    std::thread closer([&] { EXPECT_EQ(xw_disconnect(app.handle, 1, nullptr, 0), 1); });
    closer.join();
    ASSERT_TRUE(app.WaitFor(XW_CLOSED));
    EXPECT_EQ(xw_sendmsg_no_flush(app.handle, sent.id, sent.records[1].data(), text, sizeof text), 0);
    EXPECT_STREQ(text, "6Wrong connection handle info was set.");
    EXPECT_EQ(xw_release_sends(app.handle, text, sizeof text), 1) << text;
    // The thread holds nothing any more: its sends check the handle again.
    EXPECT_EQ(xw_sendmsg_no_flush(app.handle, sent.id, sent.records[1].data(), text, sizeof text), 0);
    EXPECT_STREQ(text, "6Wrong connection handle info was set.");
}

TEST_F(XwProtoLoopback, SendsRacingTheCloseAreSafe)
{
    Connect();
    ASSERT_TRUE(app.WaitFor(XW_CONNECTION_ESTABLISHED));
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back(
            [&]
            {
                char text[256] = {};
                // A send may also fail with the transport's text while the connection goes down.
                while (xw_sendmsg_no_flush(app.handle, N_ZELF_BEGIN_LIST, nullptr, text, sizeof text) != 0 ||
                       std::string(text) != "6Wrong connection handle info was set.")
                {
                }
                refused.fetch_add(1);
            });
    ASSERT_TRUE(peer->WaitUntil([](const auto& s) { return s.records.size() > 100; }, TIMEOUT));
    session->Drop();
    ASSERT_TRUE(app.WaitFor(XW_CLOSED));
    for (std::thread& t : senders)
        t.join();
    EXPECT_EQ(refused.load(), 4);
}

// --- a program that ends with its connections open --------------------------------------------------

// The program runs again for one test, as a child that opens connections and ends with them open; the
// variable names the case it plays.
constexpr const char* EXIT_CASE_VARIABLE = "XWPROTO_EXIT_CASE";
// A prompt end takes well under a second; a library that waits for its transports at exit takes 10 s
// before it even says so.
constexpr std::chrono::seconds CHILD_LIMIT{8};

struct ExitCase
{
    const char* name;
    int connections;
    bool fromCallback; // exit() on the transport's thread, in the application callback of the permission
};

void PrintTo(const ExitCase& how, std::ostream* out)
{
    *out << how.name;
}

// The application of the child: counts the permitted connections; exits there when told to.
struct ExitingApplication
{
    std::mutex mutex;
    std::condition_variable changed;
    int permitted = 0;
    bool exitOnPermission = false;

    static int32_t Callback(void* user, int32_t event, int32_t* code, void*, uint32_t, void*, uint32_t)
    {
        auto* app = static_cast<ExitingApplication*>(user);
        if (event == XW_WAS_RECEIVED && code != nullptr)
            *code = XW_CODE_CONSUMED;
        if (event != XW_CONNECTION_ESTABLISHED)
            return 0;
        if (app->exitOnPermission)
            std::exit(0);
        std::lock_guard lock(app->mutex);
        ++app->permitted;
        app->changed.notify_all();
        return 0;
    }
};

// Runs this test again in a child with the case's name in the variable. The child's wait status, or
// nothing when it had not ended within the limit (it is killed then).
std::optional<int> RunChild(const std::string& caseName)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string variable = std::string(EXIT_CASE_VARIABLE) + "=" + caseName;
    // The child ends with its connections' threads running or not joined, as it is meant to: the thread
    // sanitizer (in that build) is told not to count them as leaks.
    std::string threadChecks = "TSAN_OPTIONS=report_thread_leaks=0";
    std::vector<char*> environment;
    for (char** e = environ; *e != nullptr; ++e)
    {
        if (std::strncmp(*e, "TSAN_OPTIONS=", 13) == 0)
            threadChecks = std::string(*e) + ":report_thread_leaks=0";
        else
            environment.push_back(*e);
    }
    environment.push_back(variable.data());
    environment.push_back(threadChecks.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::vector<char*> args{program.data(), filter.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), environment.data()) != 0)
    {
        ADD_FAILURE() << "the child did not start: " << std::strerror(errno);
        return std::nullopt;
    }
    // The child's end is an event: its process descriptor becomes readable.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd wait{process, POLLIN, 0};
    const bool ended =
        process >= 0 &&
        ::poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(CHILD_LIMIT).count())) == 1;
    if (!ended)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (process >= 0)
        ::close(process);
    if (!ended)
        return std::nullopt;
    return status;
}

class XwProtoExit : public ::testing::TestWithParam<ExitCase>
{
protected:
    // The child's part: the connections come up and the program ends with them open. The simulator and
    // the application are never destroyed, as in a program that keeps its connection in a static. The
    // case is a copy: an exit on the transport's thread destroys the test's own objects meanwhile.
    void ExitWithConnectionsOpen(const ExitCase how)
    {
        auto* link = new testsupport::SimulatorLink<xw_caller_server_params>;
        auto* app = new ExitingApplication;
        app->exitOnPermission = how.fromCallback;
        tsim::Options options;
        options.protocolTable = _x_mtable;
        ASSERT_TRUE(link->Listen(options, 5, 30));
        for (int i = 0; i < how.connections; ++i)
        {
            char text[1024] = {};
            xw_connection* handle =
                xw_connect_ex(nullptr, nullptr, "exiting", nullptr, &link->records.crypto, 9, 1, 1, nullptr,
                              &link->records.params, ExitingApplication::Callback, app, nullptr, nullptr,
                              nullptr, nullptr, text, sizeof text);
            ASSERT_NE(handle, nullptr) << text;
            ASSERT_TRUE(link->Accept(TIMEOUT));
        }
        std::unique_lock lock(app->mutex);
        // With the exit in the callback the wait ends with the process.
        ASSERT_TRUE(
            app->changed.wait_for(lock, TIMEOUT, [app, how] { return app->permitted == how.connections; }));
        std::exit(0);
    }
};

// The program ends at once and with status 0: its library neither waits for the transport's threads
// (whose state the exit has already destroyed) nor closes connections over that state.
TEST_P(XwProtoExit, EndsAtOnceWithConnectionsOpen)
{
    const ExitCase& how = GetParam();
    if (const char* child = std::getenv(EXIT_CASE_VARIABLE); child != nullptr)
    {
        ASSERT_STREQ(child, how.name);
        ExitWithConnectionsOpen(how);
        return;
    }
    const std::optional<int> status = RunChild(how.name);
    ASSERT_TRUE(status.has_value()) << "the program had not ended after " << CHILD_LIMIT.count() << " s";
    ASSERT_TRUE(WIFEXITED(*status)) << "the program ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, XwProtoExit,
                         ::testing::Values(ExitCase{"OneOnMainThread", 1, false},
                                           ExitCase{"SeveralOnMainThread", 3, false},
                                           ExitCase{"FromTheCallback", 1, true}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.name; });
} // namespace
