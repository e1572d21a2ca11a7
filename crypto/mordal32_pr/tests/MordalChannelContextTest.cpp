// Provider contexts over the real crypto library, against a server pair built as the trading server
// builds it: the three handshake frames, NET_NEGOT's kind of frame under 0x46, then frames both ways in
// the 0x804 stream mode; and the keys a side does not know.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChannelFunctions.h"
#include "Context.h"
#include "ProviderResources.h"
#include "mordal32/Mordal32.h"
#include "shlib/Module.h"
#include "testsupport/Bounds.h"
#include "testsupport/MordalKeyBases.h"
#include "testsupport/PseudoTerminal.h"
#include "testsupport/ScopedEnvironment.h"
#include "testsupport/TempDir.h"

namespace
{

using namespace mordal32_pr;

using testsupport::MORDAL_KEY_PASSWORD;

// The server's side: its own channel first, the client's linked to it, so that it speaks first.
struct ServerPair
{
    vChannel* client = nullptr;
    vChannel* own = nullptr;
    unsigned char* block = nullptr;
    uint32_t capacity = 0;

    ServerPair()
    {
        EXPECT_EQ(LogMan(&own, "server", nullptr, MORDAL_KEY_PASSWORD), V_OK);
        EXPECT_EQ(Login(&client, own), V_HANDSHAKE_INCOMPLETE);
    }
    ~ServerPair()
    {
        LogOut(own);
        LogOut(client);
        vFree(block);
    }
    std::string SystemMessageDue(vResult expected)
    {
        uint32_t length = 0;
        EXPECT_EQ(SystemMessage(own, client, &block, &capacity, &length), expected);
        return std::string(reinterpret_cast<char*>(block), length);
    }
    vResult Receive(const std::string& frame, int demanded, std::string* data = nullptr)
    {
        int flags = demanded;
        uint32_t length = 0;
        int64_t time = 0;
        const vResult result =
            Unprotect(&client, &own, &flags, frame.data(), static_cast<uint32_t>(frame.size()), &block,
                      &capacity, &length, &time, nullptr, 0, nullptr);
        if (data != nullptr)
        {
            *data = std::string(reinterpret_cast<char*>(block), length);
        }
        return result;
    }
    std::string Send(const std::string& data, int flags)
    {
        uint32_t length = 0;
        EXPECT_EQ(Protect(&own, 1, &client, 1, flags, data.data(), static_cast<uint32_t>(data.size()), &block,
                          &capacity, &length),
                  V_OK);
        return std::string(reinterpret_cast<char*>(block), length);
    }
};

class MordalChannelContexts : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new testsupport::TempDir("mordal-pr-keys");
        const testsupport::ScopedEnvironment bits("MORDAL_KEY_BITS", "512");
        ASSERT_EQ(vInit(nullptr, nullptr), V_OK);
        testsupport::AddMordalUser("server", *dir_ / "secring.txk", *dir_ / "pubring.txk");
        testsupport::AddMordalUser("gate", *dir_ / "secring.txk", *dir_ / "pubring.txk");
        // A user whose public key the server does not have.
        testsupport::AddMordalUser("stranger", *dir_ / "secring.txk", *dir_ / "stranger.txk");
        // A key of the gateway's secret base that needs no password, whose public key anyone may have.
        testsupport::AddMordalUser("spare", *dir_ / "secring.txk", *dir_ / "spare.txk", "");
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override
    {
        shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
        SetRealloc(&vRealloc);
        bases_ = std::make_unique<testsupport::ScopedMordalKeyBases>(*dir_ / "secring.txk", BothPublic());
    }
    void TearDown() override
    {
        FreeContext(reinterpret_cast<CryptoContext>(context_), nullptr, 0);
        vFree(out_);
        bases_.reset();
    }

    void Connect(ServerPair& server);
    static std::string BothPublic() { return (*dir_ / "pubring.txk") + "|" + (*dir_ / "stranger.txk"); }

    MordalContext* Gateway(const char* user, const char* server = "server")
    {
        CryptoCredentials record{};
        record.Version = 1;
        std::strcpy(record.UserName, user);
        std::strcpy(record.Password, MORDAL_KEY_PASSWORD);
        std::strcpy(record.ServerName, server);
        ContextRequest request;
        request.usage = USAGE_NAMED_SERVER;
        request.credentials.source = CRYPTO_CREDENTIALS_FROM_RECORD;
        request.credentials.record = &record;
        context_ = NewContext(request, error_, sizeof error_);
        return context_;
    }

    int32_t Step(const std::string* frame)
    {
        error_[0] = '\0';
        return HandShake(nullptr, reinterpret_cast<CryptoContext>(context_), nullptr,
                         frame != nullptr ? frame->data() : nullptr,
                         frame != nullptr ? static_cast<uint32_t>(frame->size()) : 0, &out_, &capacity_,
                         nullptr, nullptr, error_, sizeof error_);
    }
    std::string Output() const { return std::string(static_cast<const char*>(out_), capacity_); }

    int32_t Encrypt(const std::string& data, std::string& frame)
    {
        uint32_t length = capacity_;
        const int32_t result =
            mordal32_pr::Encrypt(reinterpret_cast<CryptoContext>(context_), data.data(),
                                 static_cast<uint32_t>(data.size()), &out_, &length, error_, sizeof error_);
        frame.assign(static_cast<const char*>(out_), length);
        return result;
    }
    int32_t Decrypt(const std::string& frame, std::string& data)
    {
        uint32_t length = capacity_;
        const int32_t result =
            mordal32_pr::Decrypt(reinterpret_cast<CryptoContext>(context_), frame.data(),
                                 static_cast<uint32_t>(frame.size()), &out_, &length, error_, sizeof error_);
        data.assign(static_cast<const char*>(out_), length);
        return result;
    }

    static testsupport::TempDir* dir_;
    std::unique_ptr<testsupport::ScopedMordalKeyBases> bases_;
    MordalContext* context_ = nullptr;
    void* out_ = nullptr;
    uint32_t capacity_ = 0;
    char error_[512] = "";
};

testsupport::TempDir* MordalChannelContexts::dir_ = nullptr;

TEST_F(MordalChannelContexts, ThreeHandshakeFramesThenFramesBothWaysInStreamMode)
{
    ASSERT_NE(Gateway("gate"), nullptr) << error_;
    ServerPair server;

    // The server speaks first: the gateway's first step has nothing to send.
    EXPECT_EQ(Step(nullptr), CRYPTO_HANDSHAKE_NEED_INPUT);
    const std::string first = server.SystemMessageDue(V_HANDSHAKE_INCOMPLETE);
    ASSERT_EQ(Step(&first), CRYPTO_HANDSHAKE_SEND_OUTPUT) << error_;
    const std::string answer = Output();
    ASSERT_EQ(server.Receive(answer, 0), V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    const std::string last = server.SystemMessageDue(V_OK);
    ASSERT_EQ(Step(&last), CRYPTO_HANDSHAKE_COMPLETE) << error_;
    EXPECT_EQ(HaveSystemMessage(server.client), 0);

    // The first frame goes out in packet form under the context's initial flags, 0x46.
    std::string frame;
    ASSERT_EQ(Encrypt("NET_NEGOT", frame), CRYPTO_DATA_SUCCESS) << error_;
    std::string data;
    ASSERT_EQ(server.Receive(frame, INITIAL_PROTECTION_FLAGS, &data), V_OK);
    EXPECT_EQ(data, "NET_NEGOT");

    // Then 2052: the channel key's running streams, both ways, several frames each.
    ASSERT_EQ(SetContextParam(reinterpret_cast<CryptoContext>(context_), 1, 2052, error_, sizeof error_), 1);
    for (const std::string& text :
         {std::string("\xF0\x06permissions", 13), std::string(3000, '\x1B'), std::string("record")})
    {
        ASSERT_EQ(Encrypt(text, frame), CRYPTO_DATA_SUCCESS) << error_;
        EXPECT_EQ(frame.find(text), std::string::npos);
        ASSERT_EQ(server.Receive(frame, 2052, &data), V_OK);
        EXPECT_EQ(data, text);

        const std::string reply = server.Send("reply to " + text, 2052);
        ASSERT_EQ(Decrypt(reply, data), CRYPTO_DATA_SUCCESS) << error_;
        EXPECT_EQ(data, "reply to " + text);
    }
}

// The handshake and the first frames of a connection, as in the test above.
void MordalChannelContexts::Connect(ServerPair& server)
{
    ASSERT_NE(Gateway("gate"), nullptr) << error_;
    EXPECT_EQ(Step(nullptr), CRYPTO_HANDSHAKE_NEED_INPUT);
    const std::string first = server.SystemMessageDue(V_HANDSHAKE_INCOMPLETE);
    ASSERT_EQ(Step(&first), CRYPTO_HANDSHAKE_SEND_OUTPUT) << error_;
    ASSERT_EQ(server.Receive(Output(), INITIAL_PROTECTION_FLAGS),
              V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
    const std::string last = server.SystemMessageDue(V_OK);
    ASSERT_EQ(Step(&last), CRYPTO_HANDSHAKE_COMPLETE) << error_;
}

// A block protected to the gateway's public key (0x4E: a message key, a digest and a number, none of
// which anyone lacks) by one who is not the server: refused, while the server's own frames pass before
// and after it.
TEST_F(MordalChannelContexts, ABlockFromAnyoneWithTheGatewaysPublicKeyIsNotTheServers)
{
    ServerPair server;
    ASSERT_NO_FATAL_FAILURE(Connect(server));
    std::string data;
    ASSERT_EQ(Decrypt(server.Send("genuine", INITIAL_PROTECTION_FLAGS), data), CRYPTO_DATA_SUCCESS) << error_;
    EXPECT_EQ(data, "genuine");

    vChannel* nobody = nullptr;
    vChannel* gate = nullptr;
    ASSERT_EQ(Login(&nobody, nullptr), V_OK);
    ASSERT_EQ(LogMan(&gate, "gate", nullptr, nullptr), V_OK);
    unsigned char* block = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0;
    ASSERT_EQ(Protect(&nobody, 1, &gate, 1, INITIAL_PROTECTION_FLAGS | V_MESSAGE_KEY, "FORGED", 6, &block,
                      &capacity, &length),
              V_OK);
    const std::string forged(reinterpret_cast<char*>(block), length);
    vFree(block);
    LogOut(nobody);
    LogOut(gate);
    EXPECT_EQ(Decrypt(forged, data), CRYPTO_DATA_ERROR);
    EXPECT_EQ(data.find("FORGED"), std::string::npos);

    ASSERT_EQ(Decrypt(server.Send("after", INITIAL_PROTECTION_FLAGS), data), CRYPTO_DATA_SUCCESS) << error_;
    EXPECT_EQ(data, "after");
    std::string frame;
    ASSERT_EQ(Encrypt("NET_NEGOT", frame), CRYPTO_DATA_SUCCESS) << error_;
    ASSERT_EQ(server.Receive(frame, INITIAL_PROTECTION_FLAGS, &data), V_OK);
    EXPECT_EQ(data, "NET_NEGOT");
}

// The sent and received counters of a channel, as vChanInfo gives them.
std::pair<int, int> Counters(vChannel* channel)
{
    int sent = 0;
    int received = 0;
    vChanInfo(channel, nullptr, nullptr, &sent, &received, nullptr, nullptr, nullptr);
    return {sent, received};
}

// Runs `decrypt` on a thread of its own while watching the prompt terminal: true when the terminal
// showed a password prompt (answered with an empty line, so that the call ends), false when the call
// ended without one.
template <typename Decrypt> bool PromptedDuring(const testsupport::PseudoTerminal& tty, Decrypt decrypt)
{
    std::atomic<bool> done{false};
    std::thread decrypting(
        [&]
        {
            decrypt();
            done.store(true);
        });
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + testsupport::EventBound;
    while (!done.load() && shown.find("assword") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
    {
        shown += tty.ShownNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    shown += tty.ShownNow();
    const bool prompted = shown.find("assword") != std::string::npos;
    if (prompted)
    {
        tty.Type("\n");
    }
    decrypting.join();
    return prompted;
}

// A block whose message key is for another key of the gateway's secret base, one without a password
// ("spare") or one under a password ("stranger"), with a terminal named for prompts: the library looks
// at no key outside the context's pair, so no password is asked, no channel is made and no counter moves;
// the block is refused as one for a key the gateway does not hold, and the context goes on with its own
// pair.
TEST_F(MordalChannelContexts, ABlockForAnotherKeyOfTheSecretBaseLeavesTheContextItsChannels)
{
    testsupport::PseudoTerminal tty;
    ASSERT_FALSE(tty.Name().empty());
    const testsupport::ScopedEnvironment terminal("MORDAL_PROMPT_TERMINAL", tty.Name());
    ServerPair server;
    ASSERT_NO_FATAL_FAILURE(Connect(server));
    vChannel* const own = context_->userChannel;
    vChannel* const peer = context_->peerChannel;

    for (const char* key : {"spare", "stranger"})
    {
        SCOPED_TRACE(key);
        bases_->SetPublic(BothPublic() + "|" + (*dir_ / "spare.txk"));
        vChannel* nobody = nullptr;
        vChannel* named = nullptr;
        ASSERT_EQ(Login(&nobody, nullptr), V_OK);
        ASSERT_EQ(LogMan(&named, key, nullptr, nullptr), V_OK);
        unsigned char* block = nullptr;
        uint32_t capacity = 0;
        uint32_t length = 0;
        ASSERT_EQ(Protect(&nobody, 1, &named, 1, V_MESSAGE_KEY | V_NUMBERED, "HIJACK", 6, &block, &capacity,
                          &length),
                  V_OK);
        const std::string hijacking(reinterpret_cast<char*>(block), length);
        vFree(block);
        LogOut(nobody);
        LogOut(named);
        bases_->SetPublic(BothPublic());

        std::string data;
        for (const int flags : {V_MESSAGE_KEY | V_NUMBERED, INITIAL_PROTECTION_FLAGS})
        {
            ASSERT_EQ(
                SetContextParam(reinterpret_cast<CryptoContext>(context_), 1, flags, error_, sizeof error_),
                1);
            const auto ownBefore = Counters(own);
            const auto peerBefore = Counters(peer);
            int32_t result = 0;
            EXPECT_FALSE(PromptedDuring(tty, [&] { result = Decrypt(hijacking, data); })) << flags;
            EXPECT_EQ(result, CRYPTO_DATA_ERROR) << flags;
            EXPECT_STREQ(error_, "User or server key not found") << flags;
            EXPECT_EQ(data.find("HIJACK"), std::string::npos);
            EXPECT_EQ(context_->userChannel, own);
            EXPECT_EQ(context_->peerChannel, peer);
            EXPECT_EQ(Counters(own), ownBefore) << flags;
            EXPECT_EQ(Counters(peer), peerBefore) << flags;
        }
    }
    ASSERT_EQ(SetContextParam(reinterpret_cast<CryptoContext>(context_), 1, INITIAL_PROTECTION_FLAGS, error_,
                              sizeof error_),
              1);
    std::string data;
    std::string frame;
    ASSERT_EQ(Encrypt("NET_NEGOT", frame), CRYPTO_DATA_SUCCESS) << error_;
    ASSERT_EQ(server.Receive(frame, INITIAL_PROTECTION_FLAGS, &data), V_OK);
    EXPECT_EQ(data, "NET_NEGOT");
    ASSERT_EQ(Decrypt(server.Send("reply", INITIAL_PROTECTION_FLAGS), data), CRYPTO_DATA_SUCCESS) << error_;
    EXPECT_EQ(data, "reply");
}

// Another linked pair of the gateway ("gate" with the server's key) after its handshake with a server pair
// of its own: its channel key is not the context's.
struct ForeignPair
{
    ServerPair server;
    vChannel* peer = nullptr;
    vChannel* user = nullptr;

    ForeignPair()
    {
        EXPECT_EQ(LogMan(&peer, "server", nullptr, nullptr), V_OK);
        EXPECT_EQ(LogMan(&user, "gate", peer, MORDAL_KEY_PASSWORD), V_HANDSHAKE_INCOMPLETE);
        EXPECT_EQ(Open(server.SystemMessageDue(V_HANDSHAKE_INCOMPLETE)),
                  V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
        unsigned char* block = nullptr;
        uint32_t capacity = 0;
        uint32_t length = 0;
        EXPECT_EQ(SystemMessage(user, peer, &block, &capacity, &length), V_HANDSHAKE_INCOMPLETE);
        EXPECT_EQ(server.Receive(std::string(reinterpret_cast<char*>(block), length), 0),
                  V_HANDSHAKE_MESSAGE | V_HANDSHAKE_INCOMPLETE);
        vFree(block);
        EXPECT_EQ(Open(server.SystemMessageDue(V_OK)), V_HANDSHAKE_MESSAGE);
    }
    ~ForeignPair()
    {
        LogOut(user);
        LogOut(peer);
    }
    ForeignPair(const ForeignPair&) = delete;
    ForeignPair& operator=(const ForeignPair&) = delete;

    vResult Open(const std::string& frame)
    {
        int flags = 0;
        unsigned char* block = nullptr;
        uint32_t capacity = 0;
        uint32_t length = 0;
        int64_t time = 0;
        const vResult result =
            Unprotect(&peer, &user, &flags, frame.data(), static_cast<uint32_t>(frame.size()), &block,
                      &capacity, &length, &time, nullptr, 0, nullptr);
        vFree(block);
        return result;
    }
};

// A library that opens the peer's block through a foreign pair instead of the pair it is handed, and hands
// that pair's channel back in one slot: the channel is the caller's from then on. What it did is kept.
struct ForeignOpening
{
    ForeignPair* pair = nullptr;
    bool asSender = false;
    bool replayed = false; // the foreign pair has already opened the block once
    vResult opened = -1;   // the library's answer
    std::string text;      // what it wrote into the output
    uint32_t capacity = 0; // the output block's size it reported
    vChannel* handed = nullptr;
    std::vector<vChannel*> loggedOut;
};
ForeignOpening* g_foreign = nullptr;

vResult UnprotectOnTheForeignPair(vChannel** sender, vChannel** recipient, int* flags, const void* in,
                                  uint32_t inLength, unsigned char** out, uint32_t* capacity,
                                  uint32_t* length, int64_t* time, const void* signature,
                                  uint32_t signatureLength, vSignatureCallback callback)
{
    ForeignOpening& r = *g_foreign;
    if (r.replayed)
    {
        EXPECT_EQ(r.pair->Open(std::string(static_cast<const char*>(in), inLength)), V_OK);
    }
    r.opened = ::Unprotect(&r.pair->peer, &r.pair->user, flags, in, inLength, out, capacity, length, time,
                           signature, signatureLength, callback);
    r.text.assign(reinterpret_cast<char*>(*out), *length);
    r.capacity = *capacity;
    r.handed = std::exchange(r.asSender ? r.pair->peer : r.pair->user, nullptr);
    *(r.asSender ? sender : recipient) = r.handed;
    return r.opened;
}

vResult LogOutRecorded(vChannel* channel)
{
    g_foreign->loggedOut.push_back(channel);
    return ::LogOut(channel);
}

// Those two in place of the library's, for a scope.
class ScopedForeignOpening
{
public:
    explicit ScopedForeignOpening(ForeignOpening& record)
    {
        g_foreign = &record;
        m_functions.Unprotect = &UnprotectOnTheForeignPair;
        m_functions.LogOut = &LogOutRecorded;
        SetChannelFunctions(&m_functions);
    }
    ~ScopedForeignOpening()
    {
        SetChannelFunctions(nullptr);
        g_foreign = nullptr;
    }
    ScopedForeignOpening(const ScopedForeignOpening&) = delete;
    ScopedForeignOpening& operator=(const ScopedForeignOpening&) = delete;

private:
    ChannelFunctions m_functions;
};

// A block protected on another pair's channel key, which the library opened on that pair and whose
// channel it handed back in either slot: the block is refused as one for a key the context does not hold
// (32), or with the library's own failure, the output is wiped, the foreign channel is logged out once,
// and the context keeps its pair, whose counters do not move; the peer's next block opens. A channel left
// unreleased shows in the sanitizer build's leak report as well.
TEST_F(MordalChannelContexts, ABlockOnAForeignPairsChannelIsRefusedAndItsChannelReleased)
{
    ServerPair server;
    ASSERT_NO_FATAL_FAILURE(Connect(server));
    vChannel* const own = context_->userChannel;
    vChannel* const peer = context_->peerChannel;
    const struct
    {
        const char* what;
        bool asSender;
        bool replayed;
        vResult opened;
        const char* error;
    } cases[] = {
        {"the recipient's slot", false, false, V_OK, "User or server key not found"},
        {"the sender's slot", true, false, V_OK, "User or server key not found"},
        {"a block the foreign pair refuses", false, true, V_SEQUENCE_BEHIND, "Protection violation 1a"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ForeignPair foreign;
        ASSERT_TRUE(foreign.peer != nullptr && foreign.peer->key != nullptr);
        ASSERT_NE(std::memcmp(foreign.peer->key, peer->key, 16), 0);
        const std::string block = foreign.server.Send("FOREIGN", INITIAL_PROTECTION_FLAGS);
        const auto ownBefore = Counters(own);
        const auto peerBefore = Counters(peer);
        ForeignOpening opening;
        opening.pair = &foreign;
        opening.asSender = c.asSender;
        opening.replayed = c.replayed;
        int32_t result = 0;
        uint32_t length = capacity_;
        {
            const ScopedForeignOpening library(opening);
            result = mordal32_pr::Decrypt(reinterpret_cast<CryptoContext>(context_), block.data(),
                                          static_cast<uint32_t>(block.size()), &out_, &length, error_,
                                          sizeof error_);
        }
        ASSERT_EQ(opening.opened, c.opened);
        ASSERT_NE(opening.handed, nullptr);
        if (c.opened == V_OK)
        {
            ASSERT_EQ(opening.text, "FOREIGN");
        }
        EXPECT_EQ(opening.loggedOut, std::vector<vChannel*>{opening.handed});
        EXPECT_EQ(result, CRYPTO_DATA_ERROR);
        EXPECT_STREQ(error_, c.error);
        ASSERT_NE(out_, nullptr);
        const unsigned char* bytes = static_cast<const unsigned char*>(out_);
        EXPECT_TRUE(std::all_of(bytes, bytes + opening.capacity, [](unsigned char b) { return b == 0; }));
        ASSERT_EQ(context_->userChannel, own);
        ASSERT_EQ(context_->peerChannel, peer);
        EXPECT_EQ(Counters(own), ownBefore);
        EXPECT_EQ(Counters(peer), peerBefore);
    }

    std::string data;
    ASSERT_EQ(Decrypt(server.Send("reply", INITIAL_PROTECTION_FLAGS), data), CRYPTO_DATA_SUCCESS) << error_;
    EXPECT_EQ(data, "reply");
    std::string frame;
    ASSERT_EQ(Encrypt("NET_NEGOT", frame), CRYPTO_DATA_SUCCESS) << error_;
    ASSERT_EQ(server.Receive(frame, INITIAL_PROTECTION_FLAGS, &data), V_OK);
    EXPECT_EQ(data, "NET_NEGOT");
}

TEST_F(MordalChannelContexts, KeysASideDoesNotKnow)
{
    // The gateway has no key of such a server.
    EXPECT_EQ(Gateway("gate", "nobody"), nullptr);
    EXPECT_STREQ(error_, "User or server key not found");
    // A wrong password for the gateway's own key.
    CryptoCredentials record{};
    record.Version = 1;
    std::strcpy(record.UserName, "gate");
    std::strcpy(record.Password, "wrong");
    std::strcpy(record.ServerName, "server");
    ContextRequest request;
    request.usage = USAGE_NAMED_SERVER;
    request.credentials.source = CRYPTO_CREDENTIALS_FROM_RECORD;
    request.credentials.record = &record;
    EXPECT_EQ(NewContext(request, error_, sizeof error_), nullptr);
    EXPECT_STREQ(error_, "Wrong login or password");

    // A key base that is not there, with nobody at a terminal to ask about it.
    bases_->SetPublic(*dir_ / "missing.txk");
    EXPECT_EQ(Gateway("gate"), nullptr);
    EXPECT_STREQ(error_, "Key base not found");
    bases_->SetPublic(BothPublic());

    // The server has no public key of this user: it cannot read the gateway's answer.
    ASSERT_NE(Gateway("stranger"), nullptr) << error_;
    ServerPair server;
    // The server's public keys lack the stranger's; the gateway's hold the server's.
    bases_->SetPublic(*dir_ / "pubring.txk");
    const std::string first = server.SystemMessageDue(V_HANDSHAKE_INCOMPLETE);
    bases_->SetPublic(BothPublic());
    ASSERT_EQ(Step(&first), CRYPTO_HANDSHAKE_SEND_OUTPUT) << error_;
    const std::string answer = Output();
    bases_->SetPublic(*dir_ / "pubring.txk");
    EXPECT_EQ(server.Receive(answer, 0), V_NOT_FOUND);
}

// The record a credentials callback hands over.
CryptoCredentials g_calledBack{};

int32_t HandTheRecord(CryptoProviderHandle, void*, void*, int32_t, CryptoCredentials** record, int32_t*,
                      char*, uint32_t)
{
    *record = &g_calledBack;
    return 1;
}

// An empty user name is a search word every key holds: the library would log in with whichever key it
// met first (here "spare", which needs no password); one of blanks only, with any key whose user id holds
// a blank. No credential source logs in with one, in either usage; every one is refused it as the log-in
// dialog refuses an empty one. The same for the server name.
TEST_F(MordalChannelContexts, NoCredentialSourceLogsInWithAnEmptyOrBlankUserName)
{
    testsupport::TempDir store("mordal-pr-store");
    std::filesystem::copy_file(RZ_MODULE, store / "librz.so");
    const std::string storeFile = store.Write("rz.store", "connect.other=x\n");
    std::filesystem::permissions(storeFile,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const testsupport::ScopedEnvironment storeName("KESTRIN_RZ_FILE", storeFile);

    for (const char* blank : {"", " ", "\t", " \t "})
    {
        const std::string settings = store.Write("kestrin.ini", std::string("[connect]\r\nuser-name=") +
                                                                    blank + "\r\nauth-name=server\r\n");
        CryptoCredentials record{};
        record.Version = 1;
        std::strcpy(record.UserName, blank);
        std::strcpy(record.ServerName, "server");
        g_calledBack = record;
        for (const int32_t usage : {USAGE_NAMED_SERVER, USAGE_ANY_PEER})
        {
            for (const int32_t source : {CRYPTO_CREDENTIALS_FROM_RECORD, CRYPTO_CREDENTIALS_FROM_CALLBACK,
                                         CRYPTO_CREDENTIALS_FROM_SETTINGS})
            {
                SCOPED_TRACE("'" + std::string(blank) + "' " + std::to_string(usage) + " " +
                             std::to_string(source));
                ContextRequest request;
                request.usage = usage;
                request.credentials.source = source;
                request.credentials.record = &record;
                request.credentials.callback = &HandTheRecord;
                request.credentials.settingsFile = settings.c_str();
                request.credentials.storeDirectory = store.Path().c_str();
                error_[0] = '\0';
                MordalContext* context = NewContext(request, error_, sizeof error_);
                EXPECT_EQ(context, nullptr);
                FreeContext(reinterpret_cast<CryptoContext>(context), nullptr, 0);
                EXPECT_STREQ(error_, "Not defined user name");
            }
        }

        // Nor with such a server name where the server's key is looked up by it (usage 4); usage 3 takes
        // any peer and reads no server name.
        std::strcpy(record.UserName, "gate");
        std::strcpy(record.Password, MORDAL_KEY_PASSWORD);
        std::strcpy(record.ServerName, blank);
        ContextRequest request;
        request.credentials.source = CRYPTO_CREDENTIALS_FROM_RECORD;
        request.credentials.record = &record;
        request.usage = USAGE_NAMED_SERVER;
        MordalContext* context = NewContext(request, error_, sizeof error_);
        EXPECT_EQ(context, nullptr);
        FreeContext(reinterpret_cast<CryptoContext>(context), nullptr, 0);
        EXPECT_STREQ(error_, "Not defined target server");
        request.usage = USAGE_ANY_PEER;
        context = NewContext(request, error_, sizeof error_);
        EXPECT_NE(context, nullptr) << error_;
        FreeContext(reinterpret_cast<CryptoContext>(context), nullptr, 0);
    }
}

// The literal's mode byte ('b' or 't') is covered by neither the digest nor a signature: under 0x46 one
// flipped bit of it turns the server's binary data into text mode, and the data delivered changes while
// the block still checks. The context asked for no text mode, so such a block is refused and nothing of
// it delivered; the server's next block is taken.
TEST_F(MordalChannelContexts, ABlockInTextModeThatWasNotAskedForIsRefused)
{
    ServerPair server;
    ASSERT_NO_FATAL_FAILURE(Connect(server));
    std::string sent;
    for (int line = 0; sent.size() < 3000; ++line)
        sent += "line " + std::to_string(line) + (line % 3 == 0 ? "\n" : "\r\n");
    std::string block = server.Send(sent, INITIAL_PROTECTION_FLAGS);

    // The block: a keystream-encrypted packet (its header, then the cipher text of a digest packet of 26
    // bytes and of the literal packet, whose header has a 2-byte length here); the keystream is XORed,
    // so a bit of the cipher text is that bit of the plain text.
    const auto headerSize = [](unsigned char ctb) { return 1 + (std::size_t{1} << (ctb & 3)); };
    const std::size_t mode = headerSize(static_cast<unsigned char>(block[0])) + 26 + 3;
    ASSERT_LT(mode, block.size());
    block[mode] = static_cast<char>(block[mode] ^ ('b' ^ 't'));

    std::string data;
    EXPECT_EQ(Decrypt(block, data), CRYPTO_DATA_ERROR);
    EXPECT_STREQ(error_, "Protection violation 11");
    EXPECT_EQ(data.find("line 1"), std::string::npos);
    ASSERT_EQ(Decrypt(server.Send("next", INITIAL_PROTECTION_FLAGS), data), CRYPTO_DATA_SUCCESS) << error_;
    EXPECT_EQ(data, "next");
}

} // namespace
