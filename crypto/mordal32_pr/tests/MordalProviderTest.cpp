// The provider module as the dispatcher loads it: identity, the context creation's refusals by usage and
// credential source (none reading credentials it should not), the memory rule, parameters and key
// handlers, and a handle that is no context.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "TessanTestSupport.h"
#include "platform/ModuleLoader.h"
#include "tessan/CryptoProviderApi.h"
#include "testsupport/TempDir.h"

namespace
{

namespace fs = std::filesystem;
using tessan_test::BindSymbol;

// Loads the provider module and calls it through entry points bound by name, so the tests see what
// a host program sees. Construction loads the module first and then binds the functions as
// members; destruction unloads it, after which the bound pointers must not be used. The fixture
// owns one instance per test and sets the language before the body runs, because the tests compare
// English error texts. The last test needs no instance and compares the module file's exported
// names with a fixed list.
class MordalModule
{
public:
    MordalModule() : handle_(Load()) {}
    ~MordalModule() { Platform::UnloadModule(handle_); }
    // A copy would hold the same handle and unload it a second time.
    MordalModule(const MordalModule&) = delete;
    MordalModule& operator=(const MordalModule&) = delete;

private:
    static void* Load()
    {
        // Only the folder of the configured path is used; the file is asked for in its Windows
        // form, which the platform loader maps to the lib<name>.so form.
        const Platform::ModuleLoader loader(fs::path(MORDAL32_PR_MODULE).parent_path().string());
        const Platform::LoadResult loaded = loader.Load("mordal32_pr.DLL");
        if (loaded.status != Platform::LoadStatus::Loaded)
        {
            // Thrown while handle_ is being initialised, so the object never exists and its
            // destructor does not unload a module that was not loaded.
            throw std::runtime_error("cannot load the provider: " + loaded.errorText);
        }
        return loaded.handle;
    }

    // Must stay declared above the bound functions: members are initialised in declaration order,
    // and each binding reads this handle.
    void* handle_;

public:
// One name gives the type, the member and the looked-up symbol: CPAPI_FreeMemory becomes a member
// of type CPAPI_FreeMemory_t bound to the export "CPAPI_FreeMemory".
#define MORDAL_BIND(name) name##_t name = BindSymbol<name##_t>(handle_, #name)
    MORDAL_BIND(CPAPI_InitializeLib);
    MORDAL_BIND(CPAPI_GetProviderId);
    MORDAL_BIND(CPAPI_GetProviderName);
    MORDAL_BIND(CPAPI_GetProviderVersion);
    MORDAL_BIND(CPAPI_GetProviderUsageMode);
    MORDAL_BIND(CPAPI_SetProviderParam);
    MORDAL_BIND(CPAPI_GetProviderParam);
    MORDAL_BIND(CPAPI_AllocMemory);
    MORDAL_BIND(CPAPI_ReallocMemory);
    MORDAL_BIND(CPAPI_FreeMemory);
    MORDAL_BIND(CPAPI_NewCryptoContext);
    MORDAL_BIND(CPAPI_FreeCryptoContext);
    MORDAL_BIND(CPAPI_SetContextParam);
    MORDAL_BIND(CPAPI_HandShake);
    MORDAL_BIND(CPAPI_EnCryptData);
    MORDAL_BIND(CPAPI_SetKeyHandler);
#undef MORDAL_BIND

    // Attempts a creation that must fail and returns the text the provider wrote, copied out of
    // the local buffer. A context that is created after all is recorded as a test failure.
    std::string NewContextRefusal(int32_t usage, int32_t source, CryptoCredentialsCallback callback = nullptr,
                                  const CryptoCredentials* record = nullptr, const char* settings = nullptr)
    {
        // Filled beforehand so that a refusal that writes no text returns "left over" and matches
        // none of the expected messages.
        char error[512] = "left over";
        const CryptoContext context =
            CPAPI_NewCryptoContext(nullptr, usage, 9, 1, 1, nullptr, source, callback, nullptr, settings,
                                   record, 0, nullptr, nullptr, error, sizeof error);
        EXPECT_EQ(context, nullptr);
        return error;
    }
};

class MordalProvider : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CryptoProviderLocale english{1, 9, 1, 1};
        // A fatal assertion here makes googletest skip the test body, so no text is compared in
        // the wrong language.
        ASSERT_EQ(
            p_.CPAPI_SetProviderParam(CRYPTO_PROVIDER_PARAM_LOCALE, &english, nullptr, nullptr, nullptr, 0),
            1);
    }
    MordalModule p_;
};

// Global because the callback is a plain function pointer and the helper passes null as its user
// data.
int g_callbackCalls = 0;

// Claims success but hands back no record, so the provider has to check the out pointer as well as
// the result.
int32_t CountingCallback(CryptoProviderHandle, void*, void*, int32_t, CryptoCredentials** record, int32_t*,
                         char*, uint32_t)
{
    ++g_callbackCalls;
    *record = nullptr;
    return 1;
}

// Fails with a text of its own, which must reach the caller of the context creation unchanged.
int32_t RefusingCallback(CryptoProviderHandle, void*, void*, int32_t, CryptoCredentials**, int32_t*,
                         char* errorText, uint32_t errorSize)
{
    std::snprintf(errorText, errorSize, "no credentials today");
    return 0;
}

TEST_F(MordalProvider, IdentityAndParameters)
{
    EXPECT_EQ(p_.CPAPI_GetProviderId(nullptr, 0, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_STREQ(p_.CPAPI_GetProviderName(nullptr, 0, nullptr, nullptr, nullptr, 0), "Mordal32");
    EXPECT_EQ(p_.CPAPI_GetProviderVersion(nullptr, 0, nullptr, nullptr, nullptr, 0), 1);
    // 2 is CRYPTO_PROVIDER_USAGE_CIPHER: the provider encrypts but does not sign.
    EXPECT_EQ(p_.CPAPI_GetProviderUsageMode(nullptr, 0, nullptr, nullptr, nullptr, 0), 2);

    char error[256] = "";
    // A null parent window is refused; the null error buffer of size 0 also shows that a failure
    // without room for text is allowed.
    EXPECT_EQ(p_.CPAPI_InitializeLib(9, 1, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0),
              0);
    // Any non-null address will do as the window, since the test only compares the pointer when it
    // is read back.
    int window = 0;
    EXPECT_EQ(p_.CPAPI_InitializeLib(9, 1, 1, &window, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, error, sizeof error),
              1);
    void* value = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(
        p_.CPAPI_GetProviderParam(CRYPTO_PROVIDER_PARAM_PARENT_WINDOW, &value, &size, error, sizeof error),
        1);
    EXPECT_EQ(value, &window);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(p_.CPAPI_SetProviderParam(77, nullptr, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "Provider parameter with identifier '77' not supported");
    // Id 2 is the work directory, a parameter the contract defines, yet this provider refuses to
    // read it back.
    EXPECT_EQ(p_.CPAPI_GetProviderParam(2, &value, &size, error, sizeof error), 0);
    EXPECT_STREQ(error, "It's impossible to get parameter with identifier '2'");
}

TEST_F(MordalProvider, ContextCreationRefusals)
{
    g_callbackCalls = 0;
    // Usage is checked before any credentials are read: the callback is never called.
    EXPECT_EQ(p_.NewContextRefusal(5, CRYPTO_CREDENTIALS_FROM_CALLBACK, &CountingCallback),
              "Crypto context usage mode '5' not supported");
    EXPECT_EQ(g_callbackCalls, 0);

    CryptoCredentials record{};
    // The contract fixes Version at 1. The refusal has the same text as the next case, where no
    // record is given at all.
    record.Version = 2;
    std::strcpy(record.UserName, "user");
    EXPECT_EQ(p_.NewContextRefusal(4, CRYPTO_CREDENTIALS_FROM_RECORD, nullptr, &record),
              "Wrong initialization params for chiper crypto context was set");
    EXPECT_EQ(p_.NewContextRefusal(4, CRYPTO_CREDENTIALS_FROM_RECORD),
              "Wrong initialization params for chiper crypto context was set");
    EXPECT_EQ(p_.NewContextRefusal(4, CRYPTO_CREDENTIALS_FROM_CALLBACK),
              "Wrong callback function address was set");
    // The callback runs exactly once here, taking the count from 0 to 1, and its success without a
    // record is still refused.
    EXPECT_EQ(p_.NewContextRefusal(3, CRYPTO_CREDENTIALS_FROM_CALLBACK, &CountingCallback),
              "Wrong output params in callback function was set");
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_EQ(p_.NewContextRefusal(4, CRYPTO_CREDENTIALS_FROM_CALLBACK, &RefusingCallback),
              "no credentials today");
    EXPECT_EQ(p_.NewContextRefusal(4, 9), "Crypto context initialization mode '9' not supported");
    // Headless, the log-in dialog ends as cancelled.
    EXPECT_EQ(p_.NewContextRefusal(4, CRYPTO_CREDENTIALS_FROM_DIALOG), "Not defined user password");

    // The test program's folder has no password store.
    testsupport::TempDir dir("mordal-pr");
    const std::string settings =
        dir.Write("kestrin.ini", "[connect]\r\nuser-name=gate\r\nauth-name=server\r\n");
    const std::string refusal =
        p_.NewContextRefusal(4, CRYPTO_CREDENTIALS_FROM_SETTINGS, nullptr, nullptr, settings.c_str());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the text is left open except for the library name.
    EXPECT_EQ(refusal.rfind("Failed to load library ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find("librz.so"), std::string::npos) << refusal;
}

TEST_F(MordalProvider, ReallocDoesNotKeepTheContent)
{
    auto* block =
        static_cast<unsigned char*>(p_.CPAPI_AllocMemory(16, nullptr, 0, nullptr, nullptr, nullptr, 0));
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xA5, 16);
    auto* grown = static_cast<unsigned char*>(
        p_.CPAPI_ReallocMemory(block, 32, nullptr, 0, nullptr, nullptr, nullptr, 0));
    ASSERT_NE(grown, nullptr);
    // Callers must copy the old bytes themselves before growing a block. The check passes as soon
    // as one of the 16 bytes differs from the pattern.
    EXPECT_NE(std::memcmp(grown, std::string(16, '\xA5').data(), 16), 0);
    // Only the grown block is released, through the same provider that allocated it; the old
    // pointer is not used after the reallocation.
    p_.CPAPI_FreeMemory(grown, nullptr, 0, nullptr, nullptr, nullptr, 0);
}

void AnyHandler() {}

TEST_F(MordalProvider, KeyHandlerRefusalsAndHandlesThatAreNoContext)
{
    char error[256] = "";
    EXPECT_EQ(p_.CPAPI_SetKeyHandler(CRYPTO_KEY_HANDLER, nullptr, nullptr, nullptr, 0, nullptr, error,
                                     sizeof error),
              0);
    EXPECT_STREQ(error, "Wrong key handler function address was set");
    EXPECT_EQ(p_.CPAPI_SetKeyHandler(9, &AnyHandler, nullptr, nullptr, 0, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "Key handler type '9' not supported");
    EXPECT_EQ(p_.CPAPI_SetKeyHandler(CRYPTO_KEY_VALIDATOR, &AnyHandler, nullptr, nullptr, 0, nullptr, error,
                                     sizeof error),
              1);

    EXPECT_EQ(p_.CPAPI_FreeCryptoContext(nullptr, nullptr, 0, nullptr, nullptr, error, sizeof error), 1);
    int notAContext = 1; // even a word that reads like the live marker
    // The address is valid but only an int lies behind it, so the provider has to refuse the
    // handle without relying on the word it finds there.
    const auto bogus = reinterpret_cast<CryptoContext>(&notAContext);
    error[0] = '\0';
    EXPECT_EQ(p_.CPAPI_FreeCryptoContext(bogus, nullptr, 0, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "Wrong crypto context info");
    EXPECT_EQ(p_.CPAPI_SetContextParam(bogus, 1, 2052, nullptr, nullptr, error, sizeof error), 0);
    void* out = nullptr;
    uint32_t length = 0;
    // The earlier refusal left this very text in the buffer; without clearing it, the comparison
    // below would pass even if the handshake wrote nothing.
    error[0] = '\0';
    // Handshake results are flags that may be combined, so equality also demands that no other
    // flag accompanies the error.
    EXPECT_EQ(p_.CPAPI_HandShake(nullptr, bogus, nullptr, nullptr, 0, &out, &length, nullptr, 0, nullptr,
                                 nullptr, error, sizeof error),
              CRYPTO_HANDSHAKE_ERROR);
    EXPECT_STREQ(error, "Wrong crypto context info");
    // Here 1 means failure and 2 success, unlike the calls above that return 1 when they succeed.
    EXPECT_EQ(
        p_.CPAPI_EnCryptData(bogus, "x", 1, &out, &length, nullptr, 0, nullptr, nullptr, error, sizeof error),
        CRYPTO_DATA_ERROR);
}

TEST(MordalExportsOfTheProvider, ExactlyTheProviderFunctions)
{
    const std::vector<std::string> exported = tessan_test::ExportedSymbols(MORDAL32_PR_MODULE);
    // A set drops the order and any repeats of the symbol list, so only the names count.
    const std::set<std::string> names(exported.begin(), exported.end());
    // Four of these are not bound by the class above and are checked here by name only:
    // CPAPI_UninitializeLib, CPAPI_ConfigCryptoProvider, CPAPI_GetContextParam and
    // CPAPI_DeCryptData.
    const std::set<std::string> expected = {
        "CPAPI_InitializeLib",        "CPAPI_UninitializeLib",   "CPAPI_ConfigCryptoProvider",
        "CPAPI_GetProviderId",        "CPAPI_GetProviderName",   "CPAPI_GetProviderVersion",
        "CPAPI_GetProviderUsageMode", "CPAPI_SetProviderParam",  "CPAPI_GetProviderParam",
        "CPAPI_AllocMemory",          "CPAPI_ReallocMemory",     "CPAPI_FreeMemory",
        "CPAPI_NewCryptoContext",     "CPAPI_FreeCryptoContext", "CPAPI_SetContextParam",
        "CPAPI_GetContextParam",      "CPAPI_HandShake",         "CPAPI_EnCryptData",
        "CPAPI_DeCryptData",          "CPAPI_SetKeyHandler",
    };
    // Equality works both ways: a missing function fails the test, and so does an extra symbol
    // that becomes visible by accident.
    EXPECT_EQ(names, expected);
}

} // namespace
