// The pass-through crypto provider "Inerto" (id 7, cipher usage, interface version 1). It lets a
// connection run through the whole provider machinery without cryptography: its context is a fixed
// token, its handshake completes at once and its en- and decryption copy the bytes unchanged.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "InertoResources.h"
#include "shlib/Module.h"
#include "shlib/Text.h"
#include "tessan/CryptoProviderApi.h"

#define INERTO_API extern "C" __attribute__((visibility("default")))

// Every function of the interface declared from its table: a definition below that strays from the
// contract does not compile.
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, Export, Lookup, Clear, Failure, Unknown, Missing, ...) \
    INERTO_API Result CPAPI_##Name(TESSAN_PARAMETERS(__VA_ARGS__));
#include "tessan/ProviderFunctions.def"

namespace
{

constexpr int32_t PROVIDER_ID = CRYPTO_PROVIDER_ID_INERTO;
constexpr const char* PROVIDER_NAME = "Inerto";
constexpr int32_t PROVIDER_VERSION = 1;
constexpr int32_t PROVIDER_USAGE = CRYPTO_PROVIDER_USAGE_CIPHER;
constexpr std::size_t WORK_DIRECTORY_LENGTH = 259;

// The one context of the provider; never dereferenced.
const CryptoContext CONTEXT = reinterpret_cast<CryptoContext>(static_cast<uintptr_t>(12345));

struct ProviderState
{
    std::atomic<void*> parentWindow{nullptr};
    std::atomic<void*> userPointer{nullptr};
    std::atomic<int32_t> started{0};
    std::atomic<int32_t> stopping{0}; // re-entry guard of CPAPI_UninitializeLib
    std::mutex workDirectoryLock;
    char workDirectory[WORK_DIRECTORY_LENGTH + 1] = {};
};

// Constant-initialised and never destroyed: the dispatcher may stop the provider while the process ends,
// after the module's own destructors have run.
static_assert(std::is_trivially_destructible_v<ProviderState>);
constinit ProviderState g_state;

ProviderState& State()
{
    return g_state;
}

// Writes a message-table text of the current language, formatted with one value.
template <typename Value> void ReportMessage(char* errorText, uint32_t errorSize, uint32_t id, Value value)
{
    if (errorText == nullptr || errorSize == 0)
    {
        return;
    }
    shlib::Module& module = shlib::ThisModule();
    const shlib::LanguageTriple language = module.Language();
    char format[shlib::FORMAT_SCRATCH_LENGTH + 1];
    module.TextById(id, format, sizeof format, language.languageId, language.subLanguageId,
                    language.dialectId);
    shlib::FormatToBuffer(errorText, errorSize, format, value);
}

// En- and decryption: the input copied into the caller's output block, grown from the provider's heap
// when its capacity is short.
int32_t Copy(const char* function, const void* input, uint32_t inputLength, void** output,
             uint32_t* outputLength, char* errorText, uint32_t errorSize)
{
    if (output == nullptr || outputLength == nullptr || (input == nullptr && inputLength != 0))
    {
        shlib::FormatToBuffer(errorText, errorSize, "%s: Wrong parameters", function);
        return CRYPTO_DATA_ERROR;
    }
    // A null block cannot hold anything, whatever capacity the caller states.
    if (*outputLength < inputLength || (*output == nullptr && inputLength != 0))
    {
        void* grown = std::realloc(*output, inputLength);
        if (grown == nullptr)
        {
            shlib::FormatToBuffer(errorText, errorSize, "%s: Memory allocation error", function);
            return CRYPTO_DATA_ERROR;
        }
        *output = grown;
    }
    if (inputLength != 0)
    {
        // The caller may hand the same block in and out.
        std::memmove(*output, input, inputLength);
    }
    *outputLength = inputLength;
    return CRYPTO_DATA_SUCCESS;
}

// The module's resources are its own from the moment it is loaded.
__attribute__((constructor)) void AttachResources()
{
    // The provider shows no dialog: the profile's defaults.
    shlib::ThisModule().Attach(inerto::Resources(), shlib::ModuleProfile{});
}

} // namespace

INERTO_API int32_t CPAPI_InitializeLib(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                       void* parentWindow, int32_t, void*, void*, const char*, void*, int32_t,
                                       void*, void*, char* errorText, uint32_t errorSize)
{
    // A triple the module does not accept leaves the current language.
    shlib::ThisModule().SetLanguage(languageId, subLanguageId, dialectId);
    State().parentWindow.store(parentWindow);
    if (errorText == nullptr || errorSize == 0)
    {
        return 0;
    }
    State().started.store(1);
    return 1;
}

INERTO_API void CPAPI_UninitializeLib(void*, int32_t, void*, void*)
{
    ProviderState& state = State();
    if (state.stopping.exchange(1) == 0)
    {
        state.started.store(0);
        state.stopping.store(0);
    }
}

INERTO_API int32_t CPAPI_GetProviderId(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_ID;
}

INERTO_API const char* CPAPI_GetProviderName(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_NAME;
}

INERTO_API int32_t CPAPI_GetProviderVersion(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_VERSION;
}

INERTO_API int32_t CPAPI_GetProviderUsageMode(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_USAGE;
}

INERTO_API int32_t CPAPI_SetProviderParam(int32_t id, void* value, void*, void*, char* errorText,
                                          uint32_t errorSize)
{
    ProviderState& state = State();
    switch (id)
    {
    case CRYPTO_PROVIDER_PARAM_PARENT_WINDOW:
        state.parentWindow.store(value);
        return 1;
    case CRYPTO_PROVIDER_PARAM_WORK_DIRECTORY:
    {
        std::lock_guard<std::mutex> guard(state.workDirectoryLock);
        const char* text = static_cast<const char*>(value);
        const std::size_t length = text != nullptr ? strnlen(text, WORK_DIRECTORY_LENGTH) : 0;
        if (length != 0)
        {
            std::memcpy(state.workDirectory, text, length);
        }
        state.workDirectory[length] = '\0';
        return 1;
    }
    case CRYPTO_PROVIDER_PARAM_USER_POINTER:
        state.userPointer.store(value);
        return 1;
    case CRYPTO_PROVIDER_PARAM_LOCALE:
        return shlib::ThisModule().ApplyLocale(static_cast<const CryptoProviderLocale*>(value));
    default:
        ReportMessage(errorText, errorSize, inerto::MESSAGE_PARAM_NOT_SUPPORTED, static_cast<long>(id));
        return 0;
    }
}

INERTO_API int32_t CPAPI_GetProviderParam(int32_t id, void** value, uint32_t* size, char* errorText,
                                          uint32_t errorSize)
{
    if (id != CRYPTO_PROVIDER_PARAM_PARENT_WINDOW)
    {
        ReportMessage(errorText, errorSize, inerto::MESSAGE_PARAM_NOT_READABLE, static_cast<unsigned>(id));
        return 0;
    }
    if (value != nullptr)
    {
        *value = State().parentWindow.load();
    }
    if (size != nullptr)
    {
        *size = sizeof(void*);
    }
    return 1;
}

INERTO_API void* CPAPI_AllocMemory(uint32_t size, void*, int32_t, void*, void*, char*, uint32_t)
{
    return std::malloc(size != 0 ? size : 1);
}

INERTO_API void* CPAPI_ReallocMemory(void* block, uint32_t size, void*, int32_t, void*, void*, char*,
                                     uint32_t)
{
    return std::realloc(block, size != 0 ? size : 1);
}

INERTO_API void CPAPI_FreeMemory(void* block, void*, int32_t, void*, void*, char*, uint32_t)
{
    std::free(block);
}

INERTO_API CryptoContext CPAPI_NewCryptoContext(CryptoProviderHandle, int32_t, uint16_t, uint16_t, uint16_t,
                                                void*, int32_t, CryptoCredentialsCallback, void*, const char*,
                                                const CryptoCredentials*, int32_t, void*, void*, char*,
                                                uint32_t)
{
    return CONTEXT;
}

INERTO_API int32_t CPAPI_FreeCryptoContext(CryptoContext, void*, int32_t, void*, void*, char*, uint32_t)
{
    return 1;
}

INERTO_API int32_t CPAPI_SetContextParam(CryptoContext, int32_t, int32_t, void*, void*, char*, uint32_t)
{
    return 1;
}

INERTO_API int32_t CPAPI_GetContextParam(CryptoContext, int32_t, void*, void*, char*, uint32_t)
{
    return 0;
}

INERTO_API int32_t CPAPI_HandShake(CryptoProviderHandle, CryptoContext, void*, const void*, uint32_t, void**,
                                   uint32_t* outputLength, const void*, uint32_t, void*, void*, char*,
                                   uint32_t)
{
    // Complete at once; there is nothing to send.
    if (outputLength != nullptr)
    {
        *outputLength = 0;
    }
    return CRYPTO_HANDSHAKE_COMPLETE;
}

INERTO_API int32_t CPAPI_EnCryptData(CryptoContext, const void* input, uint32_t inputLength, void** output,
                                     uint32_t* outputLength, void*, int32_t, void*, void*, char* errorText,
                                     uint32_t errorSize)
{
    return Copy("CPAPI_EnCryptData", input, inputLength, output, outputLength, errorText, errorSize);
}

INERTO_API int32_t CPAPI_DeCryptData(CryptoContext, const void* input, uint32_t inputLength, void** output,
                                     uint32_t* outputLength, void*, int32_t, void*, void*, char* errorText,
                                     uint32_t errorSize)
{
    return Copy("CPAPI_DeCryptData", input, inputLength, output, outputLength, errorText, errorSize);
}

INERTO_API int32_t CPAPI_SetKeyHandler(int32_t, CryptoKeyHandlerFunction, void*, void*, int32_t, void*, char*,
                                       uint32_t)
{
    return 0;
}
