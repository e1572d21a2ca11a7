// The simulator's receive path over a plain loopback socket: frames of every size, written in chunks
// that cut them anywhere, arrive whole and in order, also frames longer than the session's read buffer
// and frames that start anywhere in it; empty frames count as keep-alives; a length past the limit ends
// the session with its failure; a crypto of the options sees each frame's own bytes.

#include <gtest/gtest.h>

#include "tsim/Tsim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
using tsim::Bytes;
constexpr auto WAIT = std::chrono::seconds(10);

// Turns every byte over (its own inverse), so a frame decrypted with another frame's tail shows.
class FlipCrypto : public tsim::ServerCrypto
{
public:
    bool Decrypt(const Bytes& cipher, Bytes& plain) override
    {
        plain.resize(cipher.size());
        for (size_t i = 0; i < cipher.size(); ++i)
            plain[i] = static_cast<unsigned char>(~cipher[i]);
        return true;
    }
};

class RawClient
{
public:
    explicit RawClient(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(m_fd); }
    bool Connected() const { return m_connected; }
    // Writes the bytes in sends of at most chunk bytes each.
    bool Write(const Bytes& bytes, size_t chunk)
    {
        for (size_t at = 0; at < bytes.size();)
        {
            const ssize_t n =
                ::send(m_fd, bytes.data() + at, std::min(chunk, bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

Bytes Payload(size_t size, int seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xFF);
    return bytes;
}

void AppendFrame(Bytes& stream, int width, size_t length, const Bytes& payload)
{
    for (int b = width - 1; b >= 0; --b)
        stream.push_back(static_cast<unsigned char>(length >> (8 * b)));
    stream.insert(stream.end(), payload.begin(), payload.end());
}

struct FramesCase
{
    const char* name;
    int width;
    std::vector<size_t> sizes; // 0: an empty frame (keep-alive)
    size_t chunk;              // the most bytes one send writes
    bool flip = false;         // a crypto of the options turns the bytes over
};

class SessionFrames : public ::testing::TestWithParam<FramesCase>
{
};

std::vector<size_t> ManySizes()
{
    std::vector<size_t> sizes;
    for (size_t i = 0; i < 300; ++i)
        sizes.push_back(i % 50 == 7 ? 0 : 1 + (i * 397) % 3000);
    return sizes;
}

TEST_P(SessionFrames, ArriveWholeAndInOrder)
{
    const FramesCase c = GetParam();
    tsim::Options options;
    options.prefixWidth = c.width;
    options.negotiation = false;
    options.readCheckInterval = false;
    if (c.flip)
        options.crypto = [] { return std::make_unique<FlipCrypto>(); };
    tsim::Server server(options);
    ASSERT_TRUE(server.Listening());
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    auto session = server.WaitSession(WAIT);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->WaitReady(WAIT)) << session->Failure();

    Bytes stream;
    std::vector<Bytes> expected;
    size_t keepAlives = 0;
    for (size_t i = 0; i < c.sizes.size(); ++i)
    {
        const Bytes payload = Payload(c.sizes[i], static_cast<int>(i));
        AppendFrame(stream, c.width, payload.size(), payload);
        if (payload.empty())
            ++keepAlives;
        else
            expected.push_back(payload);
    }
    ASSERT_TRUE(client.Write(stream, c.chunk));
    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto frame = session->NextFrame(WAIT);
        ASSERT_TRUE(frame) << "frame " << i << ": " << session->Failure();
        Bytes want = expected[i];
        if (c.flip)
            for (auto& b : want)
                b = static_cast<unsigned char>(~b);
        ASSERT_EQ(frame->size(), want.size()) << "frame " << i;
        EXPECT_TRUE(*frame == want) << "frame " << i;
    }
    EXPECT_TRUE(session->WaitKeepAlives(keepAlives, WAIT));
    EXPECT_EQ(session->KeepAlivesReceived(), keepAlives);
    EXPECT_EQ(session->Failure(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SessionFrames,
    ::testing::Values(FramesCase{"ManyInOneWrite", 2, ManySizes(), 1 << 20},
                      FramesCase{"CutEverySevenBytes", 2, {1, 40, 3, 0, 700, 2, 1500, 5}, 7},
                      FramesCase{"LongerThanTheReadBuffer", 4, {3, 100000, 1, 300000, 0, 64000, 2}, 8191},
                      FramesCase{"LargestShortFrameOffTheFront", 2, {1, 65534, 1, 65534}, 5000},
                      FramesCase{"DecryptedOneByOne", 2, {3000, 10, 0, 2000, 1, 65000, 4}, 4096, true}),
    [](const ::testing::TestParamInfo<FramesCase>& info) { return std::string(info.param.name); });

TEST(SessionFramesLimit, ALengthPastTheLimitEndsTheSessionWithItsFailure)
{
    tsim::Options options;
    options.prefixWidth = 4;
    options.negotiation = false;
    options.readCheckInterval = false;
    tsim::Server server(options);
    RawClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    auto session = server.WaitSession(WAIT);
    ASSERT_TRUE(session);
    ASSERT_TRUE(session->WaitReady(WAIT));
    Bytes stream;
    AppendFrame(stream, 4, 5, Payload(5, 1));
    const uint32_t tooLong = (16u << 20) + 1;
    for (int b = 3; b >= 0; --b)
        stream.push_back(static_cast<unsigned char>(tooLong >> (8 * b)));
    ASSERT_TRUE(client.Write(stream, stream.size()));
    auto first = session->NextFrame(WAIT);
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first == Payload(5, 1));
    EXPECT_FALSE(session->NextFrame(WAIT)); // the session ends instead of waiting for 16 MiB
    EXPECT_EQ(session->Failure(), "the client sent a request after the negotiation");
}

// The sessions of one server play the protocol level over one copy of the layout table, prepared when
// the server starts rather than for each connection.
TEST(SessionProtocolTable, IsPreparedOnceAndSharedByTheSessionsOfAServer)
{
    static const X_MTABLE_TYPE table[1] = {{0, nullptr, 0}};
    tsim::Options options;
    options.protocolTable = table;
    tsim::Server server(options);
    ASSERT_TRUE(server.Listening());
    RawClient first(server.Port());
    RawClient second(server.Port());
    ASSERT_TRUE(first.Connected() && second.Connected());
    const auto a = server.WaitSession(WAIT);
    const auto b = server.WaitSession(WAIT);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a->Protocol(), nullptr);
    ASSERT_NE(b->Protocol(), nullptr);
    EXPECT_EQ(&a->Protocol()->Table(), &b->Protocol()->Table());
}
} // namespace
