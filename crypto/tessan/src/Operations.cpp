// The dispatcher's operations that do more than forward a call (the forwards are Forwarding.cpp):
// starting and stopping one provider, asking about it and configuring it, making and freeing contexts,
// freeing provider memory and finding a handle by id. The provider is called without the registry lock.

#include <atomic>
#include <cstring>

#include "Dispatcher.h"
#include "Forwarding.h"
#include "shlib/Text.h"

using namespace tessan;

namespace
{

const char* const NOT_INSTALLED_BY_NAME = "Can't initialize crypto provider \"%s\" because it not installed";
// The identifier formats take %ld, so callers cast the int32_t identifier to long.
const char* const NOT_INSTALLED_BY_ID =
    "Can't initialize crypto provider with identifier \"%ld\" because it not installed";
const char* const NOT_INSTALLED_UNINIT_BY_ID =
    "Can't uninitialize crypto provider with identifier \"%ld\" because it not installed";
const char* const ID_NOT_SUPPORTED = "Provider with identifier %ld not supported.";
const char* const PROVIDER_NOT_INSTALLED = "Crypto provider \"%s\" not installed";
const char* const PROVIDER_NOT_CONFIGURABLE = "Crypto provider \"%s\" can not be configured";

// Stopping this provider by name reports success but leaves it running.
const char* const SIGNALCOM_SSL = "SignalComSSLPro";

// The initialised flag and the open-context count are changed by several connections at once.
int32_t Initialized(CryptoProviderRecord* record)
{
    // The flag is a plain int32_t in the record; atomic_ref gives atomic access to it without
    // changing the record's layout.
    return std::atomic_ref<int32_t>(record->Initialized).load();
}

void SetInitialized(CryptoProviderRecord* record, int32_t value)
{
    std::atomic_ref<int32_t>(record->Initialized).store(value);
}

void ContextOpened(CryptoProviderRecord* record)
{
    std::atomic_ref<int32_t>(record->OpenContexts).fetch_add(1);
}

// Lowers the count but never below 0, which a plain fetch_sub could not promise. With a count of 1
// and two threads closing, one swaps 1 for 0; the other's exchange fails, reloads 0 and ends the
// loop.
void ContextClosed(CryptoProviderRecord* record)
{
    std::atomic_ref<int32_t> count(record->OpenContexts);
    int32_t current = count.load();
    // A failed exchange stores the present count in current, so the condition is tested again on a
    // fresh value; the weak form may also fail for no reason, which only costs another round.
    while (current > 0 && !count.compare_exchange_weak(current, current - 1))
    {
    }
}

// Copies the pointer under the registry lock and releases the lock on return, so it is not held
// while the provider is called.
void* DispatcherParentWindow()
{
    State& state = Dispatcher();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    return state.parentWindow;
}

// Starts a found provider once; its handle, or null.
CryptoProviderHandle StartProvider(CryptoProviderRecord* record, uint16_t languageId, uint16_t subLanguageId,
                                   uint16_t dialectId, void* parentWindow, int32_t passThrough1,
                                   void* passThrough2, void* passThrough3, const char* settingsFile,
                                   void* passThrough4, int32_t passThrough5, void* passThrough6,
                                   void* passThrough7, char* errorText, uint32_t errorSize)
{
    // The caller must hold providerStartLock: the test here and the store after the call are
    // separate steps, and two threads could otherwise both see 0 and start the provider twice. For
    // a running provider the new language, window and settings file are ignored.
    if (Initialized(record) != 0)
    {
        return record;
    }
    // Fails without a text; the error buffer stays as the caller passed it.
    if (record->InitializeLib == nullptr)
    {
        return nullptr;
    }
    // An empty settings file argument means the one recorded for this provider.
    const char* file = shlib::IsEmptyText(settingsFile) ? record->SettingsFile : settingsFile;
    // Without a window of its own the call uses the one given at the dispatcher's start, which may
    // itself be null.
    void* window = parentWindow != nullptr ? parentWindow : DispatcherParentWindow();
    const int32_t started = record->InitializeLib(
        languageId, subLanguageId, dialectId, window, passThrough1, passThrough2, passThrough3, file,
        passThrough4, passThrough5, passThrough6, passThrough7, errorText, errorSize);
    // Any nonzero result is stored as 1, and a failed start stores 0, so the next call tries
    // again.
    SetInitialized(record, started != 0 ? 1 : 0);
    return started != 0 ? record : nullptr;
}

// De-initialises a found provider; 1 when done.
int32_t StopProvider(CryptoProviderRecord* record, void* window, int32_t value, void* pointer1,
                     void* pointer2)
{
    // Returns 0 without a text when the provider is not running or has no UninitializeLib; in the
    // latter case the flag stays set.
    if (Initialized(record) != 0 && record->UninitializeLib != nullptr)
    {
        record->UninitializeLib(window, value, pointer1, pointer2);
        // UninitializeLib returns nothing, so the provider counts as stopped as soon as the call
        // comes back.
        SetInitialized(record, 0);
        return 1;
    }
    return 0;
}

} // namespace

extern "C"
{

    CryptoProviderHandle
    CPDAPI_InitCryptoProviderByName(const char* providerName, uint16_t languageId, uint16_t subLanguageId,
                                    uint16_t dialectId, void* parentWindow, int32_t passThrough1,
                                    void* passThrough2, void* passThrough3, const char* settingsFile,
                                    void* passThrough4, int32_t passThrough5, void* passThrough6,
                                    void* passThrough7, char* errorText, uint32_t errorSize)
    {
        // Taken before the lookup, because the dispatcher's end holds the same lock while it frees
        // records, so it cannot free this one between the lookup and the start. The lookup then
        // takes the registry lock inside it; the end uses the same order, and the reverse order
        // could deadlock. The lock covers all providers, so a slow start holds up the others.
        std::lock_guard<std::recursive_mutex> start(Dispatcher().providerStartLock);
        CryptoProviderRecord* record = FindByProviderName(providerName);
        if (record == nullptr)
        {
            // A null name matches no record and arrives here, so it is turned into an empty text
            // before it reaches %s.
            shlib::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_BY_NAME, TextOrEmpty(providerName));
            return nullptr;
        }
        return StartProvider(record, languageId, subLanguageId, dialectId, parentWindow, passThrough1,
                             passThrough2, passThrough3, settingsFile, passThrough4, passThrough5,
                             passThrough6, passThrough7, errorText, errorSize);
    }

    CryptoProviderHandle
    CPDAPI_InitCryptoProviderById(int32_t providerId, uint16_t languageId, uint16_t subLanguageId,
                                  uint16_t dialectId, void* parentWindow, int32_t passThrough1,
                                  void* passThrough2, void* passThrough3, const char* settingsFile,
                                  void* passThrough4, int32_t passThrough5, void* passThrough6,
                                  void* passThrough7, char* errorText, uint32_t errorSize)
    {
        // Same lock and order as the start by name, so starts by name and by identifier of one
        // provider also exclude each other.
        std::lock_guard<std::recursive_mutex> start(Dispatcher().providerStartLock);
        CryptoProviderRecord* record = FindById(providerId);
        if (record == nullptr)
        {
            shlib::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_BY_ID, static_cast<long>(providerId));
            return nullptr;
        }
        return StartProvider(record, languageId, subLanguageId, dialectId, parentWindow, passThrough1,
                             passThrough2, passThrough3, settingsFile, passThrough4, passThrough5,
                             passThrough6, passThrough7, errorText, errorSize);
    }

    int32_t CPDAPI_DeInitCryptoProviderByName(const char* providerName, void* window, int32_t value,
                                              void* pointer1, void* pointer2, char* errorText,
                                              uint32_t errorSize)
    {
        // Stopping shares the lock with starting, so a provider is never stopped through here
        // while its InitializeLib is still running.
        std::lock_guard<std::recursive_mutex> start(Dispatcher().providerStartLock);
        CryptoProviderRecord* record = FindByProviderName(providerName);
        if (record == nullptr)
        {
            shlib::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_BY_NAME, TextOrEmpty(providerName));
            return 0;
        }
        // Compares the record's own name, not the caller's: the lookup ignores case, so a name
        // typed in another case still reaches this exception.
        if (std::strcmp(record->ProviderName, SIGNALCOM_SSL) == 0)
        {
            return 1;
        }
        return StopProvider(record, window, value, pointer1, pointer2);
    }

    int32_t CPDAPI_DeInitCryptoProviderById(int32_t providerId, void* window, int32_t value, void* pointer1,
                                            void* pointer2, char* errorText, uint32_t errorSize)
    {
        std::lock_guard<std::recursive_mutex> start(Dispatcher().providerStartLock);
        CryptoProviderRecord* record = FindById(providerId);
        if (record == nullptr)
        {
            shlib::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_UNINIT_BY_ID,
                                  static_cast<long>(providerId));
            return 0;
        }
        // Tested after the lookup, so this identifier still yields an error when no such provider
        // is registered. Otherwise success is reported and UninitializeLib is not called.
        if (providerId == CRYPTO_PROVIDER_ID_NEVER_UNINITIALIZED)
        {
            return 1;
        }
        return StopProvider(record, window, value, pointer1, pointer2);
    }

    // The result tells whether the provider is registered, and the output whether it is running: a
    // registered provider that was not started gives 1 with *initialized 0.
    int32_t CPDAPI_IsCryptoProviderSupported(const char* providerName, int32_t* initialized, char*, uint32_t)
    {
        // Takes no start lock, so a query does not wait for a start in progress; it reads 0 until
        // that start has finished.
        CryptoProviderRecord* record = FindByProviderName(providerName);
        if (initialized != nullptr)
        {
            *initialized = record != nullptr && Initialized(record) != 0 ? 1 : 0;
        }
        return record != nullptr ? 1 : 0;
    }

    int32_t CPDAPI_GetCryptoProviderInfo(const char* providerName, char* settingsFile,
                                         uint32_t settingsFileSize, char* modulePath, uint32_t modulePathSize,
                                         int32_t* initialized, int32_t* configurable, void*, int32_t, void*,
                                         void*, char* errorText, uint32_t errorSize)
    {
        CryptoProviderRecord* record = FindByProviderName(providerName);
        if (record == nullptr)
        {
            // For an unknown provider only this output is set; the path buffers and configurable
            // keep the caller's values.
            if (initialized != nullptr)
            {
                *initialized = 0;
            }
            shlib::FormatToBuffer(errorText, errorSize, PROVIDER_NOT_INSTALLED, TextOrEmpty(providerName));
            return 0;
        }
        if (initialized != nullptr)
        {
            *initialized = Initialized(record) != 0 ? 1 : 0;
        }
        // Written only when the provider has the entry point; otherwise the caller's value stays.
        if (configurable != nullptr && record->ConfigCryptoProvider != nullptr)
        {
            *configurable = 1;
        }
        // These are the paths held in the record, not a settings file passed to a later start or
        // context call.
        shlib::CopyText(settingsFile, settingsFileSize, record->SettingsFile);
        shlib::CopyText(modulePath, modulePathSize, record->ModulePath);
        return 1;
    }

    // Works on a provider that has not been started, since only registration and the entry point
    // are checked. No dispatcher lock is held during the call, so a configuration window left open
    // does not block other threads.
    int32_t CPDAPI_ConfigCryptoProvider(const char* providerName, const char* settingsFile,
                                        void* parentWindow, void*, int32_t, void*, void*, char* errorText,
                                        uint32_t errorSize)
    {
        CryptoProviderRecord* record = FindByProviderName(providerName);
        if (record == nullptr)
        {
            shlib::FormatToBuffer(errorText, errorSize, PROVIDER_NOT_INSTALLED, TextOrEmpty(providerName));
            return 0;
        }
        if (record->ConfigCryptoProvider == nullptr)
        {
            shlib::FormatToBuffer(errorText, errorSize, PROVIDER_NOT_CONFIGURABLE, record->ProviderName);
            return 0;
        }
        const char* file = shlib::IsEmptyText(settingsFile) ? record->SettingsFile : settingsFile;
        // The entry point takes the window before the file, the reverse of this function's order.
        // The caller's pass-through arguments are not handed on; the provider gets nulls and 0.
        return record->ConfigCryptoProvider(parentWindow, file, nullptr, 0, nullptr, nullptr, errorText,
                                            errorSize);
    }

    // Not a plain forward, because it fills in the recorded settings file and counts the contexts
    // opened through the provider. Each counted context is meant to be returned through
    // CPDAPI_FreeCryptoContext with the same handle, which lowers the count.
    CryptoContext CPDAPI_NewCryptoContext(CryptoProviderHandle provider, int32_t usage, uint16_t languageId,
                                          uint16_t subLanguageId, uint16_t dialectId, void* parentWindow,
                                          int32_t credentialSource, CryptoCredentialsCallback callback,
                                          void* callbackUserData, const char* settingsFile,
                                          const CryptoCredentials* credentials, int32_t passThrough1,
                                          void* passThrough2, void* passThrough3, char* errorText,
                                          uint32_t errorSize)
    {
        // Cleared first because the null return below writes no text, and an old message in the
        // buffer would look like the reason.
        ClearError(errorText, errorSize);
        CryptoProviderRecord* record = ValidRecord(provider);
        if (record == nullptr || record->NewCryptoContext == nullptr)
        {
            return nullptr;
        }
        const char* file = shlib::IsEmptyText(settingsFile) ? record->SettingsFile : settingsFile;
        CryptoContext context =
            record->NewCryptoContext(record, usage, languageId, subLanguageId, dialectId, parentWindow,
                                     credentialSource, callback, callbackUserData, file, credentials,
                                     passThrough1, passThrough2, passThrough3, errorText, errorSize);
        // Counted only after success, so a failed attempt needs no correction.
        if (context != nullptr)
        {
            ContextOpened(record);
        }
        return context;
    }

    int32_t CPDAPI_FreeCryptoContext(CryptoProviderHandle provider, CryptoContext context, void* passThrough1,
                                     int32_t passThrough2, void* passThrough3, void* passThrough4,
                                     char* errorText, uint32_t errorSize)
    {
        ClearError(errorText, errorSize);
        CryptoProviderRecord* record = ValidRecord(provider);
        // Comes before the test for a null context, so a bad handle returns 0 even when there is
        // nothing to free.
        if (record == nullptr || record->FreeCryptoContext == nullptr)
        {
            return 0;
        }
        // Freeing nothing succeeds without calling the provider, and leaves the count alone
        // because no context was closed.
        if (context == nullptr)
        {
            return 1;
        }
        const int32_t freed = record->FreeCryptoContext(context, passThrough1, passThrough2, passThrough3,
                                                        passThrough4, errorText, errorSize);
        // When the provider refuses, the context is still counted as open and the caller may try
        // again.
        if (freed != 0)
        {
            ContextClosed(record);
        }
        return freed;
    }

    // The block goes back to the provider whose handle is given, not to CPD_FreeMemory, as a
    // module may use a heap of its own. There is no result, so a failure shows only in the error
    // text. The buffer is not cleared here, so a caller that reads it should empty it beforehand.
    void CPDAPI_FreeMemory(CryptoProviderHandle provider, void* block, void* passThrough1,
                           int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                           uint32_t errorSize)
    {
        CryptoProviderRecord* record = ValidRecord(provider);
        if (record == nullptr)
        {
            shlib::FormatToBuffer(errorText, errorSize, "%s", TEXT_HANDLE_NOT_INSTALLED);
            return;
        }
        // Checked before the block, so a provider without the function is reported even for a null
        // block.
        if (record->FreeMemory == nullptr)
        {
            ReportNotSupported(errorText, errorSize, record, "CPAPI_FreeMemory");
            return;
        }
        if (block != nullptr)
        {
            record->FreeMemory(block, passThrough1, passThrough2, passThrough3, passThrough4, errorText,
                               errorSize);
        }
    }

} // extern "C"

CryptoProviderHandle CPDAPI_GetCryptoProviderHandle(int32_t providerId, const char*, void*, int32_t, void**,
                                                    int32_t*, char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    // Neither the marker nor the initialised flag is checked, so the handle may belong to a
    // provider that is not started. Calls that go through ValidRecord check the marker again.
    CryptoProviderRecord* record = FindById(providerId);
    if (record == nullptr)
    {
        shlib::FormatToBuffer(errorText, errorSize, ID_NOT_SUPPORTED, static_cast<long>(providerId));
    }
    // Null when nothing matched; the text is then already in the buffer. The record stays owned by
    // the registry, so the caller must not free it.
    return record;
}
