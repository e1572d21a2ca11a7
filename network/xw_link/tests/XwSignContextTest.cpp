// Sign contexts and the provider-selection wrappers through the exported interface, with the
// pass-through provider (which cannot sign) and the tests' signing provider loaded by the dispatcher's
// real loader.
#include "XwProxyPeer.h"
#include "testsupport/Simulator.h"
#include "xw_link/SignContexts.h"
#include "xw_link/XwLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace
{
// Shares one started library among the tests of the suite, so a provider's initialised state
// carries over from one test to the next. Each test therefore has to delete the contexts it
// creates: the checks that the provider is no longer initialised, and the one for an empty context
// list, hold only when nobody else still uses it.
class XwSignContextTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        const std::vector<testsupport::Provider> providers = {testsupport::PassThrough(INERTO_MODULE),
                                                              {"XwFake", XWLINK_FAKE_MODULE}};
        TheLibrary() = std::make_unique<testsupport::StartedLibrary>(
            "xwsign", providers, testsupport::StartTransport(), [] { xw_tcp_fin(); });
        ASSERT_TRUE(TheLibrary()->Started()) << TheLibrary()->Error();
        // The two files differ only in the provider they name. Passing one of them with choice 2
        // decides whether a test gets the provider that cannot sign or the one that can.
        TheLibrary()->Folder().Write("choice.ini", "[CryptoProvidersSettings]\nSignCryptoProvider=Inerto\n");
        TheLibrary()->Folder().Write("signing.ini", "[CryptoProvidersSettings]\nSignCryptoProvider=XwFake\n");
    }
    static void TearDownTestSuite() { TheLibrary().reset(); }
    // Returns a reference to the pointer so that set-up can fill it and tear-down can reset it.
    // The library thus ends with the suite and not during the destruction of statics at process
    // exit.
    static std::unique_ptr<testsupport::StartedLibrary>& TheLibrary()
    {
        static std::unique_ptr<testsupport::StartedLibrary> library;
        return library;
    }
    static const std::string& Folder() { return TheLibrary()->Folder().Path(); }
    static std::string Settings() { return TheLibrary()->SettingsFile(); }
    static std::string Choice() { return TheLibrary()->Folder() / "choice.ini"; }
    static std::string SigningChoice() { return TheLibrary()->Folder() / "signing.ini"; }

    static xw_crypto_params Params(int choice, const std::string& file)
    {
        xw_crypto_params params = {};
        params.version = 1;
        params.create_context = 1;
        params.provider_choice = choice;
        // The struct was zeroed above, so copying at most size - 1 characters leaves a terminating
        // zero. A longer path would be cut without notice and name another file.
        std::strncpy(params.provider_settings_file, file.c_str(), sizeof params.provider_settings_file - 1);
        params.context_usage = 1;
        return params;
    }
    // Overwrites error on success as well as on failure; it becomes empty when the call wrote no
    // text. The caller owns the returned context and has to delete it.
    static xw_sign_context* Create(const xw_crypto_params& params, std::string& error)
    {
        char text[512] = {};
        xw_sign_context* context = xw_tcp_init_crypto_sign_context(9, 1, 1, &params, nullptr, nullptr, 0,
                                                                   nullptr, nullptr, text, sizeof text);
        error = text;
        return context;
    }
    // Tells whether the pass-through provider is initialised at this moment. The query itself must
    // answer 1 in either state, since a provider stays supported while it is not initialised; only
    // a reported value of exactly 1 counts as initialised.
    static bool Initialised()
    {
        int32_t initialised = -1;
        char text[256] = {};
        EXPECT_EQ(xw_tcp_is_crypto_provider_supported("Inerto", &initialised, text, sizeof text), 1) << text;
        return initialised == 1;
    }
};
} // namespace

// The first call has to come before Create, because its text is the one for an empty list. Once a
// context exists, a wrong handle gets the shorter text instead.
TEST_F(XwSignContextTest, HandlesAreChecked)
{
    char text[256] = {};
    EXPECT_EQ(xw_tcp_is_data_signed(nullptr, "x", 1, nullptr, 0, nullptr, nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, "Wrong sign context handle info was set, sign contexts list is empty.");

    std::string error;
    xw_sign_context* context = Create(Params(2, Choice()), error);
    ASSERT_NE(context, nullptr) << error;
    // The address of a local int is a handle the library never gave out. It has to be refused by
    // looking it up, as there is no context behind it to read.
    int stranger = 0;
    EXPECT_EQ(xw_tcp_is_data_signed(reinterpret_cast<xw_sign_context*>(&stranger), "x", 1, nullptr, 0,
                                    nullptr, nullptr, text, sizeof text),
              0);
    EXPECT_STREQ(text, "Wrong sign context handle info was set.");
    EXPECT_EQ(xw_tcp_delete_crypto_sign_context(context, nullptr, 0, nullptr, text, sizeof text), 1) << text;
    // A deleted handle is refused, not read.
    EXPECT_EQ(xw_tcp_delete_crypto_sign_context(context, nullptr, 0, nullptr, text, sizeof text), 0);
}

TEST_F(XwSignContextTest, ProviderChoiceErrors)
{
    struct Case
    {
        // Choice 1 takes the default provider, 2 the one named in the settings file, and 7 stands
        // for a choice that is refused. Choice 2 appears twice because its result depends on the
        // file: choice.ini names a sign provider, the library's own settings file does not.
        int choice;
        std::string file;
        bool created;
    };
    // The default sign provider is not set; the library's file has no sign provider either.
    const std::vector<Case> cases = {
        {1, "", false}, {2, Choice(), true}, {2, Settings(), false}, {7, "", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.choice);
        std::string error;
        xw_sign_context* context = Create(Params(c.choice, c.file), error);
        EXPECT_EQ(context != nullptr, c.created) << error;
        // A created context is deleted at once so that it does not keep the provider initialised
        // for later tests. A refused one must have left a reason in the error text.
        if (context != nullptr)
            xw_tcp_delete_crypto_sign_context(context, nullptr, 0, nullptr, nullptr, 0);
        else
            EXPECT_FALSE(error.empty());
    }
}

// Follows the users of one provider from two to one to none: it stays initialised after the first
// deletion and goes with the second.
TEST_F(XwSignContextTest, ProviderStaysWhileAnotherUserRemains)
{
    std::string error;
    xw_sign_context* first = Create(Params(2, Choice()), error);
    ASSERT_NE(first, nullptr) << error;
    xw_sign_context* second = Create(Params(2, Choice()), error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_TRUE(Initialised());
    EXPECT_EQ(xw_tcp_delete_crypto_sign_context(first, nullptr, 0, nullptr, nullptr, 0), 1);
    EXPECT_TRUE(Initialised());
    xw_tcp_delete_crypto_sign_context(second, nullptr, 0, nullptr, nullptr, 0);
    EXPECT_FALSE(Initialised());
}

TEST_F(XwSignContextTest, FailedSignLeavesTheCallersBuffer)
{
    std::string error;
    xw_sign_context* context = Create(Params(2, Choice()), error);
    ASSERT_NE(context, nullptr) << error;
    // The block comes from malloc because the library may replace the caller's block by a larger
    // one, which the caller then releases with free.
    void* buffer = std::malloc(4);
    std::memcpy(buffer, "keep", 4);
    // The call gets the address of the pointer and could exchange the block, so the old address is
    // kept apart for the comparison.
    void* const before = buffer;
    // 77 is deliberately not the size of the block: any write to the length on the failing path,
    // even of 0 or 4, would show.
    uint32_t length = 77;
    char text[256] = {};
    // The pass-through provider cannot sign.
    EXPECT_EQ(xw_tcp_sign_data(context, "data", 4, &buffer, &length, nullptr, 0, nullptr, nullptr, text,
                               sizeof text),
              0);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(std::memcmp(buffer, "keep", 4), 0);
    EXPECT_EQ(length, 77u);
    std::free(buffer);
    xw_tcp_delete_crypto_sign_context(context, nullptr, 0, nullptr, nullptr, 0);
}

// A provider that throws: signing and checking answer 0 with what was thrown in the caller's buffer,
// never with an empty or invented reason.
TEST_F(XwSignContextTest, AnExceptionOfTheProviderIsReportedInTheErrorBuffer)
{
    std::string error;
    xw_sign_context* context = Create(Params(2, SigningChoice()), error);
    ASSERT_NE(context, nullptr) << error;
    using Operation = int32_t (*)(xw_sign_context*, const void*, uint32_t, void**, uint32_t*, void*, int32_t,
                                  void*, void*, char*, int32_t);
    struct Case
    {
        const char* name;
        Operation operation;
        std::string data;
        // Searched for as a part of the text, so the library may put words around it. "nknown
        // exception" lacks its first letter to match either capitalisation; a thrown int carries
        // no text of its own to look for.
        const char* expected;
    };
    const Case cases[] = {
        {"sign, standard exception", &xw_tcp_sign_data, "THROW:data", "XwFake: refused by an exception"},
        {"check, standard exception", &xw_tcp_check_data, "THROW:data", "XwFake: refused by an exception"},
        {"sign, other exception", &xw_tcp_sign_data, "THROWINT:data", "nknown exception"},
        {"check, other exception", &xw_tcp_check_data, "THROWINT:data", "nknown exception"},
    };
    // The four cases share one context, so each later case also shows that the context still
    // reaches the provider after an earlier exception.
    for (const Case& c : cases)
    {
        void* buffer = nullptr;
        uint32_t length = 0;
        char text[256] = {};
        EXPECT_EQ(c.operation(context, c.data.data(), static_cast<uint32_t>(c.data.size()), &buffer, &length,
                              nullptr, 0, nullptr, nullptr, text, sizeof text),
                  0)
            << c.name;
        EXPECT_NE(std::string(text).find(c.expected), std::string::npos) << c.name << ": " << text;
        // Buffer is null at the start of each case, and free accepts null, so this holds whether
        // or not the call left a block.
        std::free(buffer);
    }
    xw_tcp_delete_crypto_sign_context(context, nullptr, 0, nullptr, nullptr, 0);
}

TEST_F(XwSignContextTest, SignedAndCheckedDataGrowTheCallersBuffer)
{
    std::string error;
    xw_sign_context* context = Create(Params(2, SigningChoice()), error);
    ASSERT_NE(context, nullptr) << error;
    char text[256] = {};
    // One byte is too little for the signed data, so the call has to provide a larger block and
    // store its address in buffer.
    void* buffer = std::malloc(1);
    uint32_t length = 0;
    ASSERT_EQ(xw_tcp_sign_data(context, "payload", 7, &buffer, &length, nullptr, 0, nullptr, nullptr, text,
                               sizeof text),
              1)
        << text;
    // The seven characters of "SIGNED:" and the seven of "payload" make 14.
    ASSERT_EQ(length, 14u);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "SIGNED:payload");
    // A copy is needed because the check below writes its result into buffer; without it, input
    // and output would be the same block.
    const std::string signedData(static_cast<char*>(buffer), length);
    EXPECT_EQ(xw_tcp_is_data_signed(context, signedData.data(), length, nullptr, 0, nullptr, nullptr, text,
                                    sizeof text),
              1);
    EXPECT_EQ(xw_tcp_is_data_signed(context, "payload", 7, nullptr, 0, nullptr, nullptr, text, sizeof text),
              0);

    // Checking gives the data back into the same buffer.
    ASSERT_EQ(xw_tcp_check_data(context, signedData.data(), length, &buffer, &length, nullptr, 0, nullptr,
                                nullptr, text, sizeof text),
              1)
        << text;
    EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "payload");

    // A failed check leaves buffer and length as they were, with the provider's text.
    EXPECT_EQ(xw_tcp_check_data(context, "tampered", 8, &buffer, &length, nullptr, 0, nullptr, nullptr, text,
                                sizeof text),
              0);
    EXPECT_STREQ(text, "XwFake: the data carries no signature");
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "payload");

    // A caller without a buffer yet gets one.
    void* fresh = nullptr;
    uint32_t freshLength = 0;
    // Signing no data still succeeds and gives the seven-byte mark alone, so even this result
    // needs a block.
    ASSERT_EQ(xw_tcp_sign_data(context, "", 0, &fresh, &freshLength, nullptr, 0, nullptr, nullptr, text,
                               sizeof text),
              1);
    EXPECT_EQ(std::string(static_cast<char*>(fresh), freshLength), "SIGNED:");
    std::free(fresh);
    std::free(buffer);
    EXPECT_EQ(xw_tcp_delete_crypto_sign_context(context, nullptr, 0, nullptr, text, sizeof text), 1) << text;
}

namespace
{
// Counts a transport connection's destruction.
struct Destruction
{
    std::mutex mutex;
    std::condition_variable done;
    // The flag keeps the event for a waiter that comes late: a notification sent before the wait
    // begins would otherwise be lost.
    bool destroyed = false;

    // The user pointer is the Destruction object given to xw_tcp_connect. It lives on the test's
    // stack, so the test must not return normally before the destroyed event has come; other
    // events are answered with 0 and ignored.
    static int32_t Callback(void* user, int32_t event, int32_t*, void*, void*, uint32_t)
    {
        auto* self = static_cast<Destruction*>(user);
        if (event == XW_TCP_EVENT_DESTROYED)
        {
            std::lock_guard lock(self->mutex);
            self->destroyed = true;
            // Notifying under the lock keeps the waiter from returning, and destroying the
            // condition variable, while notify_all still runs.
            self->done.notify_all();
        }
        return 0;
    }
};
} // namespace

// A transport connection to a listener that never answers holds its cipher provider (the pass-through
// one) from its creation: the sign context of the same provider leaves it initialised when it goes.
TEST_F(XwSignContextTest, ProviderStaysWhileATransportConnectionUsesIt)
{
    uint16_t port = 0;
    const int listener = proxy_test::Listen(port);
    ASSERT_GE(listener, 0);
    xw_server_params record{};
    record.version = 29;
    record.check_tmo = 30;
    // The address goes in network byte order, while the port is passed on just as Listen gave it.
    record.address = htonl(INADDR_LOOPBACK);
    record.port = port;
    record.packets_size = 8192;
    record.recv_queue_size = 250;
    xw_connection_params params{};
    params.mode = XW_CONNECT_MODE_RECORD;
    params.server = &record;
    // Choice 1 without a file fails for a sign context, as ProviderChoiceErrors shows, but works
    // here: a default cipher provider is set, and it is the pass-through one.
    xw_crypto_params crypto = Params(1, "");
    crypto.context_usage = 3;
    Destruction destruction;
    char text[512] = {};
    _vtcp_connection* connection =
        xw_tcp_connect("sign", nullptr, 9, 1, 1, &crypto, nullptr, 2, 0, &params, &Destruction::Callback,
                       &destruction, nullptr, nullptr, nullptr, nullptr, text, sizeof text);
    ASSERT_NE(connection, nullptr) << text;

    std::string error;
    xw_sign_context* context = Create(Params(2, Choice()), error);
    ASSERT_NE(context, nullptr) << error;
    EXPECT_EQ(xw_tcp_delete_crypto_sign_context(context, nullptr, 0, nullptr, text, sizeof text), 1) << text;
    // This would fail if deleting the sign context shut the provider down without regard to the
    // connection, since no sign context is left by now.
    EXPECT_TRUE(Initialised());

    // The connection's end is the last use.
    EXPECT_EQ(xw_tcp_disconnect(connection, 1, text, sizeof text), 1) << text;
    {
        // The wait makes sure the connection is really gone before the provider is queried,
        // because a successful disconnect does not by itself prove that. The inner block releases
        // the lock before the library is called again.
        std::unique_lock lock(destruction.mutex);
        ASSERT_TRUE(
            destruction.done.wait_for(lock, std::chrono::seconds(10), [&] { return destruction.destroyed; }));
    }
    EXPECT_FALSE(Initialised());
    close(listener);
}

TEST_F(XwSignContextTest, ProviderNamesOfASettingsFile)
{
    const std::string file = Folder() + "/names.ini";
    // The temporary stream is closed at the end of this statement, so the section header is on
    // disk before the library opens the file.
    std::ofstream(file) << "[CryptoProvidersSettings]\n";
    // The old content shows that a missing name empties the buffer and does not merely leave it
    // alone.
    char name[128] = "stale";
    EXPECT_EQ(xw_tcp_get_sign_crypto_provider(name, sizeof name, file.c_str()), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(xw_tcp_set_sign_crypto_provider("Inerto", file.c_str()), 1);
    EXPECT_EQ(xw_tcp_get_sign_crypto_provider(name, sizeof name, file.c_str()), 1);
    EXPECT_STREQ(name, "Inerto");
    // Setting the sign provider must not make the same file answer for the cipher provider.
    EXPECT_EQ(xw_tcp_get_cipher_crypto_provider(name, sizeof name, file.c_str()), 0);
    EXPECT_EQ(xw_tcp_get_default_cipher_crypto_provider(name, sizeof name, nullptr, nullptr), 1);
    EXPECT_STREQ(name, "Inerto");
    EXPECT_EQ(xw_tcp_get_default_sign_crypto_provider(name, sizeof name, nullptr, nullptr), 0);
    // Headless: the picker is never shown and chooses nothing.
    EXPECT_EQ(xw_tcp_select_sign_crypto_provider(file.c_str(), nullptr, name, sizeof name, nullptr), 0);
}
