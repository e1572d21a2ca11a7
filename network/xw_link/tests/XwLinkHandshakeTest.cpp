// The provider handshake with the fake block-exchanging provider, loaded through the dispatcher: blocks
// both ways, the application's data record, waits, server answers in between, refusal, and the
// connection's frames encrypted by the agreed streams afterwards.

#include "XwLinkTestSupport.h"

namespace xwlink_test
{
namespace
{
struct FakePair
{
    FakePair(FakeServerCrypto::Script script, ClientOptions options, tsim::Options serverOptions = {})
        : hello(std::make_shared<std::string>())
    {
        serverOptions.crypto = FakeCrypto(script, hello);
        server = std::make_unique<tsim::Server>(serverOptions);
        options.port = server->Port();
        options.fakeProvider = true;
        client = std::make_unique<Client>(options);
    }

    std::shared_ptr<std::string> hello;
    std::unique_ptr<tsim::Server> server;
    std::unique_ptr<Client> client;
};

TEST(XwLinkHandshake, ExchangesBlocksAndThenEncryptsEveryFrame)
{
    FakePair pair({}, ClientOptions{});
    ASSERT_TRUE(pair.client->Connect()) << pair.client->HandshakeError() << pair.client->LostError();
    auto session = pair.server->WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT)) << (session ? session->Failure() : "");
    EXPECT_EQ(*pair.hello, "HELLO anonymous");
    EXPECT_EQ(session->Negotiation().providerId, static_cast<uint32_t>(xwlink_fake::PROVIDER_ID));
    EXPECT_EQ(pair.client->LastError(), "");

    // Many frames each way: the keystreams run on, so a frame out of order or decrypted twice shows.
    constexpr int FRAMES = 200;
    for (int i = 0; i < FRAMES; ++i)
    {
        const std::string text = "client frame " + std::to_string(i);
        ASSERT_EQ(xw_do_tcp_send(pair.client->Handle(), text.data(), static_cast<uint32_t>(text.size()),
                                 i % 7 == 0, 0, nullptr, 0),
                  1);
        ASSERT_TRUE(session->SendFrame(ToBytes("server frame " + std::to_string(i))));
    }
    ASSERT_EQ(xw_tcp_send(pair.client->Handle(), "last", 4, nullptr, 0), 1);
    for (int i = 0; i < FRAMES; ++i)
    {
        auto frame = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(ToText(*frame), "client frame " + std::to_string(i));
    }
    auto last = session->NextFrame(LONG_WAIT);
    ASSERT_TRUE(last);
    EXPECT_EQ(ToText(*last), "last");
    ASSERT_TRUE(pair.client->WaitFrames(FRAMES, LONG_WAIT));
    const std::vector<Bytes> frames = pair.client->Frames();
    for (int i = 0; i < FRAMES; ++i)
        EXPECT_EQ(ToText(frames[static_cast<size_t>(i)]), "server frame " + std::to_string(i));

    int32_t providerId = 0;
    char name[32] = {};
    EXPECT_EQ(xw_tcp_get_connection_cipher_crypto_provider_info(
                  pair.client->Handle(), &providerId, name, sizeof name, nullptr, 0, nullptr, 0, nullptr,
                  nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0),
              1);
    EXPECT_EQ(providerId, xwlink_fake::PROVIDER_ID);
    EXPECT_STREQ(name, xwlink_fake::PROVIDER_NAME);
}

TEST(XwLinkHandshake, AsksTheApplicationForDataAndWaits)
{
    ClientOptions options;
    options.contextValue = xwlink_fake::ASK_USER_DATA | xwlink_fake::ASK_WAIT;
    options.handshakeAnswer = "code-1234";
    FakePair pair({}, options);
    ASSERT_TRUE(pair.client->Connect()) << pair.client->HandshakeError() << pair.client->LostError();
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_HANDSHAKE_DATA), 1u);
    EXPECT_EQ(pair.client->DataRecordText(), "Enter the access code");
    EXPECT_EQ(pair.client->DataRecordSize(), 924u);
    EXPECT_EQ(pair.client->WaitText(), "Please wait");
    // The record as the application filled it reached the provider's next steps.
    auto session = pair.server->WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
    EXPECT_EQ(*pair.hello, "HELLO code-1234");
}

TEST(XwLinkHandshake, GoesOnAfterAServerAnswerInBetween)
{
    FakeServerCrypto::Script script;
    script.errorBetween = true;
    FakePair pair(script, ClientOptions{});
    ASSERT_TRUE(pair.client->Connect()) << pair.client->HandshakeError() << pair.client->LostError();
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_SERVER_ERROR), 1u);
    EXPECT_EQ(pair.client->ServerText(), "Handshake is slow");
    // A handshake that succeeds clears the last error, the server's text with it.
    EXPECT_EQ(pair.client->LastError(), "");
}

TEST(XwLinkHandshake, ARefusalFailsTheHandshakeWithTheProvidersText)
{
    FakeServerCrypto::Script script;
    script.deny = true;
    FakePair pair(script, ClientOptions{});
    EXPECT_FALSE(pair.client->Connect());
    ASSERT_TRUE(pair.client->WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(pair.client->HandshakeError(), "XwFake: the server denied access");
    EXPECT_EQ(pair.client->Count(XW_TCP_EVENT_LOST), 1u);
    // The protocol layer's refusal of event 11 is the last word.
    EXPECT_EQ(pair.client->LostError(), "Application error: When notify about receiving new data from net, "
                                        "TCP callback return negative value.");
}

TEST(XwLinkHandshake, AStepWithoutResultEndsTheHandshake)
{
    ClientOptions options;
    options.contextValue = xwlink_fake::NO_FLAGS;
    FakePair pair({}, options);
    EXPECT_FALSE(pair.client->Connect());
    EXPECT_EQ(pair.client->HandshakeError(), "Crypto provider handshake step gave no result");
}

TEST(XwLinkHandshake, AFailedConnectionLeavesTheProviderToTheOthers)
{
    FakePair pair({}, ClientOptions{});
    ASSERT_TRUE(pair.client->Connect()) << pair.client->HandshakeError();
    auto initialized = [&]
    {
        int32_t flag = -1;
        xw_tcp_get_connection_cipher_crypto_provider_info(pair.client->Handle(), nullptr, nullptr, 0, nullptr,
                                                          0, nullptr, 0, &flag, nullptr, nullptr, 0, nullptr,
                                                          nullptr, nullptr, 0);
        return flag;
    };
    ASSERT_EQ(initialized(), 1);

    ClientOptions refused;
    refused.port = pair.server->Port();
    refused.fakeProvider = true;
    refused.contextValue = xwlink_fake::REFUSE_CONTEXT;
    Client second(refused);
    EXPECT_FALSE(second.Start());
    EXPECT_EQ(second.StartError(), "XwFake: refused the context");
    // The provider stays initialised for the connection that uses it.
    EXPECT_EQ(initialized(), 1);
    ASSERT_EQ(xw_tcp_send(pair.client->Handle(), "still", 5, nullptr, 0), 1);
}

// A server that sends its first frame as soon as the handshake is done.
class EarlyFrameCrypto : public tsim::ServerCrypto
{
public:
    bool Handshake(tsim::Session& session) override { return session.SendFrame(ToBytes("early")); }
};

TEST(XwLinkHandshake, NoFrameIsDecryptedBeforeTheNegotiationStepIsOver)
{
    // The protocol layer still sets the provider's parameters after the handshake; a frame the server
    // sent at once waits until event 11 returned, even though it arrives during it.
    tsim::Options serverOptions;
    serverOptions.crypto = [] { return std::make_unique<EarlyFrameCrypto>(); };
    tsim::Server server(serverOptions);
    ClientOptions options;
    options.port = server.Port();
    std::shared_ptr<tsim::Session> session;
    Client* self = nullptr;
    options.afterHandshake = [&]
    {
        // A round trip inside event 11: the early frame has long arrived when it ends.
        session = server.WaitSession(LONG_WAIT);
        ASSERT_TRUE(session);
        ASSERT_EQ(xw_tcp_send(self->Handle(), "negot", 5, nullptr, 0), 1);
        auto negot = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(negot);
    };
    Client client(options);
    self = &client;
    ASSERT_TRUE(client.Connect()) << client.LostError();
    ASSERT_TRUE(session);
    ASSERT_TRUE(client.WaitFrames(1, LONG_WAIT));
    const std::vector<int32_t> events = client.Events();
    const auto negotiated = std::find(events.begin(), events.end(), XW_TCP_EVENT_NEGOTIATED);
    const auto frame = std::find(events.begin(), events.end(), XW_TCP_EVENT_FRAME);
    ASSERT_NE(negotiated, events.end());
    ASSERT_NE(frame, events.end());
    EXPECT_LT(negotiated, frame);
    EXPECT_EQ(ToText(client.Frames()[0]), "early");
}

TEST(XwLinkHandshake, BlockModeEncryptsBlocksInTheOrderTheyLeave)
{
    // Two threads queue frames, some alone and some in blocks: every frame must come through the one
    // keystream in the order of the socket, and each thread's frames in the order it queued them.
    ClientOptions options;
    options.blockMode = true;
    tsim::Options serverOptions;
    serverOptions.script.blockSize = 512;
    FakePair pair({}, options, serverOptions);
    ASSERT_TRUE(pair.client->Connect()) << pair.client->HandshakeError() << pair.client->LostError();
    auto session = pair.server->WaitSession(LONG_WAIT);
    ASSERT_TRUE(session && session->WaitReady(LONG_WAIT));
    ASSERT_TRUE(session->BlockMode());

    constexpr int PER_THREAD = 300;
    auto sender = [&](int thread)
    {
        for (int i = 0; i < PER_THREAD; ++i)
        {
            const std::string text = std::to_string(thread) + ":" + std::to_string(i);
            const bool alone = i % 10 == 3;
            EXPECT_EQ(xw_do_tcp_send(pair.client->Handle(), text.data(), static_cast<uint32_t>(text.size()),
                                     i % 5 == 0, alone, nullptr, 0),
                      1);
        }
    };
    std::thread first(sender, 1);
    std::thread second(sender, 2);
    first.join();
    second.join();
    ASSERT_EQ(xw_tcp_send(pair.client->Handle(), "end", 3, nullptr, 0), 1);

    int next[3] = {0, 0, 0};
    size_t received = 0;
    bool ended = false;
    while (!ended)
    {
        auto frame = session->NextFrame(LONG_WAIT);
        ASSERT_TRUE(frame) << "after " << received << " frames";
        // A block starts with the 2-byte length of a short frame; a frame sent alone starts with text.
        ASSERT_FALSE(frame->empty());
        const std::vector<Bytes> inner =
            (*frame)[0] == 0 ? tsim::Session::SplitBlock(*frame, 2) : std::vector<Bytes>{*frame};
        ASSERT_FALSE(inner.empty()) << "a frame that is neither alone nor a block";
        for (const Bytes& one : inner)
        {
            const std::string value = ToText(one);
            if (value == "end")
            {
                ended = true;
                continue;
            }
            const size_t colon = value.find(':');
            ASSERT_NE(colon, std::string::npos) << "garbled after " << received << " frames";
            const int thread = std::atoi(value.substr(0, colon).c_str());
            const int index = std::atoi(value.substr(colon + 1).c_str());
            ASSERT_TRUE(thread == 1 || thread == 2) << "garbled after " << received << " frames";
            // Each thread's frames arrive in the order it queued them, alone or in blocks.
            EXPECT_EQ(index, next[thread]) << value;
            next[thread] = index + 1;
            ++received;
        }
    }
    EXPECT_EQ(received, 2u * PER_THREAD);
    EXPECT_EQ(next[1], PER_THREAD);
    EXPECT_EQ(next[2], PER_THREAD);
    EXPECT_EQ(session->Failure(), "");
}
} // namespace
} // namespace xwlink_test
