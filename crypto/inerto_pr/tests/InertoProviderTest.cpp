// The pass-through provider on its own: identity, the copy as en- and decryption with every kind of
// output block, the handshake that completes at once, its parameters and their refusal texts, and its
// exports.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TessanTestSupport.h"
#include "platform/ModuleLoader.h"
#include "shlib/Cp1251Literal.h"
#include "tessan/CryptoProviderApi.h"

// Loads the built module at run time and calls its exports directly, without the dispatcher. The
// declarations here supply only the function types: Inerto opens the module and binds a pointer of
// the matching type to each name, and the fixture gives every test its own Inerto with the
// language set to English. The tests then cover the fixed answers, the handshake, the copying, the
// parameters and the start. The last one needs no loaded module and compares the export list with
// the interface.
extern "C"
{
    // The provider's exports, declared for binding them by name.
    int32_t CPAPI_InitializeLib(uint16_t, uint16_t, uint16_t, void*, int32_t, void*, void*, const char*,
                                void*, int32_t, void*, void*, char*, uint32_t);
    void CPAPI_UninitializeLib(void*, int32_t, void*, void*);
    int32_t CPAPI_GetProviderId(void*, int32_t, void*, void*, char*, uint32_t);
    const char* CPAPI_GetProviderName(void*, int32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_GetProviderVersion(void*, int32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_GetProviderUsageMode(void*, int32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_SetProviderParam(int32_t, void*, void*, void*, char*, uint32_t);
    int32_t CPAPI_GetProviderParam(int32_t, void**, uint32_t*, char*, uint32_t);
    void* CPAPI_AllocMemory(uint32_t, void*, int32_t, void*, void*, char*, uint32_t);
    void* CPAPI_ReallocMemory(void*, uint32_t, void*, int32_t, void*, void*, char*, uint32_t);
    void CPAPI_FreeMemory(void*, void*, int32_t, void*, void*, char*, uint32_t);
    CryptoContext CPAPI_NewCryptoContext(CryptoProviderHandle, int32_t, uint16_t, uint16_t, uint16_t, void*,
                                         int32_t, CryptoCredentialsCallback, void*, const char*,
                                         const CryptoCredentials*, int32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_FreeCryptoContext(CryptoContext, void*, int32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_SetContextParam(CryptoContext, int32_t, int32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_GetContextParam(CryptoContext, int32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_HandShake(CryptoProviderHandle, CryptoContext, void*, const void*, uint32_t, void**,
                            uint32_t*, const void*, uint32_t, void*, void*, char*, uint32_t);
    int32_t CPAPI_EnCryptData(CryptoContext, const void*, uint32_t, void**, uint32_t*, void*, int32_t, void*,
                              void*, char*, uint32_t);
    int32_t CPAPI_DeCryptData(CryptoContext, const void*, uint32_t, void**, uint32_t*, void*, int32_t, void*,
                              void*, char*, uint32_t);
    int32_t CPAPI_SetKeyHandler(int32_t, CryptoKeyHandlerFunction, void*, void*, int32_t, void*, char*,
                                uint32_t);
}

namespace
{

namespace fs = std::filesystem;
using tessan_test::BindSymbol;

// The module loaded as the dispatcher would: by its Windows-form name, from its folder.
class Inerto
{
public:
    // If Load throws, the object never exists and its destructor does not run, so no handle is
    // unloaded that was never loaded.
    Inerto() : handle_(Load()) {}
    // The bound pointers lead into the module and are dead after this; blocks taken from the
    // provider have to be freed earlier.
    ~Inerto() { Platform::UnloadModule(handle_); }
    // A copy would unload the same handle a second time.
    Inerto(const Inerto&) = delete;
    Inerto& operator=(const Inerto&) = delete;

private:
    // Static because it runs while handle_ is still being initialised and no other member can be
    // used.
    static void* Load()
    {
        const Platform::ModuleLoader loader(fs::path(INERTO_MODULE).parent_path().string());
        // The spelling differs in case from the dispatcher tests' "inerto_pr.dll" and
        // "INERTO_PR.DLL"; the loader has to find the module from any of the three.
        const Platform::LoadResult loaded = loader.Load("Inerto_PR.dll");
        if (loaded.status != Platform::LoadStatus::Loaded)
        {
            // Carries the loader's own text, so a failed load shows its cause instead of a crash
            // on the first call.
            throw std::runtime_error("cannot load the provider: " + loaded.errorText);
        }
        return loaded.handle;
    }

    // Must stay declared before the bound pointers: members are initialised in declaration order,
    // and each pointer's initialiser reads this handle.
    void* handle_;

public:
// The leading :: reaches the global declaration, since the member has the same name. decltype does
// not evaluate the function, so the test needs no link against the provider. #name turns the same
// word into the symbol to look up, which keeps name and type from drifting apart.
#define INERTO_BIND(name) decltype(&::name) name = BindSymbol<decltype(&::name)>(handle_, #name)
    INERTO_BIND(CPAPI_InitializeLib);
    INERTO_BIND(CPAPI_UninitializeLib);
    INERTO_BIND(CPAPI_GetProviderId);
    INERTO_BIND(CPAPI_GetProviderName);
    INERTO_BIND(CPAPI_GetProviderVersion);
    INERTO_BIND(CPAPI_GetProviderUsageMode);
    INERTO_BIND(CPAPI_SetProviderParam);
    INERTO_BIND(CPAPI_GetProviderParam);
    INERTO_BIND(CPAPI_AllocMemory);
    INERTO_BIND(CPAPI_ReallocMemory);
    INERTO_BIND(CPAPI_FreeMemory);
    INERTO_BIND(CPAPI_NewCryptoContext);
    INERTO_BIND(CPAPI_FreeCryptoContext);
    INERTO_BIND(CPAPI_SetContextParam);
    INERTO_BIND(CPAPI_GetContextParam);
    INERTO_BIND(CPAPI_HandShake);
    INERTO_BIND(CPAPI_EnCryptData);
    INERTO_BIND(CPAPI_DeCryptData);
    INERTO_BIND(CPAPI_SetKeyHandler);
#undef INERTO_BIND

    // Sends a locale record as the dispatcher's caller would and returns the provider's answer, 1
    // for accepted and 0 for refused. Sublanguage and dialect are fixed at 1.
    int32_t SetLocale(int32_t version, uint16_t language)
    {
        CryptoProviderLocale locale{version, language, 1, 1};
        // No error buffer is needed: a refused locale gives only the 0, never a text.
        return CPAPI_SetProviderParam(CRYPTO_PROVIDER_PARAM_LOCALE, &locale, nullptr, nullptr, nullptr, 0);
    }
};

// Google Test builds a new fixture for each test, so the module is loaded and its functions are
// bound before SetUp makes its first call.
class InertoProvider : public ::testing::Test
{
protected:
    // The language is the module's, shared by every test in the process: start each in English.
    void SetUp() override { ASSERT_EQ(p_.SetLocale(1, 9), 1); }
    Inerto p_;
};

// The identity functions ignore their arguments, so nulls do. The context functions answer with
// constants, and the error buffer shared by the calls must still be empty at the end.
TEST_F(InertoProvider, IdentityAndTheFixedContext)
{
    EXPECT_EQ(p_.CPAPI_GetProviderId(nullptr, 0, nullptr, nullptr, nullptr, 0), 7);
    EXPECT_STREQ(p_.CPAPI_GetProviderName(nullptr, 0, nullptr, nullptr, nullptr, 0), "Inerto");
    EXPECT_EQ(p_.CPAPI_GetProviderVersion(nullptr, 0, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(p_.CPAPI_GetProviderUsageMode(nullptr, 0, nullptr, nullptr, nullptr, 0), 2);

    char error[64] = "";
    CryptoContext context = p_.CPAPI_NewCryptoContext(nullptr, 4, 9, 1, 1, nullptr, 2, nullptr, nullptr, "",
                                                      nullptr, 0, nullptr, nullptr, error, sizeof error);
    // The provider's fixed token, a number in pointer form that must never be dereferenced.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(context), 12345u);
    EXPECT_EQ(p_.CPAPI_SetContextParam(context, 1, 2052, nullptr, nullptr, error, sizeof error), 1);
    // Any parameter id is accepted without effect, so the unknown 77 gets the same answer as 1.
    EXPECT_EQ(p_.CPAPI_SetContextParam(context, 77, 0, nullptr, nullptr, error, sizeof error), 1);
    // Nothing is kept that could be read back, hence 0, but also no error text.
    EXPECT_EQ(p_.CPAPI_GetContextParam(context, 1, nullptr, nullptr, error, sizeof error), 0);
    // Key handlers are not taken; the refusal is again silent.
    EXPECT_EQ(p_.CPAPI_SetKeyHandler(CRYPTO_KEY_VALIDATOR, nullptr, nullptr, nullptr, 0, nullptr, error,
                                     sizeof error),
              0);
    EXPECT_EQ(p_.CPAPI_FreeCryptoContext(context, nullptr, 0, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_STREQ(error, "");
}

TEST_F(InertoProvider, HandshakeCompletesAtOnceAndSendsNothing)
{
    void* out = nullptr;
    // Starts at 99 so that the 0 below proves the provider wrote it.
    uint32_t length = 99;
    char error[64] = "";
    EXPECT_EQ(p_.CPAPI_HandShake(nullptr, reinterpret_cast<CryptoContext>(12345), nullptr, nullptr, 0, &out,
                                 &length, nullptr, 0, nullptr, nullptr, error, sizeof error),
              CRYPTO_HANDSHAKE_COMPLETE);
    // No output block is allocated, so the caller has nothing to free after the handshake.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(error, "");
}

// Runs both directions over each kind of output block, then once with the input block as output.
// Length is checked before content, and a block that is large enough must come back at the same
// address.
TEST_F(InertoProvider, EnAndDecryptionLeaveTheBytesUnchanged)
{
    // The relation between the capacity stated on entry and the input's length; it decides whether
    // the provider has to grow the block.
    enum class Block
    {
        Null,   // no block, capacity 0
        Exact,  // capacity equal to the length
        Short,  // capacity below the length
        Larger, // capacity above the length
    };
    struct Case
    {
        uint32_t length;
        Block block;
    };
    // The edges of the growth rule. Length 0 with no block must allocate nothing, length 1 with no
    // block must allocate, and 5 with a capacity of 2 must grow. The 70000 rows repeat this with a
    // size beyond 16 bits.
    const std::vector<Case> cases = {
        {0, Block::Null},    {0, Block::Larger},   {1, Block::Null},
        {1, Block::Exact},   {5, Block::Short},    {64, Block::Exact},
        {64, Block::Larger}, {70000, Block::Null}, {70000, Block::Short},
    };
    for (bool decrypt : {false, true})
    {
        // Both functions have the same type, so the loop body below serves either direction.
        const auto fn = decrypt ? p_.CPAPI_DeCryptData : p_.CPAPI_EnCryptData;
        for (const Case& c : cases)
        {
            std::string input(c.length, '\0');
            for (uint32_t i = 0; i < c.length; ++i)
            {
                // Neighbouring bytes differ and the pattern runs through all 256 values before it
                // repeats, so a shifted or shortened copy shows. It includes NUL: at index 219 the
                // sum is 1536, whose low byte is 0.
                input[i] = static_cast<char>(i * 7 + 3);
            }
            uint32_t capacity = 0;
            void* block = nullptr;
            switch (c.block)
            {
            case Block::Null:
                break;
            case Block::Exact:
                capacity = c.length;
                break;
            case Block::Short:
                // 5 gives 2 and 70000 gives 35000, both below the length, so the provider must
                // reallocate.
                capacity = c.length / 2;
                break;
            case Block::Larger:
                capacity = c.length + 16;
                break;
            }
            if (c.block != Block::Null)
            {
                // Taken from the provider's allocator because the provider may reallocate it; a
                // block from another heap would not survive that.
                block = p_.CPAPI_AllocMemory(capacity, nullptr, 0, nullptr, nullptr, nullptr, 0);
                ASSERT_NE(block, nullptr);
            }
            // Compared only for the blocks that must not move. After a growth this address may be
            // stale, so the code goes on with block.
            void* const before = block;
            // Capacity going in, length of the data coming out.
            uint32_t length = capacity;
            char error[64] = "";
            ASSERT_EQ(fn(reinterpret_cast<CryptoContext>(12345), input.data(), c.length, &block, &length,
                         nullptr, 0, nullptr, nullptr, error, sizeof error),
                      CRYPTO_DATA_SUCCESS)
                << c.length << " " << error;
            EXPECT_EQ(length, c.length);
            if (c.block == Block::Exact || c.block == Block::Larger)
            {
                EXPECT_EQ(block, before) << "no reallocation for a block that is large enough";
            }
            if (c.length != 0)
            {
                ASSERT_NE(block, nullptr);
                EXPECT_EQ(std::memcmp(block, input.data(), c.length), 0);
            }
            else if (c.block == Block::Null)
            {
                // With nothing to copy and no block given, the provider neither allocates nor
                // writes, so the pointer stays null.
                EXPECT_EQ(block, nullptr);
            }
            // Frees whatever the call left in block, moved or not; for the empty case without a
            // block this is a null pointer, which free accepts.
            p_.CPAPI_FreeMemory(block, nullptr, 0, nullptr, nullptr, nullptr, 0);
        }
    }

    // The same block handed in and out.
    char* block = static_cast<char*>(p_.CPAPI_AllocMemory(4, nullptr, 0, nullptr, nullptr, nullptr, 0));
    std::memcpy(block, "same", 4);
    // Input and output are now one block. The capacity of 4 equals the length, so nothing is
    // reallocated and the input stays valid during the copy, which is a memmove because the two
    // overlap.
    void* out = block;
    uint32_t length = 4;
    EXPECT_EQ(
        p_.CPAPI_EnCryptData(nullptr, block, 4, &out, &length, nullptr, 0, nullptr, nullptr, nullptr, 0), 2);
    // block may still be read here only because the call did not have to move it.
    EXPECT_EQ(std::string(block, 4), "same");
    p_.CPAPI_FreeMemory(block, nullptr, 0, nullptr, nullptr, nullptr, 0);
}

// Two different gaps give the same refusal: no place for the output block, and a null input with a
// length of 3. A null input with length 0 would pass. The text starts with the name of the
// function called, though both share one implementation.
TEST_F(InertoProvider, MissingOutputIsRefusedWithAText)
{
    char error[64] = "";
    uint32_t length = 0;
    EXPECT_EQ(p_.CPAPI_EnCryptData(nullptr, "abc", 3, nullptr, &length, nullptr, 0, nullptr, nullptr, error,
                                   sizeof error),
              CRYPTO_DATA_ERROR);
    EXPECT_STREQ(error, "CPAPI_EnCryptData: Wrong parameters");
    void* out = nullptr;
    EXPECT_EQ(p_.CPAPI_DeCryptData(nullptr, nullptr, 3, &out, &length, nullptr, 0, nullptr, nullptr, error,
                                   sizeof error),
              CRYPTO_DATA_ERROR);
    EXPECT_STREQ(error, "CPAPI_DeCryptData: Wrong parameters");
}

// Sets each stored parameter, reads back the one that is readable, then checks the refusal texts
// in both languages, whole and cut, and at last the locale records that are turned down.
TEST_F(InertoProvider, ProviderParameters)
{
    char error[128] = "";
    // The provider only stores and returns this pointer, so a made-up address will do.
    void* const window = reinterpret_cast<void*>(static_cast<uintptr_t>(0xABCD));
    EXPECT_EQ(p_.CPAPI_SetProviderParam(1, window, nullptr, nullptr, error, sizeof error), 1);
    // Longer than the 259 characters the provider keeps. The rest is cut and the call still
    // succeeds; the stored text itself cannot be read back.
    const std::string longDirectory(400, 'd');
    EXPECT_EQ(p_.CPAPI_SetProviderParam(2, const_cast<char*>(longDirectory.c_str()), nullptr, nullptr, error,
                                        sizeof error),
              1);
    // A null directory is no error: it empties the stored one.
    EXPECT_EQ(p_.CPAPI_SetProviderParam(2, nullptr, nullptr, nullptr, error, sizeof error), 1);
    // The buffer serves as an arbitrary address for the user pointer; its content must stay empty.
    EXPECT_EQ(p_.CPAPI_SetProviderParam(3, error, nullptr, nullptr, error, sizeof error), 1);
    EXPECT_STREQ(error, "");

    void* value = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(p_.CPAPI_GetProviderParam(1, &value, &size, error, sizeof error), 1);
    EXPECT_EQ(value, window);
    // The size of a pointer in a 64-bit process.
    EXPECT_EQ(size, 8u);

    struct Case
    {
        int32_t id;
        // True calls the setter, false the getter; the two have different texts.
        bool set;
        std::string english;
        std::string russian;
    };
    // 5 and -1 are unknown to the setter, and -1 shows that the id is printed as signed. 2 and 4
    // can be set but not read, since the getter knows only id 1.
    const std::vector<Case> refusals = {
        {5, true, "Provider parameter with identifier '5' not supported",
         shlib::Cp1251<"Установка параметра с идентификатором '5' не поддерживается">},
        {-1, true, "Provider parameter with identifier '-1' not supported",
         shlib::Cp1251<"Установка параметра с идентификатором '-1' не поддерживается">},
        {2, false, "It's impossible to get parameter with identifier '2'",
         shlib::Cp1251<"Невозможно получить значение параметра с идентификатором '2'">},
        {4, false, "It's impossible to get parameter with identifier '4'",
         shlib::Cp1251<"Невозможно получить значение параметра с идентификатором '4'">},
    };
    // English comes first and Russian last, so the module is left in Russian and has to be set
    // back before the locale checks.
    for (uint16_t language : {9, 25})
    {
        ASSERT_EQ(p_.SetLocale(1, language), 1);
        for (const Case& c : refusals)
        {
            char text[128] = "";
            const int32_t r =
                c.set ? p_.CPAPI_SetProviderParam(c.id, nullptr, nullptr, nullptr, text, sizeof text)
                      : p_.CPAPI_GetProviderParam(c.id, &value, &size, text, sizeof text);
            EXPECT_EQ(r, 0) << c.id;
            EXPECT_EQ(std::string(text), language == 9 ? c.english : c.russian) << c.id;
            // Six bytes hold five characters and the terminator, so "Provider..." becomes "Provi".
            // The Russian text is one byte per letter, which lets the same substr describe its
            // cut.
            char cut[6];
            // Filled so that the terminator found below must come from the provider.
            std::memset(cut, '#', sizeof cut);
            c.set ? p_.CPAPI_SetProviderParam(c.id, nullptr, nullptr, nullptr, cut, sizeof cut)
                  : p_.CPAPI_GetProviderParam(c.id, &value, &size, cut, sizeof cut);
            EXPECT_EQ(std::string(cut), (language == 9 ? c.english : c.russian).substr(0, 5));
        }
    }

    // Locale records that are refused leave the language, without a text.
    ASSERT_EQ(p_.SetLocale(1, 9), 1);
    // Three reasons for refusal: version 2 with a language that exists, version 1 with a language
    // that has no resources, and version 0.
    for (auto [version, language] : std::vector<std::pair<int32_t, uint16_t>>{{2, 25}, {1, 7}, {0, 9}})
    {
        CryptoProviderLocale locale{version, language, 1, 1};
        char text[64] = "";
        EXPECT_EQ(p_.CPAPI_SetProviderParam(4, &locale, nullptr, nullptr, text, sizeof text), 0);
        EXPECT_STREQ(text, "");
    }
    // A missing record is refused like a wrong one.
    EXPECT_EQ(p_.CPAPI_SetProviderParam(4, nullptr, nullptr, nullptr, error, sizeof error), 0);
    char text[128] = "";
    // Asks for an unknown id to make the provider speak. The English answer shows that the refused
    // record for Russian changed nothing.
    p_.CPAPI_SetProviderParam(9, nullptr, nullptr, nullptr, text, sizeof text);
    EXPECT_STREQ(text, "Provider parameter with identifier '9' not supported");
}

// A start needs both a buffer and a size above 0. The language is taken from the same call, and
// since it cannot be read back, the refusal text of an unknown parameter shows which one is
// current.
TEST_F(InertoProvider, StartNeedsAnErrorBufferAndTakesTheLanguage)
{
    char error[64] = "";
    EXPECT_EQ(p_.CPAPI_InitializeLib(9, 1, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, nullptr, 0),
              0);
    EXPECT_EQ(p_.CPAPI_InitializeLib(9, 1, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     nullptr, error, 0),
              0);
    // Moves the module from the English of SetUp to Russian, which the next text has to prove.
    EXPECT_EQ(p_.CPAPI_InitializeLib(25, 1, 1, nullptr, 0, nullptr, nullptr, "x.ini", nullptr, 0, nullptr,
                                     nullptr, error, sizeof error),
              1);
    char text[128] = "";
    p_.CPAPI_SetProviderParam(6, nullptr, nullptr, nullptr, text, sizeof text);
    EXPECT_EQ(std::string(text),
              shlib::Cp1251<"Установка параметра с идентификатором '6' не поддерживается">);
    // A language without resources keeps the current one.
    EXPECT_EQ(p_.CPAPI_InitializeLib(7, 1, 1, nullptr, 0, nullptr, nullptr, "x.ini", nullptr, 0, nullptr,
                                     nullptr, error, sizeof error),
              1);
    // Language 7 was refused inside a start that still succeeded, so the text must be Russian as
    // before.
    p_.CPAPI_SetProviderParam(6, nullptr, nullptr, nullptr, text, sizeof text);
    EXPECT_EQ(std::string(text),
              shlib::Cp1251<"Установка параметра с идентификатором '6' не поддерживается">);
    p_.CPAPI_UninitializeLib(nullptr, 0, nullptr, nullptr);
    // Stopping twice is allowed: the first call lowers its re-entry guard again when it ends, so
    // the second runs through the same steps and finds nothing left to do.
    p_.CPAPI_UninitializeLib(nullptr, 0, nullptr, nullptr);
}

// Compares whole sets, so a missing function fails the test and so does a helper that becomes
// visible by mistake. A function added to the interface has to be added here, to the declarations
// and to the bindings.
TEST(InertoExports, ExactlyTheProviderFunctions)
{
    const std::vector<std::string> exported = tessan_test::ExportedSymbols(INERTO_MODULE);
    // A set makes the comparison independent of the order in which the module lists its symbols.
    const std::set<std::string> names(exported.begin(), exported.end());
    const std::set<std::string> expected = {
        "CPAPI_InitializeLib",     "CPAPI_UninitializeLib",    "CPAPI_GetProviderId",
        "CPAPI_GetProviderName",   "CPAPI_GetProviderVersion", "CPAPI_GetProviderUsageMode",
        "CPAPI_SetProviderParam",  "CPAPI_GetProviderParam",   "CPAPI_AllocMemory",
        "CPAPI_ReallocMemory",     "CPAPI_FreeMemory",         "CPAPI_NewCryptoContext",
        "CPAPI_FreeCryptoContext", "CPAPI_SetContextParam",    "CPAPI_GetContextParam",
        "CPAPI_HandShake",         "CPAPI_EnCryptData",        "CPAPI_DeCryptData",
        "CPAPI_SetKeyHandler",
    };
    EXPECT_EQ(names, expected);
}

} // namespace
