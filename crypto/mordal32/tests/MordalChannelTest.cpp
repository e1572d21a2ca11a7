#include "ChannelTesting.h"
#include "Md5.h"

#include "testsupport/SecretTraces.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using mordal_testing::ChannelKey;
using mordal_testing::ChannelPair;
using mordal_testing::Hex;
using mordal_testing::KeyBases;
using mordal_testing::PASSWORD;
using mordal_testing::TestUser;

namespace
{
// A server and a client user of 128-bit keys, in one pair of bases shared by both sides and in bases of
// their own per side.
class MordalChannels : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        mordal_testing::GenerateUser(server_, "server", 128);
        mordal_testing::GenerateUser(client_, "client", 128);
    }
    static void TearDownTestSuite()
    {
        vBurnUser(&server_.key);
        vBurnUser(&client_.key);
    }
    void SetUp() override
    {
        shared_ = {mordal_testing::WriteBase(dir_, "sec.txk", {&server_, &client_}, true),
                   mordal_testing::WriteBase(dir_, "pub.txk", {&server_, &client_}, false)};
        serverBases_ = {mordal_testing::WriteBase(dir_, "server-sec.txk", {&server_}, true),
                        mordal_testing::WriteBase(dir_, "server-pub.txk", {&client_}, false)};
        clientBases_ = {mordal_testing::WriteBase(dir_, "client-sec.txk", {&client_}, true),
                        mordal_testing::WriteBase(dir_, "client-pub.txk", {&server_}, false)};
        shared_.Use();
    }
    void TearDown() override { mordal_testing::ClearSettings(); }

    // A client and a server pair on the shared bases, at the start of their handshake.
    void MakeSharedPairs(ChannelPair& client, ChannelPair& server) const
    {
        client.bases = server.bases = shared_;
        mordal_testing::MakeClientPair(client, "client");
        mordal_testing::MakeServerPair(server, "server");
    }
    // The same pairs with the handshake done.
    void MakeLinkedPairs(ChannelPair& client, ChannelPair& server) const
    {
        MakeSharedPairs(client, server);
        mordal_testing::Handshake(client, server);
    }

    static TestUser server_;
    static TestUser client_;
    testsupport::TempDir dir_{"mordal-channels"};
    KeyBases shared_, serverBases_, clientBases_;
};

TestUser MordalChannels::server_;
TestUser MordalChannels::client_;

TEST_F(MordalChannels, LogManAndLoginLinkAPairWhoseFirstMessageIsTheClass65)
{
    vChannel* me = nullptr;
    ASSERT_EQ(LogMan(&me, "client", nullptr, PASSWORD), V_OK);
    vChannel* server = nullptr;
    ASSERT_EQ(Login(&server, me), V_HANDSHAKE_INCOMPLETE);
    EXPECT_EQ(HaveSystemMessage(server), 65);
    EXPECT_EQ(HaveSystemMessage(me), 0) << "nothing is due from the server yet";
    char* name = nullptr;
    vChannel* peer = nullptr;
    int sent = 0, received = 0;
    vUser* user = nullptr;
    EXPECT_EQ(vChanInfo(me, &name, &peer, &sent, &received, nullptr, nullptr, &user), V_HANDSHAKE_INCOMPLETE);
    EXPECT_STREQ(name, "client");
    EXPECT_EQ(peer, server);
    EXPECT_EQ(sent, -2);
    EXPECT_EQ(received, -1);
    EXPECT_EQ(user, &me->user);
    char keyId[17] = {};
    ASSERT_EQ(vGetKeyId(me, keyId), V_OK);
    char expected[17] = {};
    mordal::KeyIdText(client_.key.key_id, expected);
    EXPECT_STREQ(keyId, expected);

    vChannel* second = reinterpret_cast<vChannel*>(1);
    EXPECT_EQ(Login(&second, me), V_CHANNEL_BUSY);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(LogMan(&second, "server", me, PASSWORD), V_CHANNEL_BUSY);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(LogOut(server), V_OK);
    EXPECT_EQ(me->peer, nullptr) << "logging one channel out unlinks the other";
    EXPECT_EQ(me->role, 1);
    EXPECT_EQ(LogOut(me), V_OK);
}

TEST_F(MordalChannels, LogManFailsWithTheLookupResultAndNoChannel)
{
    struct Case
    {
        const char* name;
        const char* password;
        vResult result;
    } const cases[] = {{"client", "wrong", V_WRONG_PASSWORD}, {"nobody", PASSWORD, V_NOT_FOUND}};
    for (const Case& c : cases)
    {
        vChannel* channel = reinterpret_cast<vChannel*>(1);
        EXPECT_EQ(LogMan(&channel, c.name, nullptr, c.password), c.result) << c.name;
        EXPECT_EQ(channel, nullptr) << c.name;
    }
}

// A log-in reads the whole secret base, every user's secret key in it; nothing of its text stays behind,
// on the stack below the caller or in a freed heap block, whether the password was right or not.
TEST_F(MordalChannels, ALogInLeavesNoTextOfTheSecretBaseBehind)
{
    const std::string text = testsupport::ReadFile(shared_.secring);
    std::vector<std::string> pieces; // the start and end of every KEY line's digits
    for (std::size_t at = text.find("KEY="); at != std::string::npos; at = text.find("KEY=", at + 1))
    {
        const std::size_t start = at + 4;
        const std::size_t end = text.find('\r', start);
        ASSERT_GT(end - start, 96u);
        pieces.push_back(text.substr(start, 48));
        pieces.push_back(text.substr(end - 48, 48));
    }
    ASSERT_EQ(pieces.size(), 4u);
    for (const char* password : {PASSWORD, "wrong"})
    {
        SCOPED_TRACE(password);
        vChannel* channel = nullptr;
        vResult result = V_INTERNAL;
        testsupport::WatchedStack stack;
        {
            const testsupport::FreedBlockWatch freed({pieces[0], pieces[1], pieces[2], pieces[3]});
            stack.Run([&] { result = LogMan(&channel, "client", nullptr, password); });
            EXPECT_TRUE(freed.Found().empty()) << "a freed block held text of the secret base";
        }
        EXPECT_EQ(result, password == PASSWORD ? V_OK : V_WRONG_PASSWORD);
        for (const std::string& piece : pieces)
            EXPECT_FALSE(stack.Holds(piece)) << "the stack held text of the secret base";
        LogOut(channel);
    }
    if (!testsupport::FreedBlockWatch::Available())
        GTEST_SKIP() << "this allocator lets no freed block be searched (the sanitizers' do)";
}

TEST_F(MordalChannels, NonChannelsAndNull)
{
    vChannel notAChannel{};
    EXPECT_EQ(LogOut(nullptr), V_OK);
    EXPECT_EQ(LogOut(&notAChannel), V_BAD_CHANNEL);
    EXPECT_EQ(vChanInfo(&notAChannel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              V_BAD_CHANNEL);
    EXPECT_EQ(HaveSystemMessage(&notAChannel), -1);
    EXPECT_EQ(ChanPassword(&notAChannel, "x", 0), V_BAD_CHANNEL);
    char keyId[16];
    EXPECT_EQ(vGetKeyId(&notAChannel, keyId), V_BAD_CHANNEL);
    vChannel* channel = nullptr;
    EXPECT_EQ(Login(&channel, &notAChannel), V_BAD_CHANNEL);
    EXPECT_EQ(channel, nullptr);
}

TEST_F(MordalChannels, ChanPasswordGivesTheSameKeyTwiceAndAStreamOnlyWhenAsked)
{
    vChannel* channel = nullptr;
    ASSERT_EQ(Login(&channel, nullptr), V_OK);
    ASSERT_EQ(ChanPassword(channel, "secret", 0), V_OK);
    unsigned char digest[16];
    mordal::Md5("secret", 6, digest);
    EXPECT_EQ(ChannelKey(channel), Hex(digest, 16));
    EXPECT_EQ(channel->cipher_stream, nullptr);
    ASSERT_EQ(ChanPassword(channel, "secret", 1), V_OK);
    EXPECT_EQ(ChannelKey(channel), Hex(digest, 16));
    ASSERT_NE(channel->cipher_stream, nullptr);
    EXPECT_EQ(channel->cipher_stream->cipher, mordal::CIPHER_IDEA_CFB);
    EXPECT_EQ(channel->cipher_stream->prefix, 0);
    EXPECT_EQ(LogOut(channel), V_OK);
}

// The whole exchange leaves the same key in all four channels, with shared bases and with bases per side.
TEST_F(MordalChannels, HandshakeEndsWithOneKeyInAllFourChannels)
{
    for (const bool separate : {false, true})
    {
        SCOPED_TRACE(separate ? "bases per side" : "shared bases");
        ChannelPair client, server;
        client.bases = separate ? clientBases_ : shared_;
        server.bases = separate ? serverBases_ : shared_;
        mordal_testing::MakeClientPair(client, "client");
        mordal_testing::MakeServerPair(server, "server");
        ASSERT_EQ(HaveSystemMessage(client.remote), 65);
        mordal_testing::Handshake(client, server);
        const std::string key = ChannelKey(client.own);
        EXPECT_EQ(key.size(), 32u);
        for (const vChannel* channel : {client.remote, server.own, server.remote})
            EXPECT_EQ(ChannelKey(channel), key);
        for (vChannel* channel : {client.own, client.remote, server.own, server.remote})
        {
            EXPECT_EQ(HaveSystemMessage(channel), 0);
            EXPECT_EQ(vChanInfo(channel, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                      V_OK);
        }
        EXPECT_STREQ(server.remote->user.name, "client") << "the first message named the client's key";
        // Each direction runs on in its own cipher stream.
        for (auto [from, to] : {std::pair{&client, &server}, std::pair{&server, &client}})
            for (const std::string data : {"first piece", "second \x1b piece"})
            {
                const std::string message =
                    mordal_testing::Send(*from, V_STREAM | V_ENCRYPT | V_DIGEST, data);
                int flags = V_STREAM | V_ENCRYPT | V_DIGEST;
                std::string got;
                EXPECT_EQ(mordal_testing::Receive(*to, message, flags, &got), V_OK);
                EXPECT_EQ(got, data);
                EXPECT_EQ(flags, V_STREAM | V_ENCRYPT | V_DIGEST);
            }
    }
}

// What the find-channel callback was asked for a message key, answered with the key's channel under the
// password (so that nothing prompts).
struct FindRecord
{
    static int& Calls()
    {
        static int calls = 0;
        return calls;
    }
    static bool& AskMarker()
    {
        static bool asked = false;
        return asked;
    }
    static vResult Find(vChannel** channel, const unsigned char* keyId, const char* userName,
                        const char* password)
    {
        ++Calls();
        AskMarker() = password == vAskWhenNeed;
        return LogUser(channel, keyId, userName, password == vAskWhenNeed ? PASSWORD : password);
    }
    // Installed for the object's life.
    FindRecord() : previous_(vSetFindChan(&Find)) {}
    ~FindRecord() { vSetFindChan(previous_); }
    FindRecord(const FindRecord&) = delete;
    FindRecord& operator=(const FindRecord&) = delete;

private:
    vFindChannelFunction previous_;
};

// A message key for a key the recipient's channel does not hold (here the client's, read by the server):
// for an unlinked recipient the find-channel callback is asked with the ask marker and its channel
// replaces the recipient; a linked pair's message is opened with the pair's keys only, so the callback is
// never asked, and the pair keeps its channels and counters.
TEST_F(MordalChannels, AMessageKeyForAnotherKeyIsLookedUpOnlyOutsideALinkedPair)
{
    vChannel* nobody = nullptr;
    vChannel* clientKey = nullptr;
    ASSERT_EQ(Login(&nobody, nullptr), V_OK);
    ASSERT_EQ(LogMan(&clientKey, "client", nullptr, nullptr), V_OK);
    mordal_testing::Input data("for the client's key");
    mordal_testing::Output block;
    uint32_t written = 0;
    ASSERT_EQ(
        ProtectStream(&nobody, &clientKey, V_MESSAGE_KEY, data.Stream(), block.Stream(), &written, nullptr),
        V_OK);
    const std::string message = block.Bytes();
    LogOut(nobody);
    LogOut(clientKey);
    const FindRecord find;

    vChannel* serverKey = nullptr;
    ASSERT_EQ(LogMan(&serverKey, "server", nullptr, PASSWORD), V_OK);
    vChannel* recipient = serverKey;
    int flags = V_MESSAGE_KEY;
    FindRecord::Calls() = 0;
    {
        mordal_testing::Input in(message);
        mordal_testing::Output out;
        EXPECT_EQ(UnprotectStream(nullptr, &recipient, &flags, in.Stream(), out.Stream(), &written, nullptr,
                                  nullptr),
                  V_OK);
        EXPECT_EQ(out.Bytes(), "for the client's key");
    }
    EXPECT_EQ(FindRecord::Calls(), 1);
    EXPECT_TRUE(FindRecord::AskMarker());
    ASSERT_NE(recipient, serverKey);
    EXPECT_STREQ(recipient->user.name, "client");
    LogOut(recipient);
    LogOut(serverKey);

    ChannelPair client, server;
    MakeLinkedPairs(client, server);
    const auto counters = [&]
    {
        std::vector<int> values(4);
        vChanInfo(server.own, nullptr, nullptr, &values[0], &values[1], nullptr, nullptr, nullptr);
        vChanInfo(server.remote, nullptr, nullptr, &values[2], &values[3], nullptr, nullptr, nullptr);
        return values;
    };
    const std::vector<int> before = counters();
    vChannel* const own = server.own;
    vChannel* const remote = server.remote;
    FindRecord::Calls() = 0;
    flags = V_MESSAGE_KEY;
    std::string got;
    EXPECT_EQ(mordal_testing::Receive(server, message, flags, &got), V_NOT_FOUND);
    EXPECT_EQ(FindRecord::Calls(), 0);
    EXPECT_EQ(server.own, own);
    EXPECT_EQ(server.remote, remote);
    EXPECT_EQ(got, "");
    EXPECT_EQ(counters(), before);
}

// A host that hands its data flags (0x46) to every Unprotect, as the provider does: each handshake message
// is demanded by its class alone (65: 0x41, 66 and 67: 0x49), and the data after it by the host's flags.
TEST_F(MordalChannels, HandshakeMessagesAreDemandedByTheirClassWhateverTheHostDemands)
{
    constexpr int DATA_FLAGS = V_DIGEST | V_ENCRYPT | V_NUMBERED;
    ChannelPair client, server;
    MakeSharedPairs(client, server);
    int flags = DATA_FLAGS;
    ASSERT_EQ(mordal_testing::Receive(
                  server, mordal_testing::SendSystemMessage(client, V_HANDSHAKE_INCOMPLETE), flags),
              V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    EXPECT_EQ(flags, V_SIGN | V_NUMBERED);
    flags = DATA_FLAGS;
    ASSERT_EQ(mordal_testing::Receive(
                  client, mordal_testing::SendSystemMessage(server, V_HANDSHAKE_INCOMPLETE), flags),
              V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    EXPECT_EQ(flags, V_SIGN | V_NUMBERED | V_MESSAGE_KEY | V_ENCRYPT);
    flags = DATA_FLAGS;
    ASSERT_EQ(mordal_testing::Receive(server, mordal_testing::SendSystemMessage(client, V_OK), flags),
              V_HANDSHAKE_MESSAGE);
    EXPECT_EQ(HaveSystemMessage(server.remote), 0);
    // The data is demanded as the host asks: a signed message is no 0x46 one.
    flags = DATA_FLAGS;
    std::string got;
    EXPECT_EQ(
        mordal_testing::Receive(server, mordal_testing::Send(client, V_SIGN | V_NUMBERED, "signed"), flags),
        V_NO_DIGEST);
    flags = DATA_FLAGS;
    EXPECT_EQ(mordal_testing::Receive(server, mordal_testing::Send(client, DATA_FLAGS, "data"), flags, &got),
              V_SEQUENCE_AHEAD)
        << "the refused message took its number";
}

TEST_F(MordalChannels, AnAnswerThatDoesNotEchoTheFirstKeyIsRefused)
{
    ChannelPair client, server;
    MakeSharedPairs(client, server);
    int flags = 0;
    ASSERT_EQ(mordal_testing::Receive(
                  server, mordal_testing::SendSystemMessage(client, V_HANDSHAKE_INCOMPLETE), flags),
              V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    // The server's copy of the client's key is changed, so its answer echoes another key.
    server.remote->key[0] ^= 1;
    const std::string forged = mordal_testing::SendSystemMessage(server, V_HANDSHAKE_INCOMPLETE);
    const std::string keyBefore = ChannelKey(client.remote);
    flags = 0;
    EXPECT_EQ(mordal_testing::Receive(client, forged, flags), V_BAD_ECHO);
    EXPECT_EQ(flags, V_SIGN | V_NUMBERED | V_MESSAGE_KEY | V_ENCRYPT) << "what was verified is reported";
    EXPECT_EQ(client.remote->sent, -1) << "the counters do not move";
    EXPECT_EQ(client.own->received, -1);
    EXPECT_EQ(client.own->sequence, -1);
    EXPECT_EQ(client.remote->cipher_stream, nullptr);
    EXPECT_EQ(ChannelKey(client.remote), keyBefore);
    EXPECT_EQ(HaveSystemMessage(client.own), 66) << "the answer is still due";
}

// A channel made by Login takes its user's key from the first message that names one, but only from a
// message accepted whole. A block signed by another key of the client's public base, put on the link
// before the server's answer, is refused and leaves the channel without a key, so the server's answer
// is taken and the handshake completes.
TEST_F(MordalChannels, ARefusedBlockLeavesTheKeyOfTheRemoteChannelToTheRealPeer)
{
    const struct
    {
        const char* what;
        int flags;
        std::string data;
        vResult refused;
    } cases[] = {
        {"numbered out of turn", V_SIGN | V_NUMBERED, std::string(32, 'k'), V_SEQUENCE_AHEAD},
        {"not numbered", V_SIGN | V_MESSAGE_KEY, std::string(32, 'k'), V_BAD_FORMAT},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChannelPair client, server;
        MakeSharedPairs(client, server);
        int flags = 0;
        ASSERT_EQ(mordal_testing::Receive(
                      server, mordal_testing::SendSystemMessage(client, V_HANDSHAKE_INCOMPLETE), flags),
                  V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);

        // Anyone whose key the client's public base holds (here the client's own key) can sign a block.
        ChannelPair other;
        other.bases = shared_;
        shared_.Use();
        ASSERT_EQ(LogMan(&other.own, "client", nullptr, PASSWORD), V_OK);
        ASSERT_EQ(LogMan(&other.remote, "client", nullptr, nullptr), V_OK);
        const std::string forged = mordal_testing::Send(other, c.flags, c.data);
        flags = 0;
        EXPECT_EQ(mordal_testing::Receive(client, forged, flags), c.refused);
        EXPECT_EQ(client.remote->user.n, nullptr) << "the refused block gave the channel no key";
        EXPECT_EQ(client.remote->user.name, nullptr);
        EXPECT_EQ(HaveSystemMessage(client.own), 66) << "the answer is still due";

        const std::string answer = mordal_testing::SendSystemMessage(server, V_HANDSHAKE_INCOMPLETE);
        flags = 0;
        ASSERT_EQ(mordal_testing::Receive(client, answer, flags),
                  V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
        EXPECT_STREQ(client.remote->user.name, "server");
        const std::string last = mordal_testing::SendSystemMessage(client, V_OK);
        flags = 0;
        ASSERT_EQ(mordal_testing::Receive(server, last, flags), V_HANDSHAKE_MESSAGE);
        EXPECT_EQ(ChannelKey(client.own), ChannelKey(server.own));
        const std::string message = mordal_testing::Send(server, V_SIGN | V_NUMBERED, "hello");
        flags = V_SIGN;
        std::string data;
        EXPECT_EQ(mordal_testing::Receive(client, message, flags, &data), V_OK);
        EXPECT_EQ(data, "hello");
    }
}

TEST_F(MordalChannels, HandshakeMessagesOutOfTurnAreBusy)
{
    ChannelPair client, server;
    MakeSharedPairs(client, server);
    const std::string first = mordal_testing::SendSystemMessage(client, V_HANDSHAKE_INCOMPLETE);
    EXPECT_NE(first.find("#-1"), std::string::npos) << "the first number to the channel made by Login";
    mordal_testing::SendSystemMessage(client, V_CHANNEL_BUSY);
    mordal_testing::SendSystemMessage(server, V_CHANNEL_BUSY);
    int flags = 0;
    ASSERT_EQ(mordal_testing::Receive(server, first, flags), V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    flags = 0;
    EXPECT_EQ(mordal_testing::Receive(server, first, flags), V_CHANNEL_BUSY) << "a repeated 65";
    // Ordinary data needs the handshake done; a handshake message takes no data.
    mordal_testing::Send(client, V_DIGEST, "data", V_CHANNEL_BUSY);
    mordal_testing::Send(server, V_DIGEST, "data", V_BAD_ARGUMENT);
}

// The two directions of a conversation run on two threads at once, as a connection's send path and
// receive thread do; each pair's counters are read and moved under the library's lock.
// Protect's memory form writes a message that only continues the running cipher straight into the
// caller's buffer; the stream form, a buffer too small, the input's own buffer and a message with a layer
// of its own go the general way. Messages of all of them, in turns, form one stream: the receiver reads
// each as it was (escape bytes, empty data), and a digest packet after them checks the digest of every
// byte before it.
TEST_F(MordalChannels, MessagesIntoTheCallersBufferContinueTheStreamOfTheOthers)
{
    ChannelPair client, server;
    MakeLinkedPairs(client, server);
    constexpr int FLAGS = V_STREAM | V_ENCRYPT;
    // The first message after the handshake carries the IDEA prefix: the general way.
    const std::string opening = mordal_testing::Send(client, FLAGS, "opening");
    int flags = FLAGS;
    std::string got;
    ASSERT_EQ(mordal_testing::Receive(server, opening, flags, &got), V_OK);
    ASSERT_EQ(got, "opening");

    enum class Way
    {
        Buffer,    // Protect into a buffer that holds the message
        Small,     // Protect into a buffer too small, which the output function grows
        Fixed,     // Protect into a buffer too small that cannot grow: refused, nothing sent
        InPlace,   // Protect from the buffer it writes into (the general way reads the input first)
        StreamForm // ProtectStream
    };
    struct Case
    {
        Way way;
        std::string data;
        int flags;
    };
    const Case cases[] = {
        {Way::Buffer, "plain bytes", FLAGS},
        {Way::Buffer, "\x1b", FLAGS},
        {Way::Buffer, "a\x1b\x1b" + std::string(200, 'x') + "\x1b", FLAGS},
        {Way::Buffer, "", FLAGS},
        {Way::StreamForm, "through the stream form \x1b", FLAGS},
        {Way::Buffer, "not encrypted \x1b", V_STREAM},
        {Way::Buffer, std::string(5000, '\x1b'), FLAGS},
        {Way::Small, "grown \x1b" + std::string(3000, 'g'), FLAGS},
        {Way::Fixed, "never sent" + std::string(3000, 'n'), FLAGS},
        {Way::InPlace, "in place \x1b\x1b" + std::string(100, 'p') + "\x1b", FLAGS},
        {Way::Buffer, "after the refusal", FLAGS | V_ARMORED_SIGNATURES},
        {Way::Buffer, "digested \x1b", FLAGS | V_DIGEST},
        {Way::Buffer, "last", FLAGS},
    };
    const vReallocFunction before = SetRealloc(vRealloc);
    std::vector<unsigned char> buffer(64 * 1024);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.data.substr(0, 24));
        const int sent = client.own->sent;
        std::string message;
        if (c.way == Way::StreamForm)
            message = mordal_testing::Send(client, c.flags, c.data);
        else
        {
            client.bases.Use();
            if (c.way == Way::Fixed)
                SetRealloc(vDummyRealloc);
            const bool own = c.way == Way::Buffer || c.way == Way::InPlace;
            auto* out = static_cast<unsigned char*>(own ? buffer.data() : vMalloc(16));
            uint32_t capacity = own ? static_cast<uint32_t>(buffer.size()) : 16;
            uint32_t length = 0;
            const void* in = c.data.data();
            if (c.way == Way::InPlace)
                in = std::memcpy(buffer.data(), c.data.data(), c.data.size());
            const vResult result = Protect(&client.own, 1, &client.remote, 1, c.flags, in,
                                           static_cast<uint32_t>(c.data.size()), &out, &capacity, &length);
            SetRealloc(vRealloc);
            if (c.way == Way::Fixed)
            {
                EXPECT_EQ(result, V_NO_MEMORY);
                EXPECT_EQ(client.own->sent, sent);
                vFree(out);
                continue;
            }
            EXPECT_EQ(result, V_OK);
            message.assign(reinterpret_cast<const char*>(out), length);
            if (!own)
                vFree(out);
        }
        EXPECT_EQ(client.own->sent, sent + 1);
        flags = c.flags & (V_STREAM | V_ENCRYPT | V_DIGEST);
        ASSERT_EQ(mordal_testing::Receive(server, message, flags, &got), V_OK);
        EXPECT_EQ(got, c.data);
        EXPECT_EQ(flags, c.flags & (V_STREAM | V_ENCRYPT | V_DIGEST));
    }
    SetRealloc(before);
}

// Unprotect's memory form reads a message that only continues the running cipher straight from the
// caller's buffer into its output; the stream form, an output too small and a message with an inline
// packet go the general way. Messages read each way in turns form one stream (escape bytes, empty data);
// damaged ones are refused alike by both ways and move nothing; a digest packet at the end checks the
// digest of every byte read before it.
TEST_F(MordalChannels, MessagesFromTheCallersBufferContinueTheStreamOfTheOthers)
{
    ChannelPair client, server;
    MakeLinkedPairs(client, server);
    constexpr int FLAGS = V_STREAM | V_ENCRYPT;
    const vReallocFunction before = SetRealloc(vRealloc);
    std::vector<unsigned char> buffer(64 * 1024);
    // The memory form into `out` of `capacity` bytes (grown by the output function).
    auto readFrom = [&server](const std::string& message, int& flags, unsigned char*& out, uint32_t& capacity,
                              std::string& got)
    {
        server.bases.Use();
        uint32_t length = 0;
        int64_t time = -1;
        const vResult result = Unprotect(&server.remote, &server.own, &flags, message.data(),
                                         static_cast<uint32_t>(message.size()), &out, &capacity, &length,
                                         &time, nullptr, 0, nullptr);
        got = length > 0 ? std::string(reinterpret_cast<const char*>(out), length) : std::string();
        EXPECT_EQ(time, 0);
        return result;
    };
    auto readFromBuffer = [&](const std::string& message, int& flags, std::string& got)
    {
        unsigned char* out = buffer.data();
        uint32_t capacity = static_cast<uint32_t>(buffer.size());
        const vResult result = readFrom(message, flags, out, capacity, got);
        EXPECT_EQ(out, buffer.data());
        return result;
    };
    // The first message after the handshake carries the IDEA prefix: the general way.
    int flags = FLAGS;
    std::string got;
    ASSERT_EQ(readFromBuffer(mordal_testing::Send(client, FLAGS, "opening"), flags, got), V_OK);
    ASSERT_EQ(got, "opening");

    enum class Way
    {
        Buffer,    // the memory form into a buffer that holds the message
        Small,     // the memory form into a buffer too small, which the output function grows
        Fixed,     // the memory form into a buffer too small that cannot grow: refused, then read again
        StreamForm // UnprotectStream
    };
    struct Case
    {
        Way way;
        std::string data;
        int flags; // the sender's; the reader demands only the stream and its encryption
    };
    const Case cases[] = {
        {Way::Buffer, "plain bytes", FLAGS},
        {Way::Buffer, "\x1b", FLAGS},
        {Way::StreamForm, "through the stream form \x1b", FLAGS},
        {Way::Buffer, "a\x1b\x1b" + std::string(200, 'x') + "\x1b", FLAGS},
        {Way::Buffer, "", FLAGS},
        {Way::Small, "grown \x1b" + std::string(3000, 'g'), FLAGS},
        {Way::Buffer, std::string(5000, '\x1b'), FLAGS},
        {Way::Fixed, "not held \x1b" + std::string(3000, 'n'), FLAGS},
        {Way::Buffer, "with an inline digest packet \x1b", FLAGS | V_DIGEST},
        {Way::Buffer, "not encrypted \x1b", V_STREAM},
        {Way::Buffer, "\033starts with one", FLAGS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.data.substr(0, 24));
        const std::string message = mordal_testing::Send(client, c.flags, c.data);
        const int received = server.own->received;
        const int demanded = c.flags & FLAGS;
        flags = demanded;
        vResult result = V_OK;
        if (c.way == Way::Buffer)
            result = readFromBuffer(message, flags, got);
        else if (c.way == Way::StreamForm)
            result = mordal_testing::Receive(server, message, flags, &got);
        else
        {
            if (c.way == Way::Fixed)
                SetRealloc(vDummyRealloc);
            auto* out = static_cast<unsigned char*>(vMalloc(16));
            uint32_t capacity = 16;
            result = readFrom(message, flags, out, capacity, got);
            SetRealloc(vRealloc);
            vFree(out);
            if (c.way == Way::Fixed)
            {
                EXPECT_EQ(result, V_NO_MEMORY);
                EXPECT_EQ(server.own->received, received);
                flags = demanded;
                result = readFromBuffer(message, flags, got);
            }
        }
        ASSERT_EQ(result, V_OK);
        EXPECT_EQ(got, c.data);
        EXPECT_EQ(flags, c.flags & (FLAGS | V_DIGEST));
        EXPECT_EQ(server.own->received, received + 1);
        EXPECT_EQ(server.remote->sent, received + 1);
    }

    // Plain stream bytes no sender of this library writes, as the client's running cipher puts them on
    // the wire: an ESC before a byte that starts no packet.
    const std::string damaged[] = {"bad \033\001 escape", "\033A at the start",
                                   std::string(300, 'z') + "\033z"};
    for (const std::string& plain : damaged)
    {
        SCOPED_TRACE(plain.substr(0, 24));
        vCipherStream running = *client.own->cipher_stream;
        std::string message = plain;
        mordal::CipherStreamEncrypt(running, reinterpret_cast<unsigned char*>(message.data()),
                                    message.size());
        mordal::CipherStreamWipe(running);
        const int received = server.own->received;
        flags = FLAGS;
        const vResult direct = readFromBuffer(message, flags, got);
        flags = FLAGS;
        const vResult general = mordal_testing::Receive(server, message, flags);
        EXPECT_EQ(direct, V_BAD_FORMAT);
        EXPECT_EQ(general, direct);
        EXPECT_EQ(server.own->received, received);
    }

    // The stream goes on where it was before the damage; the digest packet covers every byte before it.
    flags = FLAGS;
    ASSERT_EQ(readFromBuffer(mordal_testing::Send(client, FLAGS, "after the damage \x1b"), flags, got), V_OK);
    EXPECT_EQ(got, "after the damage \x1b");
    flags = FLAGS | V_DIGEST;
    ASSERT_EQ(readFromBuffer(mordal_testing::Send(client, FLAGS | V_DIGEST, "last"), flags, got), V_OK);
    EXPECT_EQ(got, "last");
    EXPECT_EQ(flags, FLAGS | V_DIGEST);
    SetRealloc(before);
}

// A pair in a handshake, or two channels that are no pair, take no stream message, whichever way it comes:
// the memory forms, which write and read the caller's buffers directly, refuse what the stream forms refuse,
// and the running ciphers stay where they were, so that the same message is written, and read, once the
// counters are back. An output that holds the plain bytes but not the message is grown to read it.
TEST_F(MordalChannels, APairInAHandshakeTakesNoStreamMessageEitherWayAndKeepsItsStream)
{
    ChannelPair client, server;
    MakeLinkedPairs(client, server);
    constexpr int FLAGS = V_STREAM | V_ENCRYPT;
    int flags = FLAGS;
    ASSERT_EQ(mordal_testing::Receive(server, mordal_testing::Send(client, FLAGS, "opening"), flags), V_OK);
    const vReallocFunction before = SetRealloc(vRealloc);
    const std::string data = "held back \x1b\x1b" + std::string(100, 'h');
    std::vector<unsigned char> buffer(4096);
    auto protect = [&]
    {
        client.bases.Use();
        unsigned char* out = buffer.data();
        uint32_t capacity = static_cast<uint32_t>(buffer.size());
        uint32_t length = 0;
        const vResult result = Protect(&client.own, 1, &client.remote, 1, FLAGS, data.data(),
                                       static_cast<uint32_t>(data.size()), &out, &capacity, &length);
        EXPECT_EQ(out, buffer.data());
        return std::make_pair(result, std::string(reinterpret_cast<const char*>(out), length));
    };
    // The pair's own channel as if it had sent the first handshake message and waited for the answer;
    // the remote one unlinked from it; both of one role.
    const int sent = client.own->sent;
    vChannel* const peer = client.remote->peer;
    const int role = client.remote->role;
    const std::function<void()> states[] = {[&] { client.own->sent = -1; },
                                            [&] { client.remote->peer = nullptr; },
                                            [&] { client.remote->role = client.own->role; }};
    for (std::size_t k = 0; k < std::size(states); ++k)
    {
        SCOPED_TRACE("pair state " + std::to_string(k));
        states[k]();
        const int before = client.own->sent;
        EXPECT_TRUE(mordal_testing::Send(client, FLAGS, data, V_CHANNEL_BUSY).empty());
        EXPECT_EQ(protect().first, V_CHANNEL_BUSY);
        EXPECT_EQ(client.own->sent, before);
        client.own->sent = sent;
        client.remote->peer = peer;
        client.remote->role = role;
    }
    const auto [result, message] = protect();
    ASSERT_EQ(result, V_OK);
    EXPECT_EQ(client.own->sent, sent + 1);

    // The same on the reading side, after the message was decrypted into the output.
    auto unprotect = [&](unsigned char*& out, uint32_t& capacity, std::string& got)
    {
        server.bases.Use();
        int demanded = FLAGS;
        uint32_t length = 0;
        const vResult read = Unprotect(&server.remote, &server.own, &demanded, message.data(),
                                       static_cast<uint32_t>(message.size()), &out, &capacity, &length,
                                       nullptr, nullptr, 0, nullptr);
        got.assign(reinterpret_cast<const char*>(out), length);
        return read;
    };
    const int received = server.own->received;
    server.own->received = -1;
    flags = FLAGS;
    EXPECT_EQ(mordal_testing::Receive(server, message, flags), V_CHANNEL_BUSY);
    unsigned char* out = buffer.data();
    uint32_t capacity = static_cast<uint32_t>(buffer.size());
    std::string got;
    EXPECT_EQ(unprotect(out, capacity, got), V_CHANNEL_BUSY);
    EXPECT_EQ(server.own->received, -1);
    server.own->received = received;
    // Room for the plain bytes, not for the escaped message: grown through the output function.
    auto* small = static_cast<unsigned char*>(vMalloc(data.size()));
    uint32_t room = static_cast<uint32_t>(data.size());
    ASSERT_EQ(unprotect(small, room, got), V_OK);
    EXPECT_EQ(got, data);
    EXPECT_GE(room, message.size());
    vFree(small);
    EXPECT_EQ(server.own->received, received + 1);
    SetRealloc(before);
}

TEST_F(MordalChannels, BothDirectionsOfAPairRunOnTwoThreads)
{
    ChannelPair client, server;
    MakeLinkedPairs(client, server);
    constexpr int MESSAGES = 50;
    constexpr int FLAGS = V_STREAM | V_ENCRYPT | V_DIGEST;
    // From one side's own channel to the other side's channel of it, and back.
    auto direction = [](ChannelPair* from, ChannelPair* to, int* failures)
    {
        for (int i = 0; i < MESSAGES; ++i)
        {
            const std::string data = "message " + std::to_string(i);
            mordal_testing::Input in(data);
            mordal_testing::Output out;
            uint32_t written = 0;
            if (ProtectStream(&from->own, &from->remote, FLAGS, in.Stream(), out.Stream(), &written,
                              nullptr) != V_OK)
                ++*failures;
            mordal_testing::Input message(out.Bytes());
            mordal_testing::Output plain;
            int flags = FLAGS;
            if (UnprotectStream(&to->remote, &to->own, &flags, message.Stream(), plain.Stream(), &written,
                                nullptr, nullptr) != V_OK ||
                plain.Bytes() != data)
                ++*failures;
        }
        vFreeContext();
    };
    int failures[2] = {};
    std::thread up(direction, &client, &server, &failures[0]);
    std::thread down(direction, &server, &client, &failures[1]);
    up.join();
    down.join();
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    EXPECT_EQ(client.own->sent, MESSAGES);
    EXPECT_EQ(client.own->received, MESSAGES);
    EXPECT_EQ(server.remote->sent, MESSAGES);
    EXPECT_EQ(server.remote->received, MESSAGES);
}
} // namespace
