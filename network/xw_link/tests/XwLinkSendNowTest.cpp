// A flushed frame that finds the send thread idle is written by its sender: the frames queued before it
// without flush go first, a socket that takes only part of the queue leaves the rest (even the rest of a
// frame) to the send thread, and the bytes-sent counters and the queue's counts see every byte once.

#include "XwLinkTestSupport.h"

#include <atomic>
#include <numeric>

namespace xwlink_test
{
namespace
{
// Coalescing waits up to packets-tmo since the last flush; a minute is "until a flush comes".
constexpr int HOLD = 60000;

struct SendNowCase
{
    const char* name;
    int prefixWidth;
    int packetsSize;
    size_t heldFrames; // queued without flush before the flushed one
    size_t frameSize;  // the held frames' size; varied a little so that cuts fall inside frames
};

class XwLinkSendNow : public ::testing::TestWithParam<SendNowCase>
{
};

TEST_P(XwLinkSendNow, HeldFramesLeaveBeforeTheFlushedOneAndEveryByteIsCountedOnce)
{
    const SendNowCase c = GetParam();
    tsim::Options serverOptions;
    serverOptions.prefixWidth = c.prefixWidth;
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    options.prefixWidth = c.prefixWidth;
    options.packetsSize = c.packetsSize;
    options.packetsTmo = HOLD;
    options.checkTmo = 0; // no keep-alive adds to the counters
    auto client = std::make_unique<Client>(options);
    ASSERT_TRUE(client->Connect());
    auto session = server.WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
    _vtcp_connection* handle = client->Handle();

    // The first flush after the handshake settles the send thread; the counters start after it.
    ASSERT_EQ(xw_do_tcp_send(handle, "settle", 6, 1, 0, nullptr, 0), 1);
    ASSERT_TRUE(session->NextFrame(LONG_WAIT));
    uint32_t sent32 = 0;
    uint64_t sent64 = 0;
    ASSERT_EQ(xw_tcp_set_statistics_params(handle, &sent32, nullptr, &sent64, nullptr, nullptr, 0), 1);

    std::vector<std::string> frames;
    for (size_t i = 0; i < c.heldFrames; ++i)
    {
        std::string frame(c.frameSize + i % 7, static_cast<char>('a' + i % 26));
        frame += std::to_string(i);
        frames.push_back(std::move(frame));
    }
    frames.push_back("flush");
    char error[256] = {};
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const bool flush = i + 1 == frames.size();
        ASSERT_EQ(xw_do_tcp_send(handle, frames[i].data(), static_cast<uint32_t>(frames[i].size()),
                                 flush ? 1 : 0, 0, error, sizeof error),
                  1)
            << error;
    }
    for (size_t i = 0; i < frames.size(); ++i)
    {
        auto frame = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << i;
        ASSERT_EQ(ToText(*frame), frames[i]) << i;
    }
    // Everything before a last probe was written: at most the probe, which may still be between its
    // socket send and its count on the send thread, is counted as waiting.
    ASSERT_EQ(xw_do_tcp_send(handle, "probe", 5, 1, 0, nullptr, 0), 1);
    ASSERT_TRUE(session->NextFrame(LONG_WAIT));
    frames.push_back("probe");
    int32_t count = -1;
    ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(handle, &count, nullptr, 0), 1);
    EXPECT_TRUE(count == 0 || count == 1) << count;
    uint64_t queued = 1;
    uint64_t peak = 0;
    ASSERT_EQ(xw_tcp_get_buffered_send_bytes(handle, &queued, &peak, nullptr, 0), 1);
    EXPECT_TRUE(queued == 0 || queued == static_cast<uint64_t>(c.prefixWidth) + 5) << queued;
    // The connection's end joins the send thread: every byte is counted by then.
    client.reset();
    const uint64_t expected =
        std::accumulate(frames.begin(), frames.end(), uint64_t{0},
                        [&](uint64_t sum, const std::string& f)
                        { return sum + static_cast<uint64_t>(c.prefixWidth) + f.size(); });
    EXPECT_EQ(sent64, expected);
    EXPECT_EQ(sent32, static_cast<uint32_t>(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, XwLinkSendNow,
    ::testing::Values(SendNowCase{"small", 2, 8192, 5, 20}, SendNowCase{"onePerSend", 4, 0, 5, 300},
                      // Far more than the socket buffers take at once: the sender writes part, the rest
                      // of the frame it stopped in and what follows leave from the send thread.
                      SendNowCase{"pastTheSocket", 4, 8192, 200, 60000},
                      SendNowCase{"pastTheSocketOnePerSend", 4, 0, 150, 50001}),
    [](const ::testing::TestParamInfo<SendNowCase>& info) { return info.param.name; });

// Flushed frames one after another, each from its own thread's turn: whichever of the sender and the
// send thread writes, the server sees them in the order they were queued.
TEST(XwLinkSendNowOrder, FlushedFramesFromTwoThreadsKeepEachThreadsOrder)
{
    tsim::Server server{tsim::Options{}};
    ClientOptions options;
    options.port = server.Port();
    Client client(options);
    ASSERT_TRUE(client.Connect());
    auto session = server.WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
    constexpr int FRAMES = 400;
    auto sender = [&](char tag)
    {
        for (int i = 0; i < FRAMES; ++i)
        {
            const std::string text = std::string(1, tag) + std::to_string(i);
            if (xw_do_tcp_send(client.Handle(), text.data(), static_cast<uint32_t>(text.size()), 1, 1,
                               nullptr, 0) != 1)
                return;
        }
    };
    std::thread a(sender, 'a');
    std::thread b(sender, 'b');
    a.join();
    b.join();
    int next[2] = {0, 0};
    for (int i = 0; i < 2 * FRAMES; ++i)
    {
        auto frame = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << i;
        const std::string text = ToText(*frame);
        ASSERT_FALSE(text.empty());
        const int who = text[0] == 'a' ? 0 : 1;
        ASSERT_EQ(text.substr(1), std::to_string(next[who])) << text;
        ++next[who];
    }
}
} // namespace
} // namespace xwlink_test
