// The frame of Zabbix messages: building, decoding received bytes, and receiving one message from a
// socket as a peer sends it (whole, in pieces, plain, cut off, too large, or not at all).
#include "AgentHarness.h"

#include "Zabbix/ZabbixMessage.h"

#include "foundation/Network/ListenSocket.h"
#include "foundation/Network/RWSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
using Zabbix::CZabbixMessage;
using Zabbix::ReceiveEnd;
using zbx_test::Frame;

// Copies by size and not up to the first zero byte, since the length field of a frame is mostly
// zeros.
std::string Bytes(const Library::Buffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
}

// Eight bytes, lowest first: 100 gives 64 00 00 00 00 00 00 00 in hex. Writing the field by hand
// lets a test declare a length that its payload does not have, which Build cannot do.
std::string LengthBytes(uint64_t n)
{
    std::string out;
    for (int i = 0; i < 8; ++i, n >>= 8)
        out += static_cast<char>(n & 0xFF);
    return out;
}

TEST(Frame, BuildPutsHeaderAndLittleEndianLength)
{
    // The strings with zero bytes are given an explicit size, because a plain literal would end at
    // its first zero. An empty text still makes a full frame of 5 header and 8 length bytes.
    EXPECT_EQ(Bytes(CZabbixMessage::Build("")), std::string("ZBXD\x01", 5) + std::string(8, '\0'));
    EXPECT_EQ(Bytes(CZabbixMessage::Build("gw.status")),
              std::string("ZBXD\x01\x09", 6) + std::string(7, '\0') + "gw.status");
    // 0x8000 sets the top bit of the second length byte, so a decoder that treats bytes as signed
    // would get the length wrong when Parse reads it back.
    const std::string big(0x8000, 'x');
    const std::string built = Bytes(CZabbixMessage::Build(big));
    EXPECT_EQ(built.substr(5, 8), std::string("\x00\x80", 2) + std::string(6, '\0'));
    EXPECT_EQ(CZabbixMessage::Parse(built), big);
}

TEST(Frame, ParseOfReceivedBytes)
{
    struct Case
    {
        const char* name;
        std::string received;
        std::string text;
    };
    const std::string header("ZBXD\x01", 5);
    // Parse gives the smaller of the declared and the arrived payload, and bytes that do not begin
    // with the header come back unchanged. In the last case the declared length is 2^64 - 1;
    // adding the 13 bytes before the payload would wrap round to 12, yet the two bytes that
    // arrived must still be returned.
    const Case cases[] = {
        {"whole frame", Frame(std::string(200, 'a')), std::string(200, 'a')},
        {"declared 0", header + LengthBytes(0) + "ignored", ""},
        {"declared more than arrived", header + LengthBytes(100) + std::string(40, 'b'),
         std::string(40, 'b')},
        {"declared less than arrived", header + LengthBytes(3) + "abcdef", "abc"},
        {"header with 7 length bytes", header + std::string(7, '\0'), ""},
        {"header not at offset 0", "abc" + header + LengthBytes(1) + "z",
         "abc" + header + LengthBytes(1) + "z"},
        {"plain text", "gw.status\n", "gw.status\n"},
        {"shorter than the header", "ZBX", "ZBX"},
        {"declared length beyond 2^63", header + std::string(8, '\xFF') + "xy", "xy"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CZabbixMessage::Parse(c.received), c.text) << c.name;
}

TEST(Frame, IncomingMessageDropsOneTrailingLineFeed)
{
    struct Case
    {
        std::string received;
        std::string text;
    };
    // Only the last line feed goes, inside a frame as well as in plain text: a carriage return
    // before it stays, and of two line feeds one is left.
    const Case cases[] = {
        {"gw.status\n", "gw.status"},
        {Frame("value\r\n"), "value\r"},
        {Frame("two\n\n"), "two\n"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        const Library::Buffer bytes(c.received.data(), c.received.size());
        const CZabbixMessage message(bytes);
        EXPECT_EQ(message.GetText(), c.text);
        // The buffer keeps the bytes as received, with the frame and the line feed that GetText
        // leaves out.
        EXPECT_EQ(Bytes(message.GetBuffer()), c.received);
    }
}

// A connected pair: the test writes on `peer`, the code under test receives on `socket`.
class ReceivePair : public ::testing::Test
{
protected:
    // The order matters: the client needs a listening port, and the accepting socket needs a
    // waiting connection. One thread is enough, because the system completes the connect before it
    // is accepted. Port 0 lets the system choose a free port, so a repeated call does not clash
    // with the earlier listener.
    void SetUp() override
    {
        listener = std::make_unique<Library::Network::CListenSocket>("127.0.0.1", 0, false);
        ASSERT_TRUE(listener->IsValid());
        peer = std::make_unique<zbx_test::Client>(listener->Port());
        ASSERT_TRUE(peer->Connected());
        socket = std::make_unique<Library::Network::CRWSocket>(*listener);
        ASSERT_TRUE(socket->IsValid());
    }

    // A timeout of 0 sets no time limit. Callers start `end` at Failed, a value none of them
    // expects, so an outcome that was not stored shows up.
    std::string Receive(uint32_t timeout, ReceiveEnd& end, const Zabbix::ReceiveOptions& options = {})
    {
        return Bytes(CZabbixMessage::Receive(*socket, timeout, options, &end));
    }

    std::unique_ptr<Library::Network::CListenSocket> listener;
    std::unique_ptr<zbx_test::Client> peer;
    std::unique_ptr<Library::Network::CRWSocket> socket;
};

TEST_F(ReceivePair, FrameInPiecesIsCompleteWhenItsPayloadArrived)
{
    // The frame has 13 + 213 = 226 bytes. The cuts fall inside the header (3 bytes) and one byte
    // before the end of the length field (12 bytes), so the receiver has to wait twice before it
    // can know the payload's size.
    const std::string frame = Frame(std::string(213, 'p'));
    std::thread writer(
        [&]
        {
            peer->Send(frame.substr(0, 3));
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the pieces arrive apart
            peer->Send(frame.substr(3, 9));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            peer->Send(frame.substr(12));
        });
    ReceiveEnd end = ReceiveEnd::Failed;
    const std::string got = Receive(5, end);
    // Joined before the test ends, since the thread uses `frame` and `peer` by reference.
    writer.join();
    EXPECT_EQ(end, ReceiveEnd::Complete);
    EXPECT_EQ(got, frame);
}

TEST_F(ReceivePair, WholeFrameDoesNotWaitForTheTimeOut)
{
    peer->SendFrame("gw.status");
    const auto started = std::chrono::steady_clock::now();
    ReceiveEnd end = ReceiveEnd::Failed;
    EXPECT_EQ(CZabbixMessage::Parse(Receive(30, end)), "gw.status");
    EXPECT_EQ(end, ReceiveEnd::Complete);
    // Far below the limit of 30 given above, so a receive that waits out its limit fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// Plain text declares no length, so a pause in the sending is the only sign that it is whole.
TEST_F(ReceivePair, PlainTextIsCompleteAtTheFirstQuietPause)
{
    peer->Send("gw.status\n");
    ReceiveEnd end = ReceiveEnd::Failed;
    const std::string got = Receive(0, end); // no time limit: only the pause can end it
    EXPECT_EQ(end, ReceiveEnd::Complete);
    EXPECT_EQ(CZabbixMessage(Library::Buffer(got.data(), got.size())).GetText(), "gw.status");
}

// 40 of the 100 declared bytes arrive and the peer stays open, so only the time limit can end
// this. The part that came is still handed back.
TEST_F(ReceivePair, CutOffFrameIsReturnedAtTheTimeOut)
{
    peer->Send(std::string("ZBXD\x01", 5) + LengthBytes(100) + std::string(40, 'c'));
    ReceiveEnd end = ReceiveEnd::Failed;
    const std::string got = Receive(1, end);
    EXPECT_EQ(end, ReceiveEnd::TimedOut);
    EXPECT_EQ(CZabbixMessage::Parse(got), std::string(40, 'c'));
}

TEST_F(ReceivePair, PeerClosingEndsTheReceiveAtOnce)
{
    peer->Send(std::string("ZBXD\x01", 5) + LengthBytes(10) + "abc");
    // Closes only the sending direction: the receiver sees the end of the stream with 3 of 10
    // bytes there. Without a time limit, a receive that missed it would hang.
    peer->ShutdownWrite();
    ReceiveEnd end = ReceiveEnd::Failed;
    const std::string got = Receive(0, end);
    EXPECT_EQ(end, ReceiveEnd::Closed);
    EXPECT_EQ(CZabbixMessage::Parse(got), "abc");
}

TEST_F(ReceivePair, OversizeFramesAndTextsAreRefusedWithoutTheirBytes)
{
    Zabbix::ReceiveOptions options;
    options.maxPayload = 16;
    // Only the header and the length are sent, so the refusal has to come from the declared
    // length, before any payload.
    peer->Send(std::string("ZBXD\x01", 5) + std::string(8, '\xFF'));
    ReceiveEnd end = ReceiveEnd::Failed;
    EXPECT_EQ(Receive(0, end, options), "");
    EXPECT_EQ(end, ReceiveEnd::TooLarge);

    // Replaces listener, client and socket, so the second half starts on a new connection. Its 64
    // bytes of plain text declare no length and must be measured against the limit of 16 as they
    // arrive.
    SetUp();
    peer->Send(std::string(64, 'k'));
    EXPECT_EQ(Receive(0, end, options), "");
    EXPECT_EQ(end, ReceiveEnd::TooLarge);
}

TEST_F(ReceivePair, StopSignalEndsAReceiveWithoutTimeLimit)
{
    Library::Network::DummySignalSocket stop;
    Zabbix::ReceiveOptions options;
    options.stop = &stop;
    peer->Send("ZBX"); // a header that never completes
    // The signal may come before the receive starts to wait or during the wait; Stopped is
    // expected either way. "ZBX" could still become a header, so the quiet pause that completes
    // plain text must not end this receive.
    std::thread stopper([&stop] { stop.Signal(); });
    ReceiveEnd end = ReceiveEnd::Failed;
    Receive(0, end, options);
    stopper.join();
    EXPECT_EQ(end, ReceiveEnd::Stopped);
}
} // namespace
