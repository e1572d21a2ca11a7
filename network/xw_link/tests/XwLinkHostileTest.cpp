// A hostile or broken server after set-up: lengths and sizes that pass what arrived or any limit, blocks
// whose frames pass the block's end, answers that are cut or malformed. The client never reads or
// allocates beyond what arrived or its limits: it names the fault and drops the connection.

#include "XwLinkTestSupport.h"

namespace xwlink_test
{
namespace
{
// Builds a length prefix of the given width so that a case can announce any length, whatever
// follows it. The buffer is sized from width first because PutPrefix writes through a bare
// pointer, so width must not be negative; the cases use 2 and 4.
Bytes Prefix(int width, uint32_t value)
{
    Bytes bytes(static_cast<size_t>(width));
    xw_link::PutPrefix(bytes.data(), width, value);
    return bytes;
}

// Joins the parts in order with nothing between them, so a case spells out the exact bytes on the
// wire and a wrong length stays wrong.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes U32(uint32_t value)
{
    Bytes bytes(4);
    xw_link::PutU32(bytes.data(), value);
    return bytes;
}

// One way to break the protocol and the trace it must leave. Cases are filled by position, so a
// new field belongs at the end with a default, as frames has.
struct HostileCase
{
    const char* name;
    int prefixWidth;
    bool blockMode;
    std::function<void(tsim::Session&)> act;
    std::string error; // the start of the transport's last error when the connection is lost
    size_t frames = 0; // frames delivered before the fault
};

class XwLinkHostile : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(XwLinkHostile, NamesTheFaultAndDrops)
{
    const HostileCase& c = GetParam();
    tsim::Options serverOptions;
    serverOptions.prefixWidth = c.prefixWidth;
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    options.prefixWidth = c.prefixWidth;
    options.blockMode = c.blockMode;
    // Bounds the wait for bytes that never come: the cut-short cases end by this timeout, which
    // must run out well within LONG_WAIT.
    options.checkTmo = 1;
    Client client(options);
    ASSERT_TRUE(client.Connect()) << client.LostError();
    auto session = server.WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
    // Without this check a block case could run on a connection that fell back to single frames
    // and exercise the wrong reader.
    ASSERT_EQ(session->BlockMode(), c.blockMode);
    c.act(*session);
    // The count and the error text are read only after the connection has ended, so a frame
    // delivered after the fault would be counted too.
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(client.Count(XW_TCP_EVENT_FRAME), c.frames);
    // rfind with position 0 tries only the start of the text, so it yields 0 when LostError begins
    // with the expected words and npos otherwise.
    EXPECT_EQ(client.LostError().rfind(c.error, 0), 0u) << client.LostError();
}

const Bytes ASTA = ToBytes("ASTA");
const Bytes AFIN = ToBytes("AFIN");

INSTANTIATE_TEST_SUITE_P(
    Server, XwLinkHostile,
    ::testing::Values(
        HostileCase{"LongPrefixPastTheLimit", 4, false,
                    [](tsim::Session& s) {
                        // 0x7FFFFFF0 is 2147483632, far above the limit of 16777216, and only four
                        // bytes follow. The error must come from the prefix alone, not from
                        // waiting for the rest.
                        s.SendRaw(Concat({Prefix(4, 0x7FFFFFF0), ToBytes("tiny")}));
                    },
                    "Application error: Frame of 2147483632 bytes exceeds the limit of 16777216 bytes"},
        HostileCase{"FrameCutShort", 2, false,
                    [](tsim::Session& s) {
                        // The prefix promises 1000 bytes and 10 arrive. The length is within the
                        // limit, so the fault shows only when the wait for the other 990 runs out.
                        s.SendRaw(Concat({Prefix(2, 1000), ToBytes("only ten b")}));
                    },
                    "Timeout has expired. Connection with server was lost.: Can't get data from net"},
        HostileCase{"BlockFramePastTheBlock", 2, true,
                    [](tsim::Session& s) {
                        // The block holds 2 bytes of prefix and 10 of data, 12 in all, while its
                        // inner frame claims 500. The inner length must be checked against the
                        // block, not against the frame limit.
                        s.SendAlone(Concat({Prefix(2, 500), ToBytes("ten bytes!")}));
                    },
                    "Application error: Wrong frame length 500 in a received block of 12 bytes"},
        HostileCase{"BlockSecondFramePastTheBlock", 2, true,
                    [](tsim::Session& s) {
                        // The first frame takes 2 + 3 of the block's 10 bytes and is delivered,
                        // hence the frame count of 1. The second claims 9 bytes where only 3 are
                        // left after its prefix.
                        s.SendAlone(Concat({Prefix(2, 3), ToBytes("one"), Prefix(2, 9), ToBytes("two")}));
                    },
                    "Application error: Wrong frame length 9 in a received block of 10 bytes", 1},
        HostileCase{
            "ErrorTextOfAnySize", 2, false,
            [](tsim::Session& s) { s.SendMessageAnswer(3, 5, 0xFFFFFFF0u, ToBytes("short")); },
            "Application error: Read error message: Wait for error message size but received wrong value: "
            "4294967280"},
        HostileCase{"InformationCutShort", 2, false,
                    [](tsim::Session& s) { s.SendMessageAnswer(4, 5, 400, ToBytes("only a little")); },
                    "Application error: Read message info: Wait for message text Timeout has expired."},
        HostileCase{
            "AnswerOfAnotherKind", 2, false,
            [](tsim::Session& s) {
                // An all-ones prefix introduces an answer instead of a frame. The field after ASTA
                // is 1, the value the error quotes; the AnswerWithoutItsEnd case puts 4 there and
                // gets past this check.
                s.SendRaw(Concat({Prefix(2, 0xFFFF), U32(1), ASTA, U32(1), U32(7), U32(1), AFIN}));
            },
            "Application error: Read request answer: Wait for request answer identifier but wrong value "
            "received: 1"},
        HostileCase{
            "EncryptedAnswerOfNoSize", 2, false,
            [](tsim::Session& s) {
                // Processing identifier 2 selects the encrypted form, whose size is written in the
                // connection's prefix width. Zero must be refused before anything is read or
                // decrypted.
                s.SendRaw(Concat({Prefix(2, 0xFFFF), U32(2), Prefix(2, 0)}));
            },
            "Application error: Read request answer: Wait for request answer encrypted size but received "
            "wrong value: 0"},
        HostileCase{
            "EncryptedAnswerPastTheLimit", 4, false,
            [](tsim::Session& s) {
                // The size 0x40000000 is 1073741824, which needs the 4-byte width to be expressed
                // at all. No data follows it, so the size itself has to be refused.
                s.SendRaw(Concat({Prefix(4, 0xFFFFFFFF), U32(2), Prefix(4, 0x40000000)}));
            },
            "Application error: Read request answer: Wait for request answer encrypted size but received "
            "wrong value: 1073741824"},
        HostileCase{
            "AnswerOfUnknownProcessing", 2, false,
            [](tsim::Session& s) {
                s.SendRaw(Concat({Prefix(2, 0xFFFF), U32(9)}));
            },
            "Application error: Read request answer: Wait for request answer processing identifier but "
            "received wrong value: 9"},
        HostileCase{
            "AnswerWithoutItsEnd", 2, false,
            [](tsim::Session& s)
            {
                // Well formed up to its last field: the length 3 covers "ok" and its zero byte,
                // and then XXXX stands where AFIN belongs. The error quotes the four bytes
                // received.
                s.SendRaw(Concat({Prefix(2, 0xFFFF), U32(1), ASTA, U32(4), U32(1), U32(3), ToBytes("ok"),
                                  Bytes{0}, ToBytes("XXXX")}));
            },
            "Application error: Read request answer: Wait for XW_END_REQUEST_ANSWER_MAGIC but wrong data was "
            "received from server - \"XXXX\"."}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the cases above: a length check that is too strict would fail here. A frame
// of 200000 bytes is more than a 2-byte prefix can express (65535) and well under the limit of
// 16777216, and it must pass unchanged in both directions.
TEST(XwLinkHostileLimits, LongPrefixesUpToTheLimitAreCarried)
{
    tsim::Options serverOptions;
    serverOptions.prefixWidth = 4;
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    options.prefixWidth = 4;
    Client client(options);
    ASSERT_TRUE(client.Connect()) << client.LostError();
    auto session = server.WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
    const Bytes large(200000, 'L');
    ASSERT_TRUE(session->SendFrame(large));
    ASSERT_TRUE(client.WaitFrames(1, LONG_WAIT));
    EXPECT_EQ(client.Frames()[0], large);
    ASSERT_EQ(
        xw_do_tcp_send(client.Handle(), large.data(), static_cast<uint32_t>(large.size()), 1, 0, nullptr, 0),
        1);
    auto echoed = session->NextFrame(LONG_WAIT);
    ASSERT_TRUE(echoed);
    EXPECT_EQ(*echoed, large);
}
} // namespace
} // namespace xwlink_test
