// Sign contexts and the provider-selection wrappers of the dispatcher.
#include "xw_link/SignContexts.h"

#include "Library.h"

#include "platform/ModuleLoader.h"
#include "shlib/CaughtText.h"
#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"
#include "shlib/Text.h"
#include "tessan/Tessan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

// Keeps a process-wide list of sign contexts, each joining one initialized crypto provider to one
// crypto context, and passes provider-selection calls on to the CPDAPI functions. Creating a
// context picks a provider name, initializes that provider, opens the context, counts a use of the
// provider's id and only then lists the context. Sign and check calls look the handle up in the
// list, hold the context shared and copy the provider's output to the caller. Deletion unlists the
// context first, waits for running calls, frees it and closes the provider once its use count is
// down to zero.
struct xw_sign_context
{
    // 1 while the context is usable; deletion sets it to 0. Lookups accept an entry only when this
    // is 1.
    int32_t marker = 1;
    int32_t number = 0;
    // Either the caller's three ids or the library's language, decided once at creation. Provider
    // initialization and context creation both receive it.
    shlib::LanguageTriple language;
    // Kept after creation because closing the provider at deletion takes the window as well.
    void* parentWindow = nullptr;
    // Null before initialization and again after a failed creation has been rolled back.
    CryptoProviderHandle provider = nullptr;
    // The size is repeated in the array parameter of ChooseSignProvider, so the two must change
    // together.
    char providerName[128] = {};
    // -1 means that no id was obtained. It is set together with the call that counts a use, so
    // another value stands for one counted use that deletion has to give back.
    int32_t providerId = -1;
    CryptoContext context = nullptr;
    // Held shared while the context signs or checks, exclusively while it is freed.
    std::shared_mutex use;
};

namespace
{
// Size of the local buffers that take error texts from CPDAPI calls.
constexpr size_t TEXT_SIZE = 1024;

using SelectProvider = int32_t (*)(void* parentWindow, const char* settingsFile, char* name, uint32_t size,
                                   int32_t asDefault);

// Guards only the list. It is released before a context's own lock or the provider mutex is taken,
// so a slow provider call does not hold up lookups of other contexts.
std::mutex g_listLock;
// The list holds one reference and each running call holds another through Find, so erasing an
// entry does not destroy a context that a call still uses.
std::vector<std::shared_ptr<xw_sign_context>> g_contexts;

// The caller's error buffer is optional: with a null pointer or a size of zero or less the text is
// dropped. The test also keeps a negative size from turning into a huge size_t in the cast.
void WriteError(char* errorText, int32_t errorSize, const char* text)
{
    if (errorText != nullptr && errorSize > 0)
        shlib::CopyText(errorText, static_cast<size_t>(errorSize), text);
}

void WriteError(char* errorText, int32_t errorSize, const std::string& text)
{
    WriteError(errorText, errorSize, text.c_str());
}

// Reads a fixed-size character field that may lack a terminator. At most size - 1 characters are
// taken, so a completely filled field of 8 bytes gives 7 characters. The size must be at least 1,
// or the subtraction wraps around.
std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size - 1));
}

// The context behind a handle; null (with the text) when it is not a live one of the list. The handle
// is compared with the list's entries before it is read, so a stale handle is never dereferenced.
std::shared_ptr<xw_sign_context> Find(xw_sign_context* handle, char* errorText, int32_t errorSize)
{
    // Held until the shared pointer has been copied, so a deletion on another thread cannot drop
    // the last reference between the match and the return.
    std::lock_guard lock(g_listLock);
    if (handle == nullptr || g_contexts.empty())
    {
        WriteError(errorText, errorSize,
                   "Wrong sign context handle info was set, sign contexts list is empty.");
        return nullptr;
    }
    for (const auto& entry : g_contexts)
        if (entry.get() == handle && entry->marker == 1)
            return entry;
    WriteError(errorText, errorSize, "Wrong sign context handle info was set.");
    return nullptr;
}

// Fills chosen according to provider_choice: 1 takes the default provider, 2 reads the name from a
// settings file, 3 asks the user. The result is simply whether error stayed empty, so error must
// be empty on entry.
bool ChooseSignProvider(const xw_crypto_params& crypto, void* parentWindow, char (&chosen)[128],
                        std::string& error)
{
    std::string providerFile = FieldText(crypto.provider_settings_file, sizeof crypto.provider_settings_file);
    // Kept apart from providerFile because choice 2 may consult the library's file a second time,
    // after the caller's own file.
    const std::string libraryFile = xw_link::LibrarySettingsFile();
    if (providerFile.empty())
        providerFile = libraryFile;
    // Zeroing makes an empty first character a reliable sign that the call below supplied no name.
    std::memset(chosen, 0, sizeof chosen);
    switch (crypto.provider_choice)
    {
    // The default provider is asked for without a settings file, so this choice does not require
    // one.
    case 1:
        CPDAPI_GetDefaultSignCryptoProvider(chosen, sizeof chosen);
        if (chosen[0] == '\0')
            error = shlib::Cp1251<"Не указан криптопровайдер подписи, используемый по умолчанию">;
        break;
    case 2:
        if (providerFile.empty())
        {
            error = shlib::Cp1251<"Не указан INI-файл с настройками криптопровайдера подписи">;
            return false;
        }
        // The fourth argument is 0 for the sign provider; the cipher wrappers further down pass 1
        // in the same place.
        CPDAPI_GetCryptoProviderName(providerFile.c_str(), chosen, sizeof chosen, 0, 0);
        // A caller's file that names no sign provider does not end the search: the library's file
        // is asked next, and only then is the name reported as missing.
        if (chosen[0] == '\0' && !libraryFile.empty())
            CPDAPI_GetCryptoProviderName(libraryFile.c_str(), chosen, sizeof chosen, 0, 0);
        if (chosen[0] == '\0')
            error = shlib::Cp1251<"Не указан криптопровайдер подписи">;
        break;
    case 3:
    {
        if (providerFile.empty())
        {
            error = shlib::Cp1251<"Не указан INI-файл с настройками криптопровайдера подписи">;
            return false;
        }
        // A dispatcher built without dialogs does not export the picker.
        auto select =
            reinterpret_cast<SelectProvider>(Platform::FindGlobalSymbol("CPDAPI_SelectSignCryptoProvider"));
        // The order matters: the null test must come before the call. A missing picker, a result
        // of 0 and a picker that returns without a name all end in the same text.
        if (select == nullptr || select(parentWindow, providerFile.c_str(), chosen, sizeof chosen, 0) == 0 ||
            chosen[0] == '\0')
            error = shlib::Cp1251<"Не указан криптопровайдер подписи">;
        break;
    }
    default:
    {
        char text[160];
        // The message is cut to the buffer if it is too long. The cast makes the argument match
        // %ld whatever the width of the field.
        std::snprintf(text, sizeof text,
                      shlib::Cp1251<"Режим инициализации криптопровайдера подписи %ld не поддерживается">,
                      static_cast<long>(crypto.provider_choice));
        error = text;
        return false;
    }
    }
    return error.empty();
}

// Needs providerName, language and parentWindow filled in. On success the context owns a provider,
// a crypto context and one counted use of the provider's id; on failure both handles are null
// again, no use is counted and error holds the text.
bool CreateSignContext(xw_sign_context& sign, const xw_crypto_params& crypto, std::string& error)
{
    std::string providerFile = FieldText(crypto.provider_settings_file, sizeof crypto.provider_settings_file);
    if (providerFile.empty())
        providerFile = xw_link::LibrarySettingsFile();
    // The context file falls back to the provider file, which itself falls back to the library's.
    // With only the provider file given, both steps use it; with neither given, both use the
    // library's file.
    std::string contextFile = FieldText(crypto.context_settings_file, sizeof crypto.context_settings_file);
    if (contextFile.empty())
        contextFile = providerFile;
    char text[TEXT_SIZE] = {};
    const shlib::LanguageTriple& l = sign.language;

    // Held from initialization until the use is counted, rollback included. Deletion takes the
    // same mutex, so it cannot close this provider after it was initialized here but before its
    // use shows in the count.
    std::lock_guard lock(xw_link::ProviderMutex());
    sign.provider = CPDAPI_InitCryptoProviderByName(
        sign.providerName, l.languageId, l.subLanguageId, l.dialectId, sign.parentWindow,
        crypto.provider_choice, crypto.init_value3, crypto.init_value4, providerFile.c_str(),
        crypto.init_value1, crypto.init_value2, nullptr, nullptr, text, sizeof text);
    if (sign.provider == nullptr)
    {
        // The buffer starts zeroed, so an empty first character means the provider gave no reason
        // and the fixed text is used.
        error = text[0] != '\0' ? text : "Can't initialize sign crypto provider";
        return false;
    }
    // Undoes the provider initialization when a later step fails. This attempt has not been
    // counted yet, so the use count covers other users only: with two of them the provider stays
    // open, with none it is closed.
    auto abandon = [&]()
    {
        // The reason for the failure is already in error by now, so texts from the clean-up calls
        // are discarded.
        char ignored[TEXT_SIZE] = {};
        const int32_t id =
            CPDAPI_GetProviderId(sign.providerName, nullptr, 0, nullptr, nullptr, ignored, sizeof ignored);
        // Without an id there is no count to consult, and the provider is then closed by name.
        if (id == -1 || xw_link::ProviderUses(id) == 0)
            CPDAPI_DeInitCryptoProviderByName(sign.providerName, sign.parentWindow, 0, nullptr, nullptr,
                                              ignored, sizeof ignored);
        sign.provider = nullptr;
    };
    // The callback and the credentials are only cast, not converted, so the caller must supply
    // them in the form CPDAPI expects.
    sign.context = CPDAPI_NewCryptoContext(
        sign.provider, crypto.context_usage, l.languageId, l.subLanguageId, l.dialectId, sign.parentWindow,
        crypto.credential_source, reinterpret_cast<CryptoCredentialsCallback>(crypto.context_callback),
        crypto.callback_user_data, contextFile.c_str(),
        static_cast<const CryptoCredentials*>(crypto.credentials), crypto.context_value, nullptr, nullptr,
        text, sizeof text);
    if (sign.context == nullptr)
    {
        error = text[0] != '\0' ? text : "Can't create sign crypto context";
        abandon();
        return false;
    }
    // Uses are counted by id, not by name, so the id has to be known before the context can be
    // handed out.
    const int32_t id =
        CPDAPI_GetProviderId(sign.providerName, nullptr, 0, nullptr, nullptr, text, sizeof text);
    if (id == -1)
    {
        error = text[0] != '\0' ? text : "Can't get sign crypto provider identifier";
        char ignored[TEXT_SIZE] = {};
        // Must run before abandon, because freeing the context needs the provider handle, which
        // abandon clears and may have closed.
        CPDAPI_FreeCryptoContext(sign.provider, sign.context, nullptr, 0, nullptr, nullptr, ignored,
                                 sizeof ignored);
        sign.context = nullptr;
        abandon();
        return false;
    }
    sign.providerId = id;
    // Counting comes last, so each failure path above leaves the count as it found it.
    xw_link::AddProviderUse(id);
    return true;
}

using Transform = int32_t (*)(CryptoProviderHandle, CryptoContext, const void*, uint32_t, void**, uint32_t*,
                              void*, int32_t, void*, void*, char*, uint32_t);

// Common path of signing and checking. The transform returns its output in memory of the provider,
// which is copied into the caller's block and then given back. The caller's *buffer must be null
// or a block from the C allocator, since it is resized here and stays the caller's to free.
int32_t SignOrCheck(Transform transform, xw_sign_context* handle, const void* data, uint32_t length,
                    void** buffer, uint32_t* resultLength, void* p1, int32_t p2, void* p3, void* p4,
                    char* errorText, int32_t errorSize)
{
    const auto sign = Find(handle, errorText, errorSize);
    if (!sign)
        return 0;
    // Shared, so several threads can work with one context at once, while deletion, which asks for
    // exclusive use, waits for them.
    std::shared_lock use(sign->use);
    void* output = nullptr;
    uint32_t outputLength = 0;
    // A missing buffer or a size of zero or less becomes size 0 with a null pointer. Cast
    // directly, an errorSize of -1 would claim a buffer of 4294967295 bytes.
    const uint32_t size = errorText != nullptr && errorSize > 0 ? static_cast<uint32_t>(errorSize) : 0;
    int32_t result = transform(sign->provider, sign->context, data, length, &output, &outputLength, p1, p2,
                               p3, p4, size != 0 ? errorText : nullptr, size);
    // With a null buffer the caller learns only the result; the output is dropped and resultLength
    // is left alone.
    if (result != 0 && buffer != nullptr)
    {
        // Asking for at least one byte avoids realloc with size zero, which may return null and
        // would look like a lack of memory. An empty output thus still gives a non-null block with
        // length 0.
        void* grown = std::realloc(*buffer, std::max<size_t>(outputLength, 1));
        if (grown == nullptr)
        {
            // The old block survives a failed realloc, and *buffer still points to it, so the
            // caller loses nothing.
            WriteError(errorText, errorSize, "Memory allocation error.");
            result = 0;
        }
        else
        {
            if (outputLength > 0 && output != nullptr)
                std::memcpy(grown, output, outputLength);
            *buffer = grown;
            if (resultLength != nullptr)
                *resultLength = outputLength;
        }
    }
    // The output goes back to the provider that allocated it, also when the transform failed or
    // the copy could not be made. A separate text buffer keeps this call from overwriting the
    // error meant for the caller.
    if (output != nullptr)
    {
        char ignored[TEXT_SIZE] = {};
        CPDAPI_FreeMemory(sign->provider, output, nullptr, 0, nullptr, nullptr, ignored, sizeof ignored);
    }
    return result;
}

// The name wrappers judge by the name itself: 1 when it is non-null and not empty, 0 otherwise.
int32_t NameResult(const char* name)
{
    return name != nullptr && name[0] != '\0' ? 1 : 0;
}
} // namespace

extern "C"
{

    // Builds a context in full before listing it and returns its address as the handle. The list
    // owns the object, so the handle is given up through the delete function and not freed by the
    // caller. Null means failure, with the reason in errorText.
    XW_LINK_API xw_sign_context* xw_tcp_init_crypto_sign_context(uint16_t languageId, uint16_t subLanguageId,
                                                                 uint16_t dialectId,
                                                                 const xw_crypto_params* crypto,
                                                                 void* parentWindow, void*, int32_t, void*,
                                                                 void*, char* errorText, int32_t errorSize)
    {
        // Callers come in through a C interface, so exceptions are turned into an error text and a
        // null result here.
        try
        {
            // The version is tested before other fields are read, because only structures of
            // version 1 are accepted.
            if (crypto == nullptr || crypto->version != 1)
            {
                WriteError(errorText, errorSize, shlib::Cp1251<"Неверно указаны параметры соединения">);
                return nullptr;
            }
            auto sign = std::shared_ptr<xw_sign_context>(new (std::nothrow) xw_sign_context);
            if (!sign)
            {
                WriteError(errorText, errorSize, "Memory allocation error");
                return nullptr;
            }
            // The number is drawn before the provider steps, so a creation that fails later still
            // uses one up.
            sign->number = ++xw_link::TheLibrary().counter;
            // The three ids are accepted or replaced as a group, so a language is not mixed from
            // the caller's and the library's values.
            if (shlib::ThisModule().CheckLanguage(languageId, subLanguageId, dialectId) == 1)
                sign->language = {languageId, subLanguageId, dialectId};
            else
                sign->language = xw_link::LibraryLanguage();
            sign->parentWindow = parentWindow != nullptr ? parentWindow : xw_link::LibraryParentWindow();
            std::string error;
            // The order is needed: the first call fills the providerName that the second one
            // initializes. The second runs only if the first left error empty.
            if (!ChooseSignProvider(*crypto, sign->parentWindow, sign->providerName, error) ||
                !CreateSignContext(*sign, *crypto, error))
            {
                WriteError(errorText, errorSize, error);
                return nullptr;
            }
            // Listed only when complete, so a lookup cannot hand out a context without its
            // provider or crypto context.
            std::lock_guard lock(g_listLock);
            g_contexts.push_back(sign);
            return sign.get();
        }
        catch (...)
        {
            WriteError(errorText, errorSize, shlib::CaughtText());
            return nullptr;
        }
    }

    // Unlists the context first, so no new call can find it, then waits for the calls that already
    // did, and only then frees it. Returns 0 with a text for an unknown or already deleted handle.
    XW_LINK_API int32_t xw_tcp_delete_crypto_sign_context(xw_sign_context* handle, void*, int32_t, void*,
                                                          char* errorText, int32_t errorSize)
    {
        try
        {
            // Declared ahead of the lock on the context, so it is destroyed after it. The mutex
            // lives inside the object, which must still exist when the lock is released.
            std::shared_ptr<xw_sign_context> sign;
            {
                // The block ends before the wait below, so a long signing call on this context
                // does not stop others from being looked up.
                std::lock_guard lock(g_listLock);
                sign = nullptr;
                if (handle == nullptr || g_contexts.empty())
                {
                    WriteError(errorText, errorSize,
                               "Wrong sign context handle info was set, sign contexts list is empty.");
                    return 0;
                }
                const auto found = std::find_if(g_contexts.begin(), g_contexts.end(),
                                                [&](const auto& entry) { return entry.get() == handle; });
                if (found == g_contexts.end() || (*found)->marker != 1)
                {
                    WriteError(errorText, errorSize, "Wrong sign context handle info was set.");
                    return 0;
                }
                // Takes a reference before the erase, which may otherwise drop the last one.
                sign = *found;
                g_contexts.erase(found);
            }
            // Waits for calls still signing with it.
            std::unique_lock use(sign->use);
            sign->marker = 0;
            const uint32_t size =
                errorText != nullptr && errorSize > 0 ? static_cast<uint32_t>(errorSize) : 0;
            // Makes freeing the context, lowering the count and closing the provider one step for
            // anyone else who holds this mutex.
            std::lock_guard providers(xw_link::ProviderMutex());
            if (CPDAPI_FreeCryptoContext(sign->provider, sign->context, nullptr, 0, nullptr, nullptr,
                                         size != 0 ? errorText : nullptr, size) == 0)
                return 0;
            sign->context = nullptr;
            // The provider stays while another sign context or a transport connection uses its id.
            if (xw_link::RemoveProviderUse(sign->providerId) > 0)
                return 1;
            // Reached by the last user only. With two contexts on one provider and no other user,
            // the first deletion leaves a count of 1 and returns 1; the second brings it to 0 and
            // returns the result of closing the provider.
            return CPDAPI_DeInitCryptoProviderById(sign->providerId, sign->parentWindow, 0, nullptr, nullptr,
                                                   size != 0 ? errorText : nullptr, size);
        }
        catch (...)
        {
            WriteError(errorText, errorSize, shlib::CaughtText());
            return 0;
        }
    }

    // The resized *buffer and *resultLength are written only on success. The CPDAPI function is
    // passed as a Transform, so its signature has to match that type exactly.
    XW_LINK_API int32_t xw_tcp_sign_data(xw_sign_context* context, const void* data, uint32_t length,
                                         void** buffer, uint32_t* resultLength, void* p1, int32_t p2,
                                         void* p3, void* p4, char* errorText, int32_t errorSize)
    {
        try
        {
            return SignOrCheck(&CPDAPI_SignData, context, data, length, buffer, resultLength, p1, p2, p3, p4,
                               errorText, errorSize);
        }
        catch (...)
        {
            WriteError(errorText, errorSize, shlib::CaughtText());
            return 0;
        }
    }

    // Shares the lookup, locking and buffer rules of signing; only the CPDAPI function differs.
    XW_LINK_API int32_t xw_tcp_check_data(xw_sign_context* context, const void* data, uint32_t length,
                                          void** buffer, uint32_t* resultLength, void* p1, int32_t p2,
                                          void* p3, void* p4, char* errorText, int32_t errorSize)
    {
        try
        {
            return SignOrCheck(&CPDAPI_CheckData, context, data, length, buffer, resultLength, p1, p2, p3, p4,
                               errorText, errorSize);
        }
        catch (...)
        {
            WriteError(errorText, errorSize, shlib::CaughtText());
            return 0;
        }
    }

    // Has no output to copy, so it calls the provider directly under the same lookup and shared
    // lock. An unknown handle also gives 0, but with a text in errorText.
    XW_LINK_API int32_t xw_tcp_is_data_signed(xw_sign_context* context, const void* data, uint32_t length,
                                              void* p1, int32_t p2, void* p3, void* p4, char* errorText,
                                              int32_t errorSize)
    {
        try
        {
            const auto sign = Find(context, errorText, errorSize);
            if (!sign)
                return 0;
            std::shared_lock use(sign->use);
            const uint32_t size =
                errorText != nullptr && errorSize > 0 ? static_cast<uint32_t>(errorSize) : 0;
            return CPDAPI_IsDataSigned(sign->provider, sign->context, data, length, p1, p2, p3, p4,
                                       size != 0 ? errorText : nullptr, size);
        }
        catch (...)
        {
            WriteError(errorText, errorSize, shlib::CaughtText());
            return 0;
        }
    }

    XW_LINK_API int32_t xw_tcp_get_cipher_crypto_provider(char* name, uint32_t size, const char* settingsFile)
    {
        if (name == nullptr || size == 0)
            return 0;
        // Emptied first, so text left in the caller's buffer is not taken for a name that was
        // found.
        name[0] = '\0';
        CPDAPI_GetCryptoProviderName(settingsFile, name, size, 1, 0);
        return NameResult(name);
    }

    XW_LINK_API int32_t xw_tcp_get_sign_crypto_provider(char* name, uint32_t size, const char* settingsFile)
    {
        if (name == nullptr || size == 0)
            return 0;
        name[0] = '\0';
        // Same call as for the cipher provider, with 0 in the fourth place to ask for the sign
        // provider.
        CPDAPI_GetCryptoProviderName(settingsFile, name, size, 0, 0);
        return NameResult(name);
    }

    XW_LINK_API int32_t xw_tcp_set_cipher_crypto_provider(const char* name, const char* settingsFile)
    {
        // The 1 selects the cipher entry, matching the getter. The return value is derived from
        // the name passed in.
        CPDAPI_SetCryptoProviderName(settingsFile, name, 1, 0);
        return NameResult(name);
    }

    XW_LINK_API int32_t xw_tcp_set_sign_crypto_provider(const char* name, const char* settingsFile)
    {
        CPDAPI_SetCryptoProviderName(settingsFile, name, 0, 0);
        return NameResult(name);
    }

    XW_LINK_API int32_t xw_tcp_get_default_cipher_crypto_provider(char* name, uint32_t size, void*, void*)
    {
        if (name == nullptr || size == 0)
            return 0;
        // Clearing needs room for one byte, which is why a size of zero is turned away above.
        name[0] = '\0';
        CPDAPI_GetDefaultCipherCryptoProvider(name, size);
        return NameResult(name);
    }

    XW_LINK_API int32_t xw_tcp_get_default_sign_crypto_provider(char* name, uint32_t size, void*, void*)
    {
        if (name == nullptr || size == 0)
            return 0;
        name[0] = '\0';
        CPDAPI_GetDefaultSignCryptoProvider(name, size);
        return NameResult(name);
    }

    // A null window is replaced by the library's, so the dialog still gets a parent where one is
    // set. The final 0 means the choice is not made the default.
    XW_LINK_API int32_t xw_tcp_select_cipher_crypto_provider(const char* settingsFile, void* parentWindow,
                                                             char* name, uint32_t size, void*)
    {
        return CPDAPI_SelectCipherCryptoProvider(parentWindow != nullptr ? parentWindow
                                                                         : xw_link::LibraryParentWindow(),
                                                 settingsFile, name, size, 0);
    }

    XW_LINK_API int32_t xw_tcp_select_sign_crypto_provider(const char* settingsFile, void* parentWindow,
                                                           char* name, uint32_t size, void*)
    {
        return CPDAPI_SelectSignCryptoProvider(parentWindow != nullptr ? parentWindow
                                                                       : xw_link::LibraryParentWindow(),
                                               settingsFile, name, size, 0);
    }

    // Takes no settings file from the caller: the library's own is used, and the final 1 asks for
    // the choice to become the default.
    XW_LINK_API int32_t xw_tcp_set_default_cipher_crypto_provider(void* parentWindow, char* name,
                                                                  uint32_t size, void*, void*)
    {
        const std::string file = xw_link::LibrarySettingsFile();
        return CPDAPI_SelectCipherCryptoProvider(parentWindow != nullptr ? parentWindow
                                                                         : xw_link::LibraryParentWindow(),
                                                 file.c_str(), name, size, 1);
    }

    XW_LINK_API int32_t xw_tcp_set_default_sign_crypto_provider(void* parentWindow, char* name, uint32_t size,
                                                                void*, void*)
    {
        const std::string file = xw_link::LibrarySettingsFile();
        return CPDAPI_SelectSignCryptoProvider(parentWindow != nullptr ? parentWindow
                                                                       : xw_link::LibraryParentWindow(),
                                               file.c_str(), name, size, 1);
    }

    // Arguments and result pass through unchanged. The error size is unsigned here, so it needs
    // none of the sign handling used by the context functions.
    XW_LINK_API int32_t xw_tcp_config_crypto_provider(const char* providerName, const char* settingsFile,
                                                      void* parentWindow, void* i1, int32_t i2, void* i3,
                                                      void* i4, char* errorText, uint32_t errorSize)
    {
        return CPDAPI_ConfigCryptoProvider(providerName, settingsFile, parentWindow, i1, i2, i3, i4,
                                           errorText, errorSize);
    }

    XW_LINK_API int32_t xw_tcp_is_crypto_provider_supported(const char* providerName, int32_t* initialized,
                                                            char* errorText, uint32_t errorSize)
    {
        return CPDAPI_IsCryptoProviderSupported(providerName, initialized, errorText, errorSize);
    }

    XW_LINK_API int32_t xw_tcp_get_crypto_provider_info(const char* providerName, char* settingsFile,
                                                        uint32_t settingsFileSize, char* modulePath,
                                                        uint32_t modulePathSize, int32_t* initialized,
                                                        int32_t* configurable, void* i1, int32_t i2, void* i3,
                                                        void* i4, char* errorText, uint32_t errorSize)
    {
        return CPDAPI_GetCryptoProviderInfo(providerName, settingsFile, settingsFileSize, modulePath,
                                            modulePathSize, initialized, configurable, i1, i2, i3, i4,
                                            errorText, errorSize);
    }
} // extern "C"
