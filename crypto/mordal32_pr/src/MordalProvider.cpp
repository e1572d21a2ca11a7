// The crypto-library provider "Mordal32" (id 1, cipher usage, interface version 1): the exported
// functions of the provider interface over the contexts, key handlers and settings of this module.

#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "Context.h"
#include "Dialogs.h"
#include "KeyHandlers.h"
#include "Messages.h"
#include "ProviderResources.h"
#include "platform/Folders.h"
#include "platform/ModuleLoader.h"
#include "platform/Program.h"
#include "shlib/Module.h"
#include "shlib/Text.h"
#include "tessan/CryptoProviderApi.h"

// Exports the provider interface as a thin layer that mostly forwards to the context, key-handler
// and dialog code of this module. AttachProvider runs when the module is loaded and sets up
// resources, work directory and the crypto library's lifetime, so the exports find these ready.
// CPAPI_InitializeLib then sets the language and parent window, and CPAPI_UninitializeLib undoes
// only part of the state. What the exports share sits in g_state, in atomics and one buffer with
// its own lock.
#define MORDAL32_PR_API extern "C" __attribute__((visibility("default")))

// Every function of the interface declared from its table: a definition below that strays from the
// contract does not compile.
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, Export, Lookup, Clear, Failure, Unknown, Missing, ...) \
    MORDAL32_PR_API Result CPAPI_##Name(TESSAN_PARAMETERS(__VA_ARGS__));
#include "tessan/ProviderFunctions.def"

namespace
{

using namespace mordal32_pr;

constexpr int32_t PROVIDER_VERSION = 1;
constexpr int32_t PROVIDER_USAGE = CRYPTO_PROVIDER_USAGE_CIPHER;
// Bytes without the terminator; the buffer below has 260. A text of 300 bytes is cut to its first
// 259, with the terminator at index 259.
constexpr std::size_t WORK_DIRECTORY_LENGTH = 259;

struct ProviderState
{
    std::atomic<void*> parentWindow{nullptr};
    std::atomic<void*> userPointer{nullptr};
    std::atomic<int32_t> started{0};
    std::atomic<int32_t> stopping{0}; // re-entry guard of CPAPI_UninitializeLib
    std::mutex workDirectoryLock;
    char workDirectory[WORK_DIRECTORY_LENGTH + 1] = {};
};

// Constant-initialised and never destroyed: the dispatcher may stop the provider while the process ends.
static_assert(std::is_trivially_destructible_v<ProviderState>);
// Being initialised at compile time, it is also ready for AttachProvider, which runs during
// loading and must not depend on the order of dynamic initialisers.
constinit ProviderState g_state;

void SetWorkDirectory(const char* text)
{
    std::lock_guard<std::mutex> guard(g_state.workDirectoryLock);
    // A null or empty text gives length 0, which skips the copy (memcpy must not get a null
    // source) and leaves an empty directory.
    const std::size_t length = text != nullptr ? strnlen(text, WORK_DIRECTORY_LENGTH) : 0;
    if (length != 0)
    {
        std::memcpy(g_state.workDirectory, text, length);
    }
    g_state.workDirectory[length] = '\0';
}

// The crypto library keeps process-wide state (its settings, the random pool): once loaded with the
// provider it stays for the life of the process, even when the dispatcher unloads the provider, so that a
// provider loaded again finds it as it was and nothing it holds is lost.
void KeepCryptoLibraryLoaded()
{
    // The address of vMalloc leads to the file the library was really loaded from, so the extra
    // load asks for that path and not for a bare name. With an empty path nothing is loaded.
    const std::string library = Platform::ModulePathOf(reinterpret_cast<const void*>(&vMalloc));
    if (!library.empty())
    {
        // The handle is never released.
        Platform::ModuleLoader().Load(library);
    }
}

// Attach comes first because the language and message calls of the exports go through
// ThisModule(). The current folder serves as work directory until CPAPI_SetProviderParam replaces
// it.
__attribute__((constructor)) void AttachProvider()
{
    shlib::ThisModule().Attach(mordal32_pr::Resources(), shlib::ModuleProfile{});
    SetWorkDirectory(Platform::CurrentFolder().c_str());
    KeepCryptoLibraryLoaded();
}

} // namespace

MORDAL32_PR_API int32_t CPAPI_InitializeLib(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                            void* parentWindow, int32_t, void*, void*, const char*, void*,
                                            int32_t, void*, void*, char* errorText, uint32_t errorSize)
{
    shlib::ThisModule().SetLanguage(languageId, subLanguageId, dialectId);
    g_state.parentWindow.store(parentWindow);
    // An error buffer is a precondition of starting. Without one the call fails with no text, as
    // there is nowhere to write it, but the language and parent window set above stay in force.
    if (errorText == nullptr || errorSize == 0)
    {
        return 0;
    }
    const ChannelFunctions& channels = Channels();
    // The setter may be absent from the table. Where it exists, the channel functions are given
    // the crypto library's own vRealloc.
    if (channels.SetRealloc != nullptr)
    {
        channels.SetRealloc(&vRealloc);
    }
    g_state.started.store(1);
    return 1;
}

MORDAL32_PR_API void CPAPI_UninitializeLib(void*, int32_t, void*, void*)
{
    // exchange returns the former value, so only the caller that turned 0 into 1 does the work; a
    // nested or simultaneous call returns at once without waiting. The flag goes back to 0 at the
    // end, so that a later stop works again.
    if (g_state.stopping.exchange(1) == 0)
    {
        // Only the loaders go; key handlers and the validator remain installed across a stop and a
        // new start.
        DropKeyLoaders();
        g_state.started.store(0);
        g_state.stopping.store(0);
    }
}

MORDAL32_PR_API int32_t CPAPI_ConfigCryptoProvider(void* parentWindow, const char*, void*, int32_t, void*,
                                                   void*, char*, uint32_t)
{
    // The window given in the call wins; the remembered one is the fallback.
    void* owner = parentWindow != nullptr ? parentWindow : g_state.parentWindow.load();
    return dialogs::ConfigureKeyBases(owner, ModuleLanguage()) ? 1 : 0;
}

MORDAL32_PR_API int32_t CPAPI_GetProviderId(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_ID;
}

MORDAL32_PR_API const char* CPAPI_GetProviderName(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_NAME;
}

MORDAL32_PR_API int32_t CPAPI_GetProviderVersion(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_VERSION;
}

MORDAL32_PR_API int32_t CPAPI_GetProviderUsageMode(void*, int32_t, void*, void*, char*, uint32_t)
{
    return PROVIDER_USAGE;
}

// The id decides how value is read: as a window or user pointer kept as it is, as a text that is
// copied, or as a pointer to a locale record. For the locale, the result of ApplyLocale is
// returned directly and no text is written here.
MORDAL32_PR_API int32_t CPAPI_SetProviderParam(int32_t id, void* value, void*, void*, char* errorText,
                                               uint32_t errorSize)
{
    switch (id)
    {
    case CRYPTO_PROVIDER_PARAM_PARENT_WINDOW:
        g_state.parentWindow.store(value);
        return 1;
    case CRYPTO_PROVIDER_PARAM_WORK_DIRECTORY:
        SetWorkDirectory(static_cast<const char*>(value));
        return 1;
    case CRYPTO_PROVIDER_PARAM_USER_POINTER:
        g_state.userPointer.store(value);
        return 1;
    case CRYPTO_PROVIDER_PARAM_LOCALE:
        return shlib::ThisModule().ApplyLocale(static_cast<const CryptoProviderLocale*>(value));
    default:
        // The cast to long matches the "%ld" of the message text; the format is not a literal, so
        // the compiler does not check the pair.
        Report(errorText, errorSize, ModuleLanguage(), MSG_PROVIDER_PARAM_NOT_SUPPORTED,
               static_cast<long>(id));
        return 0;
    }
}

MORDAL32_PR_API int32_t CPAPI_GetProviderParam(int32_t id, void** value, uint32_t* size, char* errorText,
                                               uint32_t errorSize)
{
    if (id != CRYPTO_PROVIDER_PARAM_PARENT_WINDOW)
    {
        Report(errorText, errorSize, ModuleLanguage(), MSG_PROVIDER_PARAM_NOT_READABLE,
               static_cast<unsigned>(id));
        return 0;
    }
    // Value and size are each optional. The size is only written, never read as the capacity of a
    // buffer.
    if (value != nullptr)
    {
        *value = g_state.parentWindow.load();
    }
    if (size != nullptr)
    {
        *size = sizeof(void*);
    }
    return 1;
}

// Blocks come from the library's allocator and must go back through CPAPI_FreeMemory. The key
// loaders depend on this pairing, as their certificate blocks are released with vFree.
MORDAL32_PR_API void* CPAPI_AllocMemory(uint32_t size, void*, int32_t, void*, void*, char*, uint32_t)
{
    return vMalloc(size);
}

// Unlike realloc, the old pointer is dead after the call even if the new allocation fails, so a
// caller must first copy whatever it still needs.
MORDAL32_PR_API void* CPAPI_ReallocMemory(void* block, uint32_t size, void*, int32_t, void*, void*, char*,
                                          uint32_t)
{
    // The content is not kept: the old block goes and a new (zeroed) one comes.
    vFree(block);
    return vCalloc(1, size);
}

MORDAL32_PR_API void CPAPI_FreeMemory(void* block, void*, int32_t, void*, void*, char*, uint32_t)
{
    vFree(block);
}

MORDAL32_PR_API CryptoContext CPAPI_NewCryptoContext(
    CryptoProviderHandle provider, int32_t usage, uint16_t languageId, uint16_t subLanguageId,
    uint16_t dialectId, void* parentWindow, int32_t credentialSource, CryptoCredentialsCallback callback,
    void* callbackUserData, const char* settingsFile, const CryptoCredentials* credentials, int32_t, void*,
    void*, char* errorText, uint32_t errorSize)
{
    ContextRequest request;
    shlib::Module& module = shlib::ThisModule();
    // A language that CheckLanguage turns down does not fail the call; the context then uses the
    // module's current language.
    request.language = module.CheckLanguage(languageId, subLanguageId, dialectId) != 0
                           ? shlib::LanguageTriple{languageId, subLanguageId, dialectId}
                           : module.Language();
    // Emptied before NewContext gets the same buffer, so text from an earlier call does not
    // linger.
    if (errorText != nullptr && errorSize != 0)
    {
        errorText[0] = '\0';
    }
    request.usage = usage;
    request.credentials.provider = provider;
    request.credentials.source = credentialSource;
    request.credentials.parentWindow = parentWindow;
    request.credentials.callback = callback;
    request.credentials.callbackUserData = callbackUserData;
    request.credentials.settingsFile = settingsFile;
    request.credentials.record = credentials;
    return reinterpret_cast<CryptoContext>(NewContext(request, errorText, errorSize));
}

MORDAL32_PR_API int32_t CPAPI_FreeCryptoContext(CryptoContext context, void*, int32_t, void*, void*,
                                                char* errorText, uint32_t errorSize)
{
    return FreeContext(context, errorText, errorSize);
}

MORDAL32_PR_API int32_t CPAPI_SetContextParam(CryptoContext context, int32_t id, int32_t value, void*, void*,
                                              char* errorText, uint32_t errorSize)
{
    return SetContextParam(context, id, value, errorText, errorSize);
}

// No context parameter can be read back: the answer is 0 for every id, with no error text.
MORDAL32_PR_API int32_t CPAPI_GetContextParam(CryptoContext, int32_t, void*, void*, char*, uint32_t)
{
    return 0;
}

// The provider handle and the three validator values are passed along because a KeyValidator takes
// them as arguments.
MORDAL32_PR_API int32_t CPAPI_HandShake(CryptoProviderHandle provider, CryptoContext context,
                                        void* validatorValue, const void* peerBlock, uint32_t peerLength,
                                        void** output, uint32_t* outputLength, const void*, uint32_t,
                                        void* validatorValue2, void* validatorValue3, char* errorText,
                                        uint32_t errorSize)
{
    return HandShake(provider, context, validatorValue, peerBlock, peerLength, output, outputLength,
                     validatorValue2, validatorValue3, errorText, errorSize);
}

MORDAL32_PR_API int32_t CPAPI_EnCryptData(CryptoContext context, const void* input, uint32_t inputLength,
                                          void** output, uint32_t* outputLength, void*, int32_t, void*, void*,
                                          char* errorText, uint32_t errorSize)
{
    return Encrypt(context, input, inputLength, output, outputLength, errorText, errorSize);
}

MORDAL32_PR_API int32_t CPAPI_DeCryptData(CryptoContext context, const void* input, uint32_t inputLength,
                                          void** output, uint32_t* outputLength, void*, int32_t, void*, void*,
                                          char* errorText, uint32_t errorSize)
{
    return Decrypt(context, input, inputLength, output, outputLength, errorText, errorSize);
}

// The started flag is not consulted here, so this layer also accepts handlers before
// CPAPI_InitializeLib.
MORDAL32_PR_API int32_t CPAPI_SetKeyHandler(int32_t type, CryptoKeyHandlerFunction handler, void*, void*,
                                            int32_t, void*, char* errorText, uint32_t errorSize)
{
    return mordal32_pr::SetKeyHandler(type, handler, errorText, errorSize);
}
