// The send thread's coalescing: frames queued without flush wait and leave together, a frame over the
// packet size leaves by itself, and in block mode the send thread's grouping is visible as the blocks
// the server receives.

#include "XwLinkTestSupport.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

#include <filesystem>

namespace xwlink_test
{
namespace
{
// Coalescing waits up to packets-tmo since the last flush; a minute is "until a flush comes".
constexpr int HOLD = 60000;

struct Connected
{
    explicit Connected(ClientOptions options, tsim::Options serverOptions = {}) : server(serverOptions)
    {
        options.port = server.Port();
        client = std::make_unique<Client>(options);
        connected = client->Connect();
        session = server.WaitSession(LONG_WAIT);
        connected = connected && session && session->WaitReady(LONG_WAIT);
    }

    bool Send(const std::string& text, bool flush)
    {
        return xw_do_tcp_send(client->Handle(), text.data(), static_cast<uint32_t>(text.size()),
                              flush ? 1 : 0, 0, nullptr, 0) == 1;
    }

    // Sends a flushed frame and waits until it arrived: the send thread then waits for the next flush.
    void Settle()
    {
        ASSERT_TRUE(Send("settle", true));
        auto frame = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame);
    }

    tsim::Server server;
    std::unique_ptr<Client> client;
    std::shared_ptr<tsim::Session> session;
    bool connected = false;
};

TEST(XwLinkSend, FramesQueuedWithoutFlushWaitForOne)
{
    ClientOptions options;
    options.packetsTmo = HOLD;
    Connected pair(options);
    ASSERT_TRUE(pair.connected);
    pair.Settle();
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pair.Send("held " + std::to_string(i), false));
    int32_t queued = -1;
    ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(pair.client->Handle(), &queued, nullptr, 0), 1);
    EXPECT_LE(queued, 5);
    // Nothing leaves without a flush (a short look, not a timing: an early frame would be a fault).
    EXPECT_FALSE(pair.session->NextFrame(Milliseconds(200)));
    ASSERT_TRUE(pair.Send("flush", true));
    for (int i = 0; i < 5; ++i)
    {
        auto frame = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame);
        EXPECT_EQ(ToText(*frame), "held " + std::to_string(i));
    }
    auto last = pair.session->NextFrame(LONG_WAIT);
    ASSERT_TRUE(last);
    EXPECT_EQ(ToText(*last), "flush");
}

// The flush parameter sends what waits as a flushed frame would, without a frame of its own; with
// nothing queued it sends nothing.
TEST(XwLinkSend, TheFlushParameterSendsTheHeldFrames)
{
    ClientOptions options;
    options.packetsTmo = HOLD;
    Connected pair(options);
    ASSERT_TRUE(pair.connected);
    pair.Settle();
    EXPECT_EQ(xw_tcp_set_connection_param(pair.client->Handle(), XW_TCP_PARAM_FLUSH, 1, 0, 0, nullptr, 0), 1);
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(pair.Send("held " + std::to_string(round) + "." + std::to_string(i), false));
        ASSERT_EQ(xw_tcp_set_connection_param(pair.client->Handle(), XW_TCP_PARAM_FLUSH, 1, 0, 0, nullptr, 0),
                  1);
        for (int i = 0; i < 3; ++i)
        {
            auto frame = pair.session->NextFrame(LONG_WAIT);
            ASSERT_TRUE(frame);
            EXPECT_EQ(ToText(*frame), "held " + std::to_string(round) + "." + std::to_string(i));
        }
    }
    // Nothing more came: the flushes added no frame (a short look, not a timing).
    EXPECT_FALSE(pair.session->NextFrame(Milliseconds(200)));
}

// Frames sent without flush wake the send thread once a batch of them waits; it writes the whole packets
// and keeps the rest for company. The flush parameter reaches those kept: they leave at once, not after
// packets-tmo.
TEST(XwLinkSend, TheFlushParameterReachesFramesTheSendThreadKeepsForCompany)
{
    ClientOptions options;
    options.packetsTmo = HOLD;
    Connected pair(options);
    ASSERT_TRUE(pair.connected);
    pair.Settle();
    // More than a batch, and not whole packets.
    constexpr int kFrames = 150;
    const std::string body(997, 'b');
    for (int i = 0; i < kFrames; ++i)
        ASSERT_TRUE(pair.Send(std::to_string(1000 + i) + body, false));
    int arrived = 0;
    // The whole packets leave with the batch's wake; the rest waits for company (a look, not a timing).
    while (pair.session->NextFrame(Milliseconds(500)))
        ++arrived;
    ASSERT_LT(arrived, kFrames);
    ASSERT_EQ(xw_tcp_set_connection_param(pair.client->Handle(), XW_TCP_PARAM_FLUSH, 1, 0, 0, nullptr, 0), 1);
    for (int i = arrived; i < kFrames; ++i)
    {
        auto frame = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(ToText(*frame), std::to_string(1000 + i) + body);
    }
}

// packets-tmo holds frames queued without flush, never a flush: flushes right after each other leave at
// once, each taking what waited before it, although the minute since the last flush has not passed.
TEST(XwLinkSend, AFlushLeavesAtOnceEvenRightAfterTheLastFlush)
{
    ClientOptions options;
    options.packetsTmo = HOLD;
    Connected pair(options);
    ASSERT_TRUE(pair.connected);
    pair.Settle();
    // Each wait is bounded by LONG_WAIT, well below HOLD.
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(pair.Send("held " + std::to_string(round), false));
        ASSERT_TRUE(pair.Send("flush " + std::to_string(round), true));
        for (const std::string& expected :
             {"held " + std::to_string(round), "flush " + std::to_string(round)})
        {
            auto frame = pair.session->NextFrame(LONG_WAIT);
            ASSERT_TRUE(frame) << expected;
            EXPECT_EQ(ToText(*frame), expected);
        }
    }
}

TEST(XwLinkSend, WithoutWaitTheQueueLeavesWhenItRunsEmpty)
{
    Connected pair(ClientOptions{});
    ASSERT_TRUE(pair.connected);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(pair.Send("frame " + std::to_string(i), false));
    for (int i = 0; i < 20; ++i)
    {
        auto frame = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame);
        EXPECT_EQ(ToText(*frame), "frame " + std::to_string(i));
    }
}

// Frames of many sizes, queued without flush, some larger than a packet: the send thread cuts the queue
// into socket sends at frame boundaries and holds what waits for company, so every frame arrives whole
// and in order, for both prefix widths, with and without a coalescing wait.
struct CuttingCase
{
    int prefixWidth;
    int packetsSize;
    int packetsTmo;
};

class XwLinkSendCutting : public ::testing::TestWithParam<CuttingCase>
{
};

TEST_P(XwLinkSendCutting, FramesOfManySizesArriveWholeAndInOrder)
{
    const CuttingCase c = GetParam();
    ClientOptions options;
    options.prefixWidth = c.prefixWidth;
    options.packetsSize = c.packetsSize;
    options.packetsTmo = c.packetsTmo;
    tsim::Options serverOptions;
    serverOptions.prefixWidth = c.prefixWidth;
    Connected pair(options, serverOptions);
    ASSERT_TRUE(pair.connected);
    constexpr int FRAMES = 120;
    auto text = [](int i)
    {
        // Sizes from 1 byte to well past a packet.
        const size_t size = 1 + static_cast<size_t>((i * 397) % 2600);
        return std::string(size, static_cast<char>('a' + i % 26)) + std::to_string(i);
    };
    for (int i = 0; i < FRAMES; ++i)
        ASSERT_TRUE(pair.Send(text(i), i + 1 == FRAMES));
    for (int i = 0; i < FRAMES; ++i)
    {
        auto frame = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(ToText(*frame), text(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, XwLinkSendCutting,
                         ::testing::Values(CuttingCase{2, 1000, 0}, CuttingCase{4, 1000, HOLD},
                                           CuttingCase{2, 8192, HOLD}, CuttingCase{4, 0, 0}));

TEST(XwLinkSend, BlocksShowTheSendThreadsGrouping)
{
    // Block mode with the pass-through provider: every send of the send thread is one block, so the
    // server sees which frames left together. Packets of 8192 bytes, blocks of at least 1024.
    ClientOptions options;
    options.blockMode = true;
    options.packetsTmo = HOLD;
    tsim::Options serverOptions;
    serverOptions.script.blockSize = 1024;
    Connected pair(options, serverOptions);
    ASSERT_TRUE(pair.connected);
    ASSERT_TRUE(pair.session->BlockMode());
    pair.Settle();

    const std::string small(100, 's');
    const std::string big(10000, 'B');
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(pair.Send(small, false));
    ASSERT_TRUE(pair.Send(big, false));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pair.Send(small, false));
    ASSERT_TRUE(pair.Send(small, true));

    std::vector<size_t> blocks;
    size_t frames = 0;
    while (frames < 11)
    {
        auto block = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(block) << "after " << frames << " frames";
        const auto inner = tsim::Session::SplitBlock(*block, 2);
        ASSERT_FALSE(inner.empty());
        blocks.push_back(inner.size());
        for (const Bytes& frame : inner)
            EXPECT_EQ(frame.size(), frames == 5 ? big.size() : small.size()) << frames;
        frames += inner.size();
    }
    // The small frames before the big one, the big one alone (it passes the packet size), the rest. The
    // send thread may take the queue while the frames are still being queued (a thread descheduled between
    // two sends, a send thread still looking for frames after the settling write), which splits the small
    // frames of one side into more blocks; a block never holds frames of both sides of the big one.
    std::size_t before = 0;
    std::size_t at = 0;
    while (at < blocks.size() && before < 5)
        before += blocks[at++];
    EXPECT_EQ(before, 5u) << "a block holds the big frame with small ones";
    ASSERT_LT(at, blocks.size());
    EXPECT_EQ(blocks[at], 1u) << "the big frame leaves alone";
    std::size_t after = 0;
    for (++at; at < blocks.size(); ++at)
        after += blocks[at];
    EXPECT_EQ(after, 5u);
}

TEST(XwLinkSend, BlocksCloseAtTheirSize)
{
    ClientOptions options;
    options.blockMode = true;
    options.packetsTmo = HOLD;
    options.packetsSize = 60000;
    tsim::Options serverOptions;
    serverOptions.script.blockSize = 500;
    Connected pair(options, serverOptions);
    ASSERT_TRUE(pair.connected);
    pair.Settle();
    const std::string frame(98, 'x'); // 100 bytes with its prefix
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(pair.Send(frame, i == 10));
    std::vector<size_t> blocks;
    size_t frames = 0;
    while (frames < 11)
    {
        auto block = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(block);
        const auto inner = tsim::Session::SplitBlock(*block, 2);
        ASSERT_FALSE(inner.empty());
        blocks.push_back(inner.size());
        frames += inner.size();
    }
    EXPECT_EQ(blocks, (std::vector<size_t>{5, 5, 1}));
}

TEST(XwLinkSend, RefusesFramesNoPrefixCanCarry)
{
    Connected pair(ClientOptions{});
    ASSERT_TRUE(pair.connected);
    const std::vector<unsigned char> huge(70000, 'h');
    char error[256] = {};
    EXPECT_EQ(xw_do_tcp_send(pair.client->Handle(), huge.data(), static_cast<uint32_t>(huge.size()), 1, 0,
                             error, sizeof error),
              0);
    EXPECT_STREQ(error, "Application error: Frame of 70000 bytes exceeds the limit of 65534 bytes");
    // The largest frame a 2-byte prefix carries goes through.
    const std::vector<unsigned char> largest(65534, 'l');
    ASSERT_EQ(xw_do_tcp_send(pair.client->Handle(), largest.data(), 65534, 1, 0, error, sizeof error), 1)
        << error;
    auto frame = pair.session->NextFrame(LONG_WAIT);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 65534u);
}

// A server that stops reading: the socket's buffers fill, then the queue up to its limit, and the frame
// that finds no room fails with a text naming the limit instead of growing the queue.
TEST(XwLinkSend, AServerThatStopsReadingFillsTheQueueToItsLimitAndNoFurther)
{
    Connected pair(ClientOptions{});
    ASSERT_TRUE(pair.connected);
    pair.Settle();
    pair.session->StopReading();
    const std::vector<unsigned char> frame(60000, 'q');
    char error[256] = {};
    int sent = 0;
    // Far more than the limit and any socket buffers: one send must fail.
    const int most = 4 * XW_SEND_QUEUE_LIMIT / static_cast<int>(frame.size());
    while (sent < most && xw_do_tcp_send(pair.client->Handle(), frame.data(),
                                         static_cast<uint32_t>(frame.size()), 1, 0, error, sizeof error) == 1)
        ++sent;
    ASSERT_LT(sent, most);
    const std::string text = error;
    EXPECT_NE(text.find("Send queue is full"), std::string::npos) << text;
    EXPECT_NE(text.find("the limit is " + std::to_string(XW_SEND_QUEUE_LIMIT) + " bytes"), std::string::npos)
        << text;
    uint64_t queued = 0;
    uint64_t peak = 0;
    ASSERT_EQ(xw_tcp_get_buffered_send_bytes(pair.client->Handle(), &queued, &peak, nullptr, 0), 1);
    EXPECT_LE(peak, static_cast<uint64_t>(XW_SEND_QUEUE_LIMIT));
    EXPECT_LE(queued, peak);
    // The queue really filled: the socket alone never takes this much.
    EXPECT_GT(peak + frame.size() + 1024 + 4, static_cast<uint64_t>(XW_SEND_QUEUE_LIMIT));
    int32_t count = 0;
    ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(pair.client->Handle(), &count, nullptr, 0), 1);
    EXPECT_GT(count, 0);
}

// XW_SEND_QUEUE_LIMIT gives new connections a smaller bound, from 64 KiB up; a value outside that range
// or not a number leaves the bound at XW_SEND_QUEUE_LIMIT, with a warning in the event log that names the
// setting and the value.
TEST(XwLinkSendQueueBound, TheEnvironmentSetsASmallerBoundWithinItsRange)
{
    struct Case
    {
        const char* value;
        uint64_t limit;
        bool warned;
    };
    // The small bounds come first: they show how much the sockets take beside the queue.
    const Case cases[] = {
        {"262144", 262144, false},
        {"65536", 65536, false},
        {"65535", XW_SEND_QUEUE_LIMIT, true},
        {"16777217", XW_SEND_QUEUE_LIMIT, true},
        {"512k", XW_SEND_QUEUE_LIMIT, true},
    };
    const testsupport::TempDir folder("xw-queue-bound");
    const std::string events = folder / "events.log";
    const testsupport::ScopedEnvironment eventLog("KESTRIN_EVENT_LOG_FILE", events);
    const std::vector<unsigned char> frame(30000, 'q');
    uint64_t socketsTook = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const testsupport::ScopedEnvironment bound("XW_SEND_QUEUE_LIMIT", c.value);
        Connected pair(ClientOptions{});
        ASSERT_TRUE(pair.connected);
        const std::string warning = "Warning: XW_SEND_QUEUE_LIMIT=\"" + std::string(c.value) +
                                    "\" is not a number of bytes from 65536 to 16777216; the send queue "
                                    "limit stays 16777216 bytes";
        const std::string logged = std::filesystem::exists(events) ? testsupport::ReadFile(events) : "";
        EXPECT_EQ(logged.find("xw_link | " + warning + "\n") != std::string::npos, c.warned) << logged;
        pair.Settle();
        pair.session->StopReading();
        const bool small = c.limit < XW_SEND_QUEUE_LIMIT;
        // A small bound fails within the sockets' share and the bound; the default bound takes 2 MiB more.
        const uint64_t total = small ? 4 * uint64_t{XW_SEND_QUEUE_LIMIT} : socketsTook + 2 * 1024 * 1024;
        char error[256] = {};
        uint64_t sent = 0;
        while (sent < total &&
               xw_do_tcp_send(pair.client->Handle(), frame.data(), static_cast<uint32_t>(frame.size()), 1, 0,
                              error, sizeof error) == 1)
            sent += frame.size();
        uint64_t queued = 0;
        uint64_t peak = 0;
        ASSERT_EQ(xw_tcp_get_buffered_send_bytes(pair.client->Handle(), &queued, &peak, nullptr, 0), 1);
        if (!small)
        {
            EXPECT_GE(sent, total) << error;
            EXPECT_GT(peak, uint64_t{1024 * 1024});
            continue;
        }
        ASSERT_LT(sent, total);
        EXPECT_NE(std::string(error).find("the limit is " + std::to_string(c.limit) + " bytes"),
                  std::string::npos)
            << error;
        EXPECT_LE(peak, c.limit);
        EXPECT_GT(peak + frame.size() + 1024 + 4, c.limit);
        socketsTook = std::max(socketsTook, sent - peak);
    }
}

TEST(XwLinkSend, SendingAfterTheServerLeftFailsQuietlyAndTheConnectionEnds)
{
    Connected pair(ClientOptions{});
    ASSERT_TRUE(pair.connected);
    pair.session->Drop();
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(xw_tcp_send(pair.client->Handle(), "late", 4, nullptr, 0), 0);
}
} // namespace
} // namespace xwlink_test
