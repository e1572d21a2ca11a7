// The held path of the send queue: a frame queued without flush through the pass-through provider is
// copied behind the frames held before it under the senders' lock alone. It must decide every frame as
// the full path does (the same answer and text from the same call), put the same frames on the wire in
// the same order, and serve only the pass-through provider's copy.

#include "Connection.h"
#include "XwLinkTestSupport.h"
#include "testsupport/ScopedEnvironment.h"

#include <cstring>
#include <functional>
#include <thread>

namespace xwlink_test
{
namespace
{
// The frames in wire form, one after another: each one's length in the prefix width, then its bytes.
std::vector<unsigned char> WireRun(const std::vector<xw_tcp_frame>& frames, int width)
{
    std::vector<unsigned char> run;
    for (const xw_tcp_frame& frame : frames)
    {
        const size_t at = run.size();
        run.resize(at + static_cast<size_t>(width) + frame.length);
        xw_link::PutPrefix(run.data() + at, width, frame.length);
        std::memcpy(run.data() + at + width, frame.bytes, frame.length);
    }
    return run;
}

struct Connected
{
    explicit Connected(ClientOptions options, tsim::Options serverOptions = {})
        : server(
              [&]
              {
                  serverOptions.prefixWidth = options.prefixWidth;
                  return serverOptions;
              }())
    {
        options.port = server.Port();
        client = std::make_unique<Client>(options);
        connected = client->Connect();
        session = server.WaitSession(LONG_WAIT);
        connected = connected && session && session->WaitReady(LONG_WAIT);
    }

    _vtcp_connection* Handle() const { return client->Handle(); }

    tsim::Server server;
    std::unique_ptr<Client> client;
    std::shared_ptr<tsim::Session> session;
    bool connected = false;
};

TEST(XwLinkHeldPath, ServesThePassThroughCopyAlone)
{
    struct Case
    {
        const char* name;
        bool fakeProvider;
        bool blockMode;
        bool held;
    };
    const Case cases[] = {
        {"pass-through", false, false, true},
        {"pass-through in block mode", false, true, false},
        {"a cipher of its own", true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClientOptions options;
        options.fakeProvider = c.fakeProvider;
        options.blockMode = c.blockMode;
        tsim::Options serverOptions;
        if (c.fakeProvider)
            serverOptions.crypto = FakeCrypto({}, std::make_shared<std::string>());
        Connected pair(options, serverOptions);
        ASSERT_TRUE(pair.connected);
        EXPECT_EQ(pair.Handle()->heldPath.load(), c.held);
        // Whichever path it takes, a frame queued without flush leaves with the next flush.
        ASSERT_EQ(xw_do_tcp_send(pair.Handle(), "held", 4, 0, 0, nullptr, 0), 1);
        ASSERT_EQ(xw_do_tcp_send(pair.Handle(), "flush", 5, 1, 0, nullptr, 0), 1);
        std::vector<std::string> frames;
        while (frames.size() < 2)
        {
            const std::optional<Bytes> frame = pair.session->NextFrame(LONG_WAIT);
            ASSERT_TRUE(frame);
            if (!pair.session->BlockMode())
                frames.push_back(ToText(*frame));
            else
                for (const Bytes& inner : tsim::Session::SplitBlock(*frame, options.prefixWidth))
                    frames.push_back(ToText(inner));
        }
        EXPECT_EQ(frames, (std::vector<std::string>{"held", "flush"}));
    }
}

// One step of a sender: a frame (null bytes when `null`), with or without flush, or the flush parameter.
struct Step
{
    std::string text;
    uint32_t length = 0;
    bool null = false;
    bool flush = false;
    bool flushParameter = false;
};

struct Outcome
{
    std::vector<std::string> answers; // per step: the result and the error text
    std::vector<Bytes> frames;        // what the server received, in order
};

// Runs of frames without flush go through xw_do_tcp_send_frames, which stops at a refused frame; the
// frames after it go on in a new call, as a caller that goes on after a refusal sends them. Each frame
// of a run gets the answer xw_do_tcp_send would give it: 1 and the buffer as it was, or 0 and its text.
void SendRun(_vtcp_connection* handle, const std::vector<Step>& run, std::vector<std::string>& answers)
{
    std::vector<xw_tcp_frame> frames;
    for (const Step& step : run)
        frames.push_back({step.null ? nullptr : step.text.data(), step.length});
    size_t from = 0;
    while (from < frames.size())
    {
        char error[256] = "untouched";
        const auto count = static_cast<uint32_t>(frames.size() - from);
        const int32_t sent = xw_do_tcp_send_frames(handle, frames.data() + from, count, error, sizeof error);
        EXPECT_GE(sent, 0);
        EXPECT_LE(sent, static_cast<int32_t>(count));
        for (int32_t i = 0; i < sent; ++i)
            answers.push_back("1 untouched");
        from += static_cast<size_t>(sent);
        if (from < frames.size())
        {
            answers.push_back(std::string("0 ") + error);
            ++from;
        }
    }
}

// `between`, when given, runs before each step with the connection's handle; `together` sends the runs
// of frames without flush through SendRun.
Outcome SendSteps(int prefixWidth, bool held, const std::vector<Step>& steps, size_t expectedFrames,
                  const std::function<void(_vtcp_connection*)>& between = {}, bool together = false)
{
    Outcome outcome;
    ClientOptions options;
    options.prefixWidth = prefixWidth;
    options.packetsTmo = 60000; // frames without flush wait for one
    Connected pair(options);
    EXPECT_TRUE(pair.connected);
    if (!pair.connected)
        return outcome;
    EXPECT_TRUE(pair.Handle()->heldPath.load());
    if (!held)
        pair.Handle()->heldPath.store(false);
    std::vector<Step> run;
    for (size_t at = 0; at < steps.size(); ++at)
    {
        const Step& step = steps[at];
        if (together && !step.flush && !step.flushParameter)
        {
            run.push_back(step);
            const bool last = at + 1 == steps.size() || steps[at + 1].flush || steps[at + 1].flushParameter;
            if (last)
            {
                if (between)
                    between(pair.Handle());
                SendRun(pair.Handle(), run, outcome.answers);
                run.clear();
            }
            continue;
        }
        if (between)
            between(pair.Handle());
        char error[256] = "untouched";
        int32_t result = 0;
        if (step.flushParameter)
            result =
                xw_tcp_set_connection_param(pair.Handle(), XW_TCP_PARAM_FLUSH, 1, 0, 0, error, sizeof error);
        else
            result = xw_do_tcp_send(pair.Handle(), step.null ? nullptr : step.text.data(), step.length,
                                    step.flush ? 1 : 0, 0, error, sizeof error);
        outcome.answers.push_back(std::to_string(result) + " " + error);
    }
    for (size_t i = 0; i < expectedFrames; ++i)
    {
        std::optional<Bytes> frame = pair.session->NextFrame(LONG_WAIT);
        if (!frame)
            break;
        outcome.frames.push_back(std::move(*frame));
    }
    // Nothing more came (a short look, not a timing).
    EXPECT_FALSE(pair.session->NextFrame(Milliseconds(100)));
    return outcome;
}

// Every kind of frame and refusal, held and flushed in turn, through both paths and both prefix widths.
TEST(XwLinkHeldPath, AnswersAndSendsAsTheFullPath)
{
    for (const int width : {2, 4})
    {
        SCOPED_TRACE("prefix width " + std::to_string(width));
        const uint32_t most = xw_link::MaxFrameFor(width);
        // The largest frame of a 2-byte prefix; past it with a 4-byte one.
        const uint32_t large = width == 2 ? most : 70000;
        auto frame = [](std::string text, bool flush)
        {
            Step step;
            step.length = static_cast<uint32_t>(text.size());
            step.text = std::move(text);
            step.flush = flush;
            return step;
        };
        std::vector<Step> steps = {
            frame("first", false),
            frame("", false),
            frame(std::string(1, 'x'), false),
            frame(std::string(large, 'L'), false),
            frame("after large", false),
            frame("flushed", true),
            frame("held again", false),
        };
        Step nullFrame;
        nullFrame.null = true;
        nullFrame.length = 5;
        steps.push_back(nullFrame); // refused: bytes missing
        nullFrame.length = 0;
        steps.push_back(nullFrame); // an empty frame
        if (width == 2)
            steps.push_back(frame(std::string(most + 1, 'T'), false)); // refused: past the prefix
        steps.push_back(frame("before the parameter", false));
        Step parameter;
        parameter.flushParameter = true;
        steps.push_back(parameter);
        steps.push_back(frame("last", true));
        // The empty frames go out as keep-alives do, which the server passes over.
        const size_t expected = 8;

        const Outcome full = SendSteps(width, false, steps, expected);
        const Outcome held = SendSteps(width, true, steps, expected);
        EXPECT_EQ(held.answers, full.answers);
        ASSERT_EQ(full.frames.size(), expected) << testing::PrintToString(full.answers);
        EXPECT_EQ(held.frames, full.frames);
        EXPECT_NE(full.answers[7].find("Wrong input params was set."), std::string::npos) << full.answers[7];
        EXPECT_EQ(full.answers[7][0], '0');
        // Frames sent together answer and arrive as frames sent one by one, on either path.
        for (const bool path : {true, false})
        {
            SCOPED_TRACE(path ? "held path, together" : "full path, together");
            const Outcome together = SendSteps(width, path, steps, expected, {}, true);
            EXPECT_EQ(together.answers, full.answers);
            EXPECT_EQ(together.frames, full.frames);
        }
    }
}

// Frames sent together on a connection that is not the one checked last, and on a handle that is not a
// connection's, answer as frames sent one by one there.
TEST(XwLinkHeldPath, FramesSentTogetherCheckTheHandleAsOneByOne)
{
    Connected other(ClientOptions{});
    ASSERT_TRUE(other.connected);
    const auto lookAway = [&](_vtcp_connection*)
    {
        int32_t count = 0;
        ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(other.Handle(), &count, nullptr, 0), 1);
    };
    auto frame = [](std::string text, bool flush)
    {
        Step step;
        step.length = static_cast<uint32_t>(text.size());
        step.text = std::move(text);
        step.flush = flush;
        return step;
    };
    const std::vector<Step> steps = {frame("one", false), frame("two", false), frame("three", false),
                                     frame("flushed", true)};
    const Outcome alone = SendSteps(2, true, steps, 4, lookAway);
    const Outcome together = SendSteps(2, true, steps, 4, lookAway, true);
    EXPECT_EQ(together.answers, alone.answers);
    ASSERT_EQ(alone.frames.size(), 4u);
    EXPECT_EQ(together.frames, alone.frames);

    const xw_tcp_frame frames[] = {{"a", 1}, {"b", 1}};
    for (_vtcp_connection* handle :
         {static_cast<_vtcp_connection*>(nullptr), reinterpret_cast<_vtcp_connection*>(&other)})
    {
        char one[256] = "untouched";
        char both[256] = "untouched";
        EXPECT_EQ(xw_do_tcp_send(handle, "a", 1, 0, 0, one, sizeof one), 0);
        EXPECT_EQ(xw_do_tcp_send_frames(handle, frames, 2, both, sizeof both), 0);
        EXPECT_STREQ(both, one);
    }
    char error[256] = "untouched";
    EXPECT_EQ(xw_do_tcp_send_frames(other.Handle(), frames, 0, error, sizeof error), 0);
    EXPECT_EQ(xw_do_tcp_send_frames(other.Handle(), nullptr, 2, error, sizeof error), 0);
    EXPECT_STREQ(error, "untouched");
}

// A frame without flush on the connection whose handle was checked last takes a short way to the held
// path; one on another connection finds its handle in the table first. Both answer and send alike.
TEST(XwLinkHeldPath, AHandleFoundInTheTableAnswersAsTheOneCheckedLast)
{
    Connected other(ClientOptions{});
    ASSERT_TRUE(other.connected);
    // A look at the other connection's handle makes it the one checked last.
    const auto lookAway = [&](_vtcp_connection*)
    {
        int32_t count = 0;
        ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(other.Handle(), &count, nullptr, 0), 1);
    };
    for (const int width : {2, 4})
    {
        SCOPED_TRACE("prefix width " + std::to_string(width));
        // The largest frame of a 2-byte prefix and one past it; both fit a 4-byte one.
        const uint32_t most = width == 2 ? xw_link::MaxFrameFor(width) : 70000;
        // held, empty, large, refused (null bytes; past the prefix), flushed, the flush parameter
        struct Row
        {
            uint32_t length;
            bool null;
            bool flush;
            bool flushParameter;
        };
        const Row rows[] = {
            {4, false, false, false}, {0, false, false, false},        {most, false, false, false},
            {5, true, false, false},  {most + 1, false, false, false}, {7, false, true, false},
            {9, false, false, false}, {0, false, false, true},         {3, false, true, false},
        };
        std::vector<Step> steps;
        for (const Row& row : rows)
        {
            Step step;
            step.length = row.length;
            step.text = std::string(row.null ? 0 : row.length, static_cast<char>('a' + steps.size()));
            step.null = row.null;
            step.flush = row.flush;
            step.flushParameter = row.flushParameter;
            steps.push_back(step);
        }
        // The empty frame goes out as a keep-alive, which the server passes over; a 4-byte prefix
        // carries the frame past a 2-byte one's limit.
        const size_t expected = width == 2 ? 5 : 6;
        for (const bool held : {true, false})
        {
            SCOPED_TRACE(held ? "held path" : "full path");
            const Outcome last = SendSteps(width, held, steps, expected);
            const Outcome searched = SendSteps(width, held, steps, expected, lookAway);
            EXPECT_EQ(searched.answers, last.answers);
            ASSERT_EQ(last.frames.size(), expected) << testing::PrintToString(last.answers);
            EXPECT_EQ(searched.frames, last.frames);
            EXPECT_EQ(last.answers[3].substr(0, 2), "0 ") << last.answers[3];
        }
    }
}

// After a refused frame of `frameSize` bytes: the text names the full queue and its bound, the queue's peak
// stays within the bound but a further frame would pass it, and every queued frame is counted.
void ExpectQueueFullAtItsBound(Connected& pair, const char* error, uint64_t limit, std::size_t frameSize)
{
    EXPECT_NE(std::string(error).find("Send queue is full"), std::string::npos) << error;
    EXPECT_NE(std::string(error).find("the limit is " + std::to_string(limit) + " bytes"), std::string::npos)
        << error;
    uint64_t queued = 0;
    uint64_t peak = 0;
    ASSERT_EQ(xw_tcp_get_buffered_send_bytes(pair.Handle(), &queued, &peak, nullptr, 0), 1);
    EXPECT_LE(peak, limit);
    EXPECT_LE(queued, peak);
    EXPECT_GT(peak + frameSize + 1024 + 2, limit);
    int32_t count = 0;
    ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(pair.Handle(), &count, nullptr, 0), 1);
    EXPECT_EQ(static_cast<uint64_t>(count) * (frameSize + 2), queued);
}

// A server that stops reading: frames held without flush, sent one by one or several in one call, fill
// the queue to its bound, counted with the frames already queued; the frame that finds no room is refused
// (and stops its call) with the text that names the bound, and every frame before it is queued and counted.
TEST(XwLinkHeldPath, HeldFramesFillTheQueueToItsBoundAndNoFurther)
{
    for (const int perCall : {1, 3})
    {
        SCOPED_TRACE(std::to_string(perCall) + " frames a call");
        const uint64_t limit = 65536;
        const testsupport::ScopedEnvironment bound("XW_SEND_QUEUE_LIMIT", std::to_string(limit));
        Connected pair(ClientOptions{});
        ASSERT_TRUE(pair.connected);
        ASSERT_TRUE(pair.Handle()->heldPath.load());
        ASSERT_EQ(xw_do_tcp_send(pair.Handle(), "settle", 6, 1, 0, nullptr, 0), 1);
        ASSERT_TRUE(pair.session->NextFrame(LONG_WAIT));
        pair.session->StopReading();
        const std::vector<unsigned char> frame(3000, 'h');
        const std::vector<xw_tcp_frame> frames(
            static_cast<std::size_t>(perCall),
            xw_tcp_frame{frame.data(), static_cast<uint32_t>(frame.size())});
        char error[256] = {};
        // The frames one call takes: through the one-frame entry, or all in one call.
        const auto send = [&]
        {
            if (perCall == 1)
                return xw_do_tcp_send(pair.Handle(), frame.data(), static_cast<uint32_t>(frame.size()), 0, 0,
                                      error, sizeof error);
            return xw_do_tcp_send_frames(pair.Handle(), frames.data(), static_cast<uint32_t>(frames.size()),
                                         error, sizeof error);
        };
        // Far more than the bound and the sockets' buffers: one call must fail.
        const uint64_t most = 64 * 1024 * 1024 / (frames.size() * frame.size());
        uint64_t calls = 0;
        int32_t taken = perCall;
        while (calls < most && (taken = send()) == perCall)
            ++calls;
        ASSERT_LT(calls, most);
        EXPECT_LT(taken, perCall);
        ExpectQueueFullAtItsBound(pair, error, limit, frame.size());
    }
}

// Senders on several threads, held and flushed frames mixed: every accepted frame arrives once, and each
// thread's frames arrive in the order it sent them.
TEST(XwLinkHeldPath, ConcurrentSendersKeepTheirOrder)
{
    Connected pair(ClientOptions{});
    ASSERT_TRUE(pair.connected);
    ASSERT_TRUE(pair.Handle()->heldPath.load());
    constexpr int THREADS = 3;
    constexpr int FRAMES = 3000;
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int t = 0; t < THREADS; ++t)
        senders.emplace_back(
            [&, t]
            {
                for (int i = 0; i < FRAMES; ++i)
                {
                    const std::string text = std::to_string(t) + ":" + std::to_string(i);
                    // Thread 0 flushes every frame, the others one in a hundred; thread 2 sends the
                    // frames between its flushes three at a time.
                    const int flush = t == 0 || i % 100 == 99 ? 1 : 0;
                    if (t == 2 && flush == 0 && i % 3 == 0 && i + 2 < FRAMES && (i + 1) % 100 != 99 &&
                        (i + 2) % 100 != 99)
                    {
                        const std::string second = std::to_string(t) + ":" + std::to_string(i + 1);
                        const std::string third = std::to_string(t) + ":" + std::to_string(i + 2);
                        const xw_tcp_frame frames[] = {{text.data(), static_cast<uint32_t>(text.size())},
                                                       {second.data(), static_cast<uint32_t>(second.size())},
                                                       {third.data(), static_cast<uint32_t>(third.size())}};
                        const int32_t sent = xw_do_tcp_send_frames(pair.Handle(), frames, 3, nullptr, 0);
                        refused.fetch_add(3 - sent);
                        i += 2;
                        continue;
                    }
                    if (xw_do_tcp_send(pair.Handle(), text.data(), static_cast<uint32_t>(text.size()), flush,
                                       0, nullptr, 0) != 1)
                        refused.fetch_add(1);
                }
            });
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_EQ(refused.load(), 0);
    ASSERT_EQ(xw_tcp_set_connection_param(pair.Handle(), XW_TCP_PARAM_FLUSH, 1, 0, 0, nullptr, 0), 1);
    int next[THREADS] = {};
    for (int n = 0; n < THREADS * FRAMES; ++n)
    {
        const std::optional<Bytes> frame = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << "after " << n << " frames";
        const std::string text = ToText(*frame);
        const size_t colon = text.find(':');
        ASSERT_NE(colon, std::string::npos) << text;
        const int t = std::stoi(text.substr(0, colon));
        ASSERT_TRUE(t >= 0 && t < THREADS) << text;
        EXPECT_EQ(std::stoi(text.substr(colon + 1)), next[t]) << text;
        next[t] = std::stoi(text.substr(colon + 1)) + 1;
    }
    EXPECT_FALSE(pair.session->NextFrame(Milliseconds(100)));
}

// Frames held without flush while the send thread writes the batches before them: the thread takes them
// when a batch of them waits or a flush asks for them, else at its poll. None is left behind, with or
// without a flush after the last one, sent one by one or together, and all arrive in order.
TEST(XwLinkHeldPath, FramesHeldWhileTheSendThreadWritesLeaveWithoutAFlush)
{
    enum class Way
    {
        ALONE,    // xw_do_tcp_send
        TOGETHER, // xw_do_tcp_send_frames
        WIRE,     // xw_do_tcp_send_wire, the frames already prefixed
    };
    struct Case
    {
        const char* name;
        Way way;
        bool flushAfter;
    };
    const Case cases[] = {
        {"one by one, no flush after", Way::ALONE, false},
        {"one by one, a flush right after", Way::ALONE, true},
        {"together, no flush after", Way::TOGETHER, false},
        {"together, a flush right after", Way::TOGETHER, true},
        {"in wire form, no flush after", Way::WIRE, false},
        {"in wire form, a flush right after", Way::WIRE, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Connected pair(ClientOptions{});
        ASSERT_TRUE(pair.connected);
        ASSERT_TRUE(pair.Handle()->heldPath.load());
        // Several batches that wake the send thread, then a short tail that wakes nobody.
        std::vector<std::string> texts;
        for (int i = 0; i < 400; ++i)
            texts.push_back(std::to_string(i) + ":" + std::string(1000, static_cast<char>('a' + i % 26)));
        for (int i = 400; i < 405; ++i)
            texts.push_back(std::to_string(i) + ":tail");
        for (size_t i = 0; i < texts.size();)
        {
            const size_t count = c.way != Way::ALONE ? std::min<size_t>(3, texts.size() - i) : 1;
            std::vector<xw_tcp_frame> frames;
            for (size_t k = 0; k < count; ++k)
                frames.push_back({texts[i + k].data(), static_cast<uint32_t>(texts[i + k].size())});
            int32_t sent = 0;
            if (c.way == Way::ALONE)
                sent = xw_do_tcp_send(pair.Handle(), frames[0].bytes, frames[0].length, 0, 0, nullptr, 0);
            else if (c.way == Way::TOGETHER)
                sent = xw_do_tcp_send_frames(pair.Handle(), frames.data(), static_cast<uint32_t>(count),
                                             nullptr, 0);
            else
            {
                const std::vector<unsigned char> run = WireRun(frames, pair.Handle()->prefixWidth);
                sent = xw_do_tcp_send_wire(pair.Handle(), run.data(), run.size(),
                                           static_cast<uint32_t>(count), nullptr, 0);
            }
            ASSERT_EQ(sent, static_cast<int32_t>(count)) << "at frame " << i;
            i += count;
        }
        if (c.flushAfter)
        {
            texts.push_back("flushed");
            ASSERT_EQ(xw_do_tcp_send(pair.Handle(), "flushed", 7, 1, 0, nullptr, 0), 1);
        }
        for (size_t n = 0; n < texts.size(); ++n)
        {
            const std::optional<Bytes> frame = pair.session->NextFrame(LONG_WAIT);
            ASSERT_TRUE(frame) << "after " << n << " frames";
            ASSERT_EQ(ToText(*frame), texts[n]);
        }
        int32_t left = -1;
        ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(pair.Handle(), &left, nullptr, 0), 1);
        EXPECT_EQ(left, 0);
    }
}

// A run in wire form that does not end with its last frame (cut short, or longer than its count says)
// sends the whole frames before the one that does not fit and answers their number with a text; a frame
// past the largest the width allows is refused as the full path refuses it.
TEST(XwLinkHeldPath, AWireRunThatIsNotWholeFramesSendsTheFramesBeforeItsFault)
{
    Connected pair(ClientOptions{});
    ASSERT_TRUE(pair.connected);
    const int width = pair.Handle()->prefixWidth;
    const std::vector<xw_tcp_frame> frames = {{"one", 3}, {"two", 3}, {"three", 5}};
    std::vector<unsigned char> run = WireRun(frames, width);
    char error[256] = "untouched";
    EXPECT_EQ(xw_do_tcp_send_wire(pair.Handle(), run.data(), run.size() - 2, 3, error, sizeof error), 2);
    EXPECT_STREQ(error, "Frames cut short");
    std::strcpy(error, "untouched");
    EXPECT_EQ(xw_do_tcp_send_wire(pair.Handle(), run.data(), run.size(), 4, error, sizeof error), 3);
    EXPECT_STREQ(error, "Frames cut short");
    // A length past the largest frame: the full path's refusal and text.
    std::vector<unsigned char> large(static_cast<size_t>(width));
    xw_link::PutPrefix(large.data(), width, pair.Handle()->MaxFrame() + 1);
    large.resize(large.size() + pair.Handle()->MaxFrame() + 1, 'x');
    std::strcpy(error, "untouched");
    EXPECT_EQ(xw_do_tcp_send_wire(pair.Handle(), large.data(), large.size(), 1, error, sizeof error), 0);
    EXPECT_NE(std::string(error).find("exceeds the limit"), std::string::npos) << error;
    ASSERT_EQ(xw_do_tcp_send(pair.Handle(), "end", 3, 1, 0, nullptr, 0), 1);
    for (const char* expected : {"one", "two", "one", "two", "three", "end"})
    {
        const std::optional<Bytes> frame = pair.session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << expected;
        EXPECT_EQ(ToText(*frame), expected);
    }
}

// A queue bound far below what the senders send: frames without flush keep waiting for room while frames
// are held (one by one and several in one call, on one thread and on several). Without flushes the held
// frames never wake the send thread (the bound stays below a batch), so a frame that waits for room lends
// them to it. Every frame is accepted, arrives once, and each thread's frames arrive in the order it sent
// them; nothing is left counted.
TEST(XwLinkHeldPath, FramesThatWaitForRoomBehindHeldOnesKeepTheirOrder)
{
    struct Case
    {
        const char* name;
        int threads;
        int flushEvery; // 0: no frame flushed
    };
    const Case cases[] = {
        {"one sender, no flush", 1, 0},
        {"one sender, a flush now and then", 1, 100},
        {"three senders, a flush now and then", 3, 100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int threads = c.threads;
        const testsupport::ScopedEnvironment bound("XW_SEND_QUEUE_LIMIT", "65536");
        Connected pair(ClientOptions{});
        ASSERT_TRUE(pair.connected);
        ASSERT_TRUE(pair.Handle()->heldPath.load());
        constexpr int FRAMES = 2000;
        const std::string filler(2000, 'w');
        std::atomic<int> refused{0};
        const auto text = [&](int t, int i)
        { return std::to_string(t) + ":" + std::to_string(i) + ":" + filler; };
        std::vector<std::thread> senders;
        for (int t = 0; t < threads; ++t)
            senders.emplace_back(
                [&, t]
                {
                    for (int i = 0; i < FRAMES;)
                    {
                        // Every other thread sends three frames a call.
                        if (t % 2 == 1 && i + 3 <= FRAMES)
                        {
                            const std::string texts[] = {text(t, i), text(t, i + 1), text(t, i + 2)};
                            const xw_tcp_frame frames[] = {
                                {texts[0].data(), static_cast<uint32_t>(texts[0].size())},
                                {texts[1].data(), static_cast<uint32_t>(texts[1].size())},
                                {texts[2].data(), static_cast<uint32_t>(texts[2].size())}};
                            refused.fetch_add(3 -
                                              xw_do_tcp_send_frames(pair.Handle(), frames, 3, nullptr, 0));
                            i += 3;
                            continue;
                        }
                        const std::string one = text(t, i);
                        if (xw_do_tcp_send(pair.Handle(), one.data(), static_cast<uint32_t>(one.size()),
                                           c.flushEvery != 0 && i % c.flushEvery == c.flushEvery - 1 ? 1 : 0,
                                           0, nullptr, 0) != 1)
                            refused.fetch_add(1);
                        ++i;
                    }
                });
        for (std::thread& sender : senders)
            sender.join();
        ASSERT_EQ(refused.load(), 0);
        ASSERT_EQ(xw_tcp_set_connection_param(pair.Handle(), XW_TCP_PARAM_FLUSH, 1, 0, 0, nullptr, 0), 1);
        std::vector<int> next(static_cast<size_t>(threads), 0);
        for (int n = 0; n < threads * FRAMES; ++n)
        {
            const std::optional<Bytes> frame = pair.session->NextFrame(LONG_WAIT);
            ASSERT_TRUE(frame) << "after " << n << " frames";
            const std::string got = ToText(*frame);
            const size_t colon = got.find(':');
            ASSERT_NE(colon, std::string::npos) << got.substr(0, 20);
            const int t = std::stoi(got.substr(0, colon));
            ASSERT_TRUE(t >= 0 && t < threads) << got.substr(0, 20);
            ASSERT_EQ(got, text(t, next[static_cast<size_t>(t)])) << "frame " << n;
            ++next[static_cast<size_t>(t)];
        }
        int32_t left = -1;
        ASSERT_EQ(xw_tcp_get_buffered_send_msg_count(pair.Handle(), &left, nullptr, 0), 1);
        EXPECT_EQ(left, 0);
    }
}
} // namespace
} // namespace xwlink_test
