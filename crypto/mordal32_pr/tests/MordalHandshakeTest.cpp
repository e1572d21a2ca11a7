// Contexts over scripted channel functions: the log-in of each usage, the handshake steps and their
// results (the three frames of usage 4, a step with nothing to send, the key validator of usage 3),
// the result map, and the protection flags the data goes through.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocator hooks (sanitizer/allocator_interface.h, which this compiler does not
// ship).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

#include "Context.h"
#include "KeyHandlers.h"
#include "ProviderResources.h"
#include "shlib/Module.h"

namespace
{

using namespace mordal32_pr;

// What the scripted library saw and what it answers next.
struct Script
{
    // Holds log-ins, log-outs and system messages in order. Protect and Unprotect leave no entry
    // here; they show in lastFlags and lastPair.
    std::vector<std::string> calls;
    // The three queues give one answer per call and have no default: a fake takes front() without
    // looking, so a test must load an answer for each call it expects.
    std::deque<vResult> unprotect;
    std::deque<int> haveSystemMessage;
    std::deque<vResult> systemMessage;
    // Zero keeps the usual answers; another value is what LogMan returns from its second recorded
    // call on.
    vResult logManResult = 0;
    int numericId = 7;
    int lastFlags = -1;
    // The pair's copies the library was last handed, and what it puts into one slot in their place.
    std::string lastPair;
    // Null leaves the pair's slots alone; otherwise Unprotect puts this channel into the sender's
    // or the recipient's slot, as handBackAsSender says.
    Channel* handBack = nullptr;
    bool handBackAsSender = false;
    uint32_t outputCapacity = 0;
};

// The fakes are plain functions with no argument for a test's data, so they reach the current
// script through this pointer. It must be set while a context is in use, its release included.
Script* g_script = nullptr;
// Made-up addresses that are only compared and passed along; the fakes never read through them.
Channel* const USER = reinterpret_cast<Channel*>(0x1000);
Channel* const PEER = reinterpret_cast<Channel*>(0x2000);
Channel* const OTHER = reinterpret_cast<Channel*>(0x3000);

std::string Name(Channel* c)
{
    return c == USER ? "user" : c == PEER ? "peer" : c == OTHER ? "other" : c == nullptr ? "-" : "?";
}

// Gives the peer's channel to a first call without a password and the user's to the rest. The
// result is 2 when a peer is passed and 0 when not, and the provider must take both as success.
vResult FakeLogMan(Channel** channel, const char* user, Channel* peer, const char* password)
{
    // The first LogMan of usage 4 opens the server's channel, the others the user's.
    const bool first = g_script->calls.empty();
    *channel = (first && password == nullptr) ? PEER : USER;
    // Recorded after "first" was worked out, since this entry is what makes the list no longer
    // empty.
    g_script->calls.push_back("LogMan " + Name(*channel) + " " + user + " " + Name(peer) + " " +
                              (password != nullptr ? password : "-"));
    // The first call succeeds even when a failure is scripted, so the provider already holds the
    // peer's channel when the user's log-in fails and has something to log out.
    return g_script->logManResult != 0 && !first ? g_script->logManResult : (peer != nullptr ? 2 : 0);
}

vResult FakeLogin(Channel** channel, Channel* peer)
{
    *channel = PEER;
    g_script->calls.push_back("Login peer " + Name(peer));
    return 2;
}

vResult FakeLogOut(Channel* channel)
{
    g_script->calls.push_back("LogOut " + Name(channel));
    return 0;
}

// Fills in only the numeric id, which the key validator test needs; the other outputs stay as the
// caller set them.
vResult FakeChanInfo(Channel*, char**, Channel**, int*, int*, int* numericId, vCipherStream**, vUser**)
{
    *numericId = g_script->numericId;
    return 0;
}

// Copies the input and adds '!', so "abc" comes out as the four bytes "abc!" and a test can tell
// that the data went through here. The caller's buffer is regrown, with its old capacity passed to
// vRealloc.
vResult FakeProtect(Channel**, int, Channel**, int, int flags, const void* input, uint32_t inputLength,
                    unsigned char** output, uint32_t* capacity, uint32_t* length)
{
    g_script->lastFlags = flags;
    *output = static_cast<unsigned char*>(vRealloc(*output, inputLength + 1, *capacity));
    *capacity = inputLength + 1;
    std::memcpy(*output, input, inputLength);
    (*output)[inputLength] = '!';
    *length = inputLength + 1;
    return 0;
}

// Answers the scripted result; a block for which it hands back another channel it opens to "opened".
vResult FakeUnprotect(Channel** sender, Channel** recipient, int* flags, const void*, uint32_t,
                      unsigned char** output, uint32_t* capacity, uint32_t* length, int64_t*, const void*,
                      uint32_t, vSignatureCallback)
{
    g_script->lastFlags = *flags;
    // Noted before a slot can be overwritten below, so it names the pair as the provider passed it
    // in.
    g_script->lastPair = Name(*sender) + " " + Name(*recipient);
    *length = 0;
    if (g_script->handBack != nullptr)
    {
        *output = static_cast<unsigned char*>(vRealloc(*output, 16, *capacity));
        *capacity = 16;
        // Six of the 16 bytes count as output. The test looks at the whole capacity, so wiping the
        // reported length alone would not be enough.
        std::memcpy(*output, "opened", 6);
        *length = 6;
        g_script->outputCapacity = *capacity;
        *(g_script->handBackAsSender ? sender : recipient) = g_script->handBack;
    }
    // The scripted result is returned even when a channel was handed back, so a test can pair the
    // swap with success, an unfinished step or a failure.
    const vResult result = g_script->unprotect.front();
    g_script->unprotect.pop_front();
    return result;
}

// Zero means nothing to send, -1 a broken channel, and a positive number a block that is due.
int FakeHaveSystemMessage(Channel*)
{
    const int due = g_script->haveSystemMessage.front();
    g_script->haveSystemMessage.pop_front();
    return due;
}

// Allocates 40 bytes and reports 33 as used, two different numbers so that a test can see which of
// them HandShake passes on. The bytes themselves are not set.
vResult FakeSystemMessage(Channel* sender, Channel* recipient, unsigned char** buffer, uint32_t* capacity,
                          uint32_t* length)
{
    g_script->calls.push_back("SystemMessage " + Name(sender) + " " + Name(recipient));
    *buffer = static_cast<unsigned char*>(vRealloc(*buffer, 40, *capacity));
    *capacity = 40;
    *length = 33;
    const vResult result = g_script->systemMessage.front();
    g_script->systemMessage.pop_front();
    return result;
}

// Runs the provider's context functions against a table of fakes. Make opens contexts and Step
// plays one handshake call; the block and its capacity stay in the fixture between steps, as a
// caller's reused buffer would.
class MordalContextSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
        g_script = &script_;
        functions_.LogMan = &FakeLogMan;
        functions_.Login = &FakeLogin;
        functions_.LogOut = &FakeLogOut;
        functions_.vChanInfo = &FakeChanInfo;
        functions_.Protect = &FakeProtect;
        functions_.Unprotect = &FakeUnprotect;
        functions_.HaveSystemMessage = &FakeHaveSystemMessage;
        functions_.SystemMessage = &FakeSystemMessage;
        // The provider is given the address of a member, so the table must be withdrawn before the
        // fixture is destroyed.
        SetChannelFunctions(&functions_);
    }
    void TearDown() override
    {
        ForgetKeyHandlers();
        // The contexts go first, while the table and the script are still in place: FreeContext
        // logs the channels out through FakeLogOut, which writes to the script.
        for (MordalContext* context : contexts_)
        {
            FreeContext(reinterpret_cast<CryptoContext>(context), nullptr, 0);
        }
        // The fakes allocate this block with vRealloc, so it goes back to the library's allocator.
        vFree(block_);
        SetChannelFunctions(nullptr);
        g_script = nullptr;
    }

    // Returns null on failure with the reason in error_. Only contexts that were made are kept for
    // TearDown, and a test that frees one itself must take it off the list.
    MordalContext* Make(int32_t usage, const char* user = "gate")
    {
        CryptoCredentials record{};
        record.Version = 1;
        std::strcpy(record.UserName, user);
        std::strcpy(record.Password, "pw");
        std::strcpy(record.ServerName, "server");
        ContextRequest request;
        request.usage = usage;
        request.credentials.source = CRYPTO_CREDENTIALS_FROM_RECORD;
        // The record is a local, so the request is good only for the NewContext call below.
        request.credentials.record = &record;
        MordalContext* context = NewContext(request, error_, sizeof error_);
        if (context != nullptr)
        {
            contexts_.push_back(context);
        }
        return context;
    }

    int32_t Step(MordalContext* context, const char* peerBlock)
    {
        // Cleared so that a text found after the step comes from this step and not from an earlier
        // one.
        error_[0] = '\0';
        // A null peer block goes in with length 0, which is how a side with nothing received yet
        // takes its first step.
        return HandShake(nullptr, reinterpret_cast<CryptoContext>(context), nullptr, peerBlock,
                         peerBlock != nullptr ? static_cast<uint32_t>(std::strlen(peerBlock)) : 0, &block_,
                         &capacity_, nullptr, nullptr, error_, sizeof error_);
    }

    Script script_;
    ChannelFunctions functions_;
    std::vector<MordalContext*> contexts_;
    char error_[256] = "";
    void* block_ = nullptr;
    uint32_t capacity_ = 0;
};

// Usage with a named server opens the server's channel first and then the user's over it. Usage
// with any peer opens the user's channel first and then takes the peer through Login.
TEST_F(MordalContextSteps, LogInOpensThePairOfEachUsageInOem)
{
    ASSERT_NE(Make(USAGE_NAMED_SERVER), nullptr) << error_;
    // The name goes in as Windows-1251 and must reach LogMan in code page 866: C8 E2 E0 ED becomes
    // 88 A2 A0 AD.
    ASSERT_NE(Make(USAGE_ANY_PEER, "\xC8\xE2\xE0\xED"), nullptr) << error_; // "Иван" in Windows-1251
    EXPECT_EQ(script_.calls,
              (std::vector<std::string>{"LogMan peer server - -", "LogMan user gate peer pw",
                                        "LogMan user \x88\xA2\xA0\xAD - pw", "Login peer user"}));
    EXPECT_EQ(contexts_[0]->protectionFlags.load(), INITIAL_PROTECTION_FLAGS);

    // A failed log-in reports the library's result and logs out what it had opened.
    script_.calls.clear();
    // With the call list just cleared, the next LogMan counts as the first again and opens the
    // peer's channel; the second, for the user, gets this result.
    script_.logManResult = V_WRONG_PASSWORD;
    EXPECT_EQ(Make(USAGE_NAMED_SERVER), nullptr);
    EXPECT_STREQ(error_, "Wrong login or password");
    EXPECT_EQ(script_.calls.back(), "LogOut peer");
}

TEST_F(MordalContextSteps, NamedServerHandshakeIsThreeFrames)
{
    MordalContext* context = Make(USAGE_NAMED_SERVER);
    ASSERT_NE(context, nullptr) << error_;
    // The server speaks first: nothing to send yet.
    script_.haveSystemMessage = {0};
    // No peer block was given, so nothing is loaded for Unprotect: the step may only ask whether a
    // message is due.
    EXPECT_EQ(Step(context, nullptr), CRYPTO_HANDSHAKE_NEED_INPUT);
    // 65 read, 66 made and to be sent.
    script_.unprotect = {V_HANDSHAKE_INCOMPLETE};
    script_.haveSystemMessage = {66};
    script_.systemMessage = {V_HANDSHAKE_INCOMPLETE};
    EXPECT_EQ(Step(context, "sixty-five"), CRYPTO_HANDSHAKE_SEND_OUTPUT);
    // HandShake leaves the length of the block to send here, 33, not the 40 bytes allocated for
    // it.
    EXPECT_EQ(capacity_, 33u);
    EXPECT_EQ(script_.lastFlags, INITIAL_PROTECTION_FLAGS); // the library demands it by its class
    EXPECT_EQ(script_.calls.back(), "SystemMessage user peer");
    // 67 read: the key is agreed.
    script_.unprotect = {0};
    // Only Unprotect has an answer loaded. Its 0 ends the handshake, so the step must not ask for
    // a system message.
    EXPECT_EQ(Step(context, "sixty-seven"), CRYPTO_HANDSHAKE_COMPLETE);
}

// Steps one context through three failures in turn; each must report its own text, and an earlier
// failure must not show through in a later one.
TEST_F(MordalContextSteps, HandshakeFailures)
{
    MordalContext* context = Make(USAGE_NAMED_SERVER);
    ASSERT_NE(context, nullptr) << error_;
    script_.haveSystemMessage = {-1};
    EXPECT_EQ(Step(context, nullptr), CRYPTO_HANDSHAKE_ERROR);
    EXPECT_STREQ(error_, "HandShake: Wrong channel info");
    script_.unprotect = {V_BAD_ECHO};
    EXPECT_EQ(Step(context, "forged"), CRYPTO_HANDSHAKE_ERROR);
    // The number in the text is hexadecimal, as in the data test, where 300 reads 12c.
    EXPECT_STREQ(error_, "Protection violation 16");
    script_.unprotect = {V_NOT_FOUND};
    EXPECT_EQ(Step(context, "unknown key"), CRYPTO_HANDSHAKE_ERROR);
    EXPECT_STREQ(error_, "User or server key not found");
}

// A channel the library hands back in place of one of the pair's copies, whatever it answers, is logged
// out and the peer's block refused with what was opened of it wiped: no system message is made, the
// context keeps its pair, and its next step goes through the pair.
TEST_F(MordalContextSteps, AHandshakeBlockAnsweredWithAnotherChannelIsRefused)
{
    MordalContext* context = Make(USAGE_NAMED_SERVER);
    ASSERT_NE(context, nullptr) << error_;
    // Covers both slots and the three sorts of library answer. The swap decides the text unless
    // the library itself failed, and then its own result does.
    const struct
    {
        const char* what;
        bool asSender;
        vResult library;
        const char* text;
    } cases[] = {
        {"an unfinished step, the recipient's slot", false, V_HANDSHAKE_INCOMPLETE,
         "User or server key not found"},
        {"the last step, the sender's slot", true, 0, "User or server key not found"},
        // The library's own failure is the one reported.
        {"a refused block", false, V_BAD_ECHO, "Protection violation 16"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        script_.calls.clear();
        script_.unprotect = {c.library};
        // These answers should stay unused. They are loaded so that a step which wrongly went on
        // would show up as a SystemMessage entry in the calls.
        script_.haveSystemMessage = {66};
        script_.systemMessage = {V_HANDSHAKE_INCOMPLETE};
        script_.handBack = OTHER;
        script_.handBackAsSender = c.asSender;
        EXPECT_EQ(Step(context, "sixty-five"), CRYPTO_HANDSHAKE_ERROR);
        EXPECT_STREQ(error_, c.text);
        // Checked in every round: a channel kept from the round before would show here as "other".
        // The peer comes first because the block was sent by it.
        EXPECT_EQ(script_.lastPair, "peer user");
        // The exact list shows that only the foreign channel was logged out, neither of the pair,
        // and that no system message was made.
        EXPECT_EQ(script_.calls, std::vector<std::string>{"LogOut other"});
        ASSERT_NE(block_, nullptr);
        const unsigned char* bytes = static_cast<const unsigned char*>(block_);
        // Looks at all 16 bytes of the buffer, past the six that were reported as opened.
        EXPECT_TRUE(
            std::all_of(bytes, bytes + script_.outputCapacity, [](unsigned char b) { return b == 0; }));
        EXPECT_EQ(context->userChannel, USER);
        EXPECT_EQ(context->peerChannel, PEER);
    }

    // With the swap turned off, the same context must take an ordinary step, which shows that the
    // refusals did no lasting harm to it.
    script_.calls.clear();
    script_.handBack = nullptr;
    script_.unprotect = {V_HANDSHAKE_INCOMPLETE};
    script_.haveSystemMessage = {66};
    script_.systemMessage = {V_HANDSHAKE_INCOMPLETE};
    EXPECT_EQ(Step(context, "sixty-five"), CRYPTO_HANDSHAKE_SEND_OUTPUT) << error_;
    EXPECT_EQ(script_.lastPair, "peer user");
    EXPECT_EQ(script_.calls, std::vector<std::string>{"SystemMessage user peer"});
}

int32_t g_validatorAnswer = 0;
// Set back to -1 by any call whose identity has an unexpected form, so a 7 here means that the
// form was right too.
int32_t g_validatedId = -1;

// Stands in for the program's key validator. It notes the id it was asked about, answers as
// scripted, and writes a text only when it refuses.
int32_t Validator(CryptoProviderHandle, void*, const int32_t* identity, uint32_t size, void*, void*,
                  char* errorText, uint32_t errorSize)
{
    // The identity is two 32-bit numbers, 1 and then the id: {1, 7} in eight bytes gives 7. The
    // size is tested first, so a shorter one is not read.
    g_validatedId = size == 8 && identity[0] == 1 ? identity[1] : -1;
    if (g_validatorAnswer == 0)
    {
        std::snprintf(errorText, errorSize, "peer refused");
    }
    return g_validatorAnswer;
}

// The peer has to be vouched for whichever way the key is agreed: when this side makes the last
// block (SystemMessage answers 0) and when it reads it (Unprotect answers 0). Both are played.
TEST_F(MordalContextSteps, AnyPeerUsageNeedsTheKeyValidator)
{
    MordalContext* context = Make(USAGE_ANY_PEER);
    ASSERT_NE(context, nullptr) << error_;
    // The key is agreed (the last block is made), but nobody vouches for the peer.
    script_.unprotect = {V_HANDSHAKE_INCOMPLETE};
    script_.haveSystemMessage = {67};
    script_.systemMessage = {0};
    EXPECT_EQ(Step(context, "sixty-six"), CRYPTO_HANDSHAKE_ERROR);
    EXPECT_STREQ(error_, "Key validator function is absent ");

    ASSERT_EQ(SetKeyHandler(CRYPTO_KEY_VALIDATOR, reinterpret_cast<CryptoKeyHandlerFunction>(&Validator),
                            nullptr, 0),
              1);
    g_validatorAnswer = 1;
    script_.unprotect = {V_HANDSHAKE_INCOMPLETE};
    script_.haveSystemMessage = {67};
    script_.systemMessage = {0};
    // The two results are added because the key is agreed while the last block has still to reach
    // the peer.
    EXPECT_EQ(Step(context, "sixty-six"), CRYPTO_HANDSHAKE_COMPLETE + CRYPTO_HANDSHAKE_SEND_OUTPUT);
    // The 7 is the script's default numeric id, passed on by FakeChanInfo.
    EXPECT_EQ(g_validatedId, 7);

    g_validatorAnswer = 0;
    script_.unprotect = {0};
    EXPECT_EQ(Step(context, "last"), CRYPTO_HANDSHAKE_ERROR);
    EXPECT_STREQ(error_, "peer refused");

    // The validator would still refuse here, so the different text below shows that a negative id
    // is turned away before it is asked.
    script_.numericId = -1;
    script_.unprotect = {0};
    EXPECT_EQ(Step(context, "last"), CRYPTO_HANDSHAKE_ERROR);
    EXPECT_STREQ(error_, "Incorrect user identifier was received ");
}

TEST_F(MordalContextSteps, DataGoesThroughTheContextsProtectionFlags)
{
    MordalContext* context = Make(USAGE_NAMED_SERVER);
    ASSERT_NE(context, nullptr) << error_;
    const auto handle = reinterpret_cast<CryptoContext>(context);
    // Parameter 1 sets the protection flags. The refused parameter 2 after it must leave them
    // alone, which the 2052 seen by Protect confirms.
    ASSERT_EQ(SetContextParam(handle, 1, 2052, error_, sizeof error_), 1);
    EXPECT_EQ(SetContextParam(handle, 2, 0, error_, sizeof error_), 0);
    EXPECT_STREQ(error_, "Incorrect parameter type '2' for chiper crypto context was set ");
    void* out = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(Encrypt(handle, "abc", 3, &out, &length, error_, sizeof error_), CRYPTO_DATA_SUCCESS);
    EXPECT_EQ(std::string(static_cast<char*>(out), length), "abc!");
    EXPECT_EQ(script_.lastFlags, 2052);
    script_.unprotect = {300};
    // The same buffer serves as input and output here, and the caller still has to free it after
    // the error.
    EXPECT_EQ(Decrypt(handle, out, length, &out, &length, error_, sizeof error_), CRYPTO_DATA_ERROR);
    EXPECT_STREQ(error_, "Protection violation 12c");
    vFree(out);

    // A freed context is no context any more, also to the thread whose blocks it took last.
    ASSERT_EQ(FreeContext(handle, error_, sizeof error_), 1);
    // The context is already freed, so it leaves the list before TearDown could free it a second
    // time.
    contexts_.clear();
    EXPECT_EQ(script_.calls.back(), "LogOut peer");
    out = nullptr;
    // From here on the handle is only a stale value: the calls must refuse it by their own check
    // of known contexts.
    EXPECT_EQ(Encrypt(handle, "abc", 3, &out, &length, error_, sizeof error_), CRYPTO_DATA_ERROR);
    EXPECT_STREQ(error_, "Wrong crypto context info");
    EXPECT_EQ(SetContextParam(handle, 1, 70, error_, sizeof error_), 0);
    EXPECT_STREQ(error_, "Wrong crypto context info");
}

} // namespace

namespace
{

using namespace mordal32_pr;

// Shared by the handler and the loader, so the order in which they were asked can be checked as
// well as the names.
std::vector<std::string> g_asked;
vResult g_handlerAnswer = 0;

vResult Handler(vKeyBase*, const char* baseName, const char* const*, int, const unsigned char*, long)
{
    g_asked.push_back(std::string("handler ") + baseName);
    return g_handlerAnswer;
}

// Reports success but delivers no bytes; ServeKeyBase must turn that into V_BAD_KEY.
vResult EmptyLoader(const char* baseName, const char* const*, int, const unsigned char*, long, long*,
                    int64_t*, int32_t*, void** block, uint32_t* blockSize)
{
    g_asked.push_back(std::string("loader ") + baseName);
    *block = nullptr;
    *blockSize = 0;
    return 0;
}

TEST(MordalProviderKeyBases, OnlyJdqBasesAreServedByTheHandlersThenTheLoaders)
{
    shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
    // Handlers outlive a test, so the list is emptied before the first registration.
    ForgetKeyHandlers();
    ASSERT_EQ(
        SetKeyHandler(CRYPTO_KEY_HANDLER, reinterpret_cast<CryptoKeyHandlerFunction>(&Handler), nullptr, 0),
        1);
    ASSERT_EQ(SetKeyHandler(CRYPTO_KEY_LOADER, reinterpret_cast<CryptoKeyHandlerFunction>(&EmptyLoader),
                            nullptr, 0),
              1);
    struct Case
    {
        const char* base;
        vResult handlerAnswer;
        vResult result;
        std::vector<std::string> asked;
    };
    // The extension is matched in any case and also when more follows it, as in "keys.jdq.old".
    // Other names are answered V_NOT_MY_BASE with nobody asked. The loader gets its turn only
    // after the handler's V_NOT_FOUND; any other handler result here is final.
    const std::vector<Case> cases = {
        {"keys.txk", 0, V_NOT_MY_BASE, {}},
        {"keys", 0, V_NOT_MY_BASE, {}},
        {"keys.JDQ", 0, 0, {"handler keys.JDQ"}},
        {"keys.jdq.old", V_HANDLER_FOUND, V_HANDLER_FOUND, {"handler keys.jdq.old"}},
        // Not found by the handler: the loader delivers an empty certificate.
        {"keys.jdq", V_NOT_FOUND, V_BAD_KEY, {"handler keys.jdq", "loader keys.jdq"}},
    };
    for (const Case& c : cases)
    {
        g_asked.clear();
        g_handlerAnswer = c.handlerAnswer;
        EXPECT_EQ(ServeKeyBase(nullptr, c.base, nullptr, 0, nullptr, -1), c.result) << c.base;
        EXPECT_EQ(g_asked, c.asked) << c.base;
    }
    // Stopping the provider drops the loaders and keeps the handlers.
    DropKeyLoaders();
    g_asked.clear();
    g_handlerAnswer = V_NOT_FOUND;
    // With the loader dropped, the handler's V_NOT_FOUND stands, where the same base gave
    // V_BAD_KEY in the table above.
    EXPECT_EQ(ServeKeyBase(nullptr, "keys.jdq", nullptr, 0, nullptr, -1), V_NOT_FOUND);
    EXPECT_EQ(g_asked, std::vector<std::string>{"handler keys.jdq"});

    // The library asks the provider for the keys of such a base.
    g_asked.clear();
    g_handlerAnswer = V_HANDLER_FOUND;
    vUser user;
    vIniUser(&user);
    const char* words[] = {"gate"};
    // Enters through the library instead of ServeKeyBase, which shows that the library passes a
    // base of this kind on to the provider and returns the handler's result unchanged.
    EXPECT_EQ(vGetUser("keys.jdq", words, 1, nullptr, &user, nullptr, nullptr, 0), V_HANDLER_FOUND);
    EXPECT_EQ(g_asked, std::vector<std::string>{"handler keys.jdq"});
    vBurnUser(&user);
    ForgetKeyHandlers();
}

// The block a key loader delivers may hold a secret key: the provider zeroes it before it frees it. The
// allocator's free hook (AddressSanitizer builds; both hooks must be given) sees the block's bytes as they
// are handed to free.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t LOADED_SIZE = 64;
// The free hook runs for frees on any thread, hence the atomics.
std::atomic<const volatile void*> g_loaded{nullptr};
// The copy is made inside the hook, because the block may not be read once it has been freed.
unsigned char g_freedBytes[LOADED_SIZE];
std::atomic<bool> g_freed{false};

vResult SecretLoader(const char*, const char* const*, int, const unsigned char*, long, long* length, int64_t*,
                     int32_t* secret, void** block, uint32_t* blockSize)
{
    void* bytes = vMalloc(LOADED_SIZE);
    // A non-zero fill, so that zeros seen at the free can only come from the provider's wiping.
    std::memset(bytes, 0x5A, LOADED_SIZE);
    g_loaded.store(bytes);
    *length = LOADED_SIZE;
    *secret = 1;
    *block = bytes;
    *blockSize = LOADED_SIZE;
    return 0;
}

void IgnoreAllocation(const volatile void*, size_t) {}

void SeeFreedBlock(const volatile void* block)
{
    // Most frees are of other blocks and pass by. The null test matters because g_loaded is null
    // outside the loader's run, and a null block would otherwise match it and be read.
    if (block != nullptr && block == g_loaded.load())
    {
        for (uint32_t i = 0; i < LOADED_SIZE; ++i)
        {
            g_freedBytes[i] = static_cast<const volatile unsigned char*>(block)[i];
        }
        g_freed.store(true);
    }
}
#endif

TEST(MordalProviderKeyBases, TheLoadersBlockIsZeroedBeforeItIsFreed)
{
#if defined(__SANITIZE_ADDRESS__)
    // Static, so that the hooks go in once for the process even when the test is repeated.
    static const bool hooked =
        __sanitizer_install_malloc_and_free_hooks(&IgnoreAllocation, &SeeFreedBlock) != 0;
    ASSERT_TRUE(hooked);
    shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
    ForgetKeyHandlers();
    ASSERT_EQ(SetKeyHandler(CRYPTO_KEY_LOADER, reinterpret_cast<CryptoKeyHandlerFunction>(&SecretLoader),
                            nullptr, 0),
              1);
    g_freed.store(false);
    // Not a certificate: the key callback refuses it, and the block goes all the same.
    EXPECT_GE(ServeKeyBase(nullptr, "keys.jdq", nullptr, 0, nullptr, -1), 16);
    // The allocator may hand out the same address again; with the pointer cleared, a later free
    // cannot overwrite the bytes already noted.
    g_loaded.store(nullptr);
    ForgetKeyHandlers();
    // Must hold before the bytes are judged: g_freedBytes starts out as zeros, so a block that was
    // never freed would pass the check below.
    ASSERT_TRUE(g_freed.load());
    EXPECT_TRUE(std::all_of(std::begin(g_freedBytes), std::end(g_freedBytes),
                            [](unsigned char b) { return b == 0; }));
#else
    GTEST_SKIP() << "the free hook that shows the freed block is AddressSanitizer's";
#endif
}

} // namespace
