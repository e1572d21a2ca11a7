// The dispatcher's operations: each finds the provider (by name, by id, or by checking a handle against
// the registry), checks that it has the entry point and calls it with the caller's arguments. The
// provider is called without the registry lock.

#include <atomic>
#include <cstring>

#include "Dispatcher.h"
#include "crypto_ui/Text.h"

using namespace tessan;

namespace
{

const char* const NOT_INSTALLED_BY_NAME = "Can't initialize crypto provider \"%s\" because it not installed";
const char* const NOT_INSTALLED_BY_ID = "Can't initialize crypto provider with identifier \"%ld\" because it not installed";
const char* const NOT_INSTALLED_UNINIT_BY_ID =
    "Can't uninitialize crypto provider with identifier \"%ld\" because it not installed";
const char* const ID_NOT_SUPPORTED = "Provider with identifier %ld not supported.";
const char* const PROVIDER_NOT_INSTALLED = "Crypto provider \"%s\" not installed";
const char* const PROVIDER_NOT_CONFIGURABLE = "Crypto provider \"%s\" can not be configured";
const char* const NAMED_NOT_INITIALIZED = "Crypto provider \"%s\" not initialized";
const char* const ID_NOT_INITIALIZED = "Crypto provider %ld not initialized";
const char* const NOT_INITIALIZED = "Crypto provider not initialized";
const char* const HANDLE_NOT_INSTALLED = "Provider not installed";
const char* const HANDLE_NOT_FOUND = "Can't find provider by handle";
const char* const NOT_SUPPORTED_FUNCTION = "Crypto provider \"%s\" not support function [%s]";

const char* const SIGNALCOM_SSL = "SignalComSSLPro";

void Text(char* errorText, uint32_t errorSize, const char* text)
{
    crypto_ui::FormatToBuffer(errorText, errorSize, "%s", text);
}

void NotSupported(char* errorText, uint32_t errorSize, const CryptoProviderRecord* record, const char* function)
{
    crypto_ui::FormatToBuffer(errorText, errorSize, NOT_SUPPORTED_FUNCTION, record->ProviderName, function);
}

// The initialised flag and the open-context count are changed by several connections at once.
int32_t Initialized(CryptoProviderRecord* record)
{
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

void ContextClosed(CryptoProviderRecord* record)
{
    std::atomic_ref<int32_t> count(record->OpenContexts);
    int32_t current = count.load();
    while (current > 0 && !count.compare_exchange_weak(current, current - 1))
    {
    }
}

void* DispatcherParentWindow()
{
    State& state = Dispatcher();
    std::lock_guard<std::recursive_mutex> guard(state.lock);
    return state.parentWindow;
}

// Starts a found provider once; its handle, or null.
CryptoProviderHandle StartProvider(CryptoProviderRecord* record, uint16_t languageId, uint16_t subLanguageId,
                                   uint16_t dialectId, void* parentWindow, int32_t passThrough1, void* passThrough2,
                                   void* passThrough3, const char* settingsFile, void* passThrough4,
                                   int32_t passThrough5, void* passThrough6, void* passThrough7, char* errorText,
                                   uint32_t errorSize)
{
    if (Initialized(record) != 0)
    {
        return record;
    }
    if (record->InitializeLib == nullptr)
    {
        return nullptr;
    }
    const char* file = crypto_ui::IsEmptyText(settingsFile) ? record->SettingsFile : settingsFile;
    void* window = parentWindow != nullptr ? parentWindow : DispatcherParentWindow();
    const int32_t started =
        record->InitializeLib(languageId, subLanguageId, dialectId, window, passThrough1, passThrough2, passThrough3,
                              file, passThrough4, passThrough5, passThrough6, passThrough7, errorText, errorSize);
    SetInitialized(record, started != 0 ? 1 : 0);
    return started != 0 ? record : nullptr;
}

// De-initialises a found provider; 1 when done.
int32_t StopProvider(CryptoProviderRecord* record, void* window, int32_t value, void* pointer1, void* pointer2)
{
    if (Initialized(record) != 0 && record->UninitializeLib != nullptr)
    {
        record->UninitializeLib(window, value, pointer1, pointer2);
        SetInitialized(record, 0);
        return 1;
    }
    return 0;
}

} // namespace

extern "C" {

CryptoProviderHandle CPDAPI_InitCryptoProviderByName(const char* providerName, uint16_t languageId,
                                                     uint16_t subLanguageId, uint16_t dialectId, void* parentWindow,
                                                     int32_t passThrough1, void* passThrough2, void* passThrough3,
                                                     const char* settingsFile, void* passThrough4,
                                                     int32_t passThrough5, void* passThrough6, void* passThrough7,
                                                     char* errorText, uint32_t errorSize)
{
    std::lock_guard<std::recursive_mutex> start(Dispatcher().providerStartLock);
    CryptoProviderRecord* record = FindByProviderName(providerName);
    if (record == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_BY_NAME, TextOrEmpty(providerName));
        return nullptr;
    }
    return StartProvider(record, languageId, subLanguageId, dialectId, parentWindow, passThrough1, passThrough2,
                         passThrough3, settingsFile, passThrough4, passThrough5, passThrough6, passThrough7,
                         errorText, errorSize);
}

CryptoProviderHandle CPDAPI_InitCryptoProviderById(int32_t providerId, uint16_t languageId, uint16_t subLanguageId,
                                                   uint16_t dialectId, void* parentWindow, int32_t passThrough1,
                                                   void* passThrough2, void* passThrough3, const char* settingsFile,
                                                   void* passThrough4, int32_t passThrough5, void* passThrough6,
                                                   void* passThrough7, char* errorText, uint32_t errorSize)
{
    std::lock_guard<std::recursive_mutex> start(Dispatcher().providerStartLock);
    CryptoProviderRecord* record = FindById(providerId);
    if (record == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_BY_ID, static_cast<long>(providerId));
        return nullptr;
    }
    return StartProvider(record, languageId, subLanguageId, dialectId, parentWindow, passThrough1, passThrough2,
                         passThrough3, settingsFile, passThrough4, passThrough5, passThrough6, passThrough7,
                         errorText, errorSize);
}

int32_t CPDAPI_DeInitCryptoProviderByName(const char* providerName, void* window, int32_t value, void* pointer1,
                                          void* pointer2, char* errorText, uint32_t errorSize)
{
    std::lock_guard<std::recursive_mutex> start(Dispatcher().providerStartLock);
    CryptoProviderRecord* record = FindByProviderName(providerName);
    if (record == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_BY_NAME, TextOrEmpty(providerName));
        return 0;
    }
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
        crypto_ui::FormatToBuffer(errorText, errorSize, NOT_INSTALLED_UNINIT_BY_ID, static_cast<long>(providerId));
        return 0;
    }
    if (providerId == CRYPTO_PROVIDER_ID_NEVER_UNINITIALIZED)
    {
        return 1;
    }
    return StopProvider(record, window, value, pointer1, pointer2);
}

int32_t CPDAPI_IsCryptoProviderSupported(const char* providerName, int32_t* initialized, char*, uint32_t)
{
    CryptoProviderRecord* record = FindByProviderName(providerName);
    if (initialized != nullptr)
    {
        *initialized = record != nullptr && Initialized(record) != 0 ? 1 : 0;
    }
    return record != nullptr ? 1 : 0;
}

int32_t CPDAPI_GetCryptoProviderInfo(const char* providerName, char* settingsFile, uint32_t settingsFileSize,
                                     char* modulePath, uint32_t modulePathSize, int32_t* initialized,
                                     int32_t* configurable, void*, int32_t, void*, void*, char* errorText,
                                     uint32_t errorSize)
{
    CryptoProviderRecord* record = FindByProviderName(providerName);
    if (record == nullptr)
    {
        if (initialized != nullptr)
        {
            *initialized = 0;
        }
        crypto_ui::FormatToBuffer(errorText, errorSize, PROVIDER_NOT_INSTALLED, TextOrEmpty(providerName));
        return 0;
    }
    if (initialized != nullptr)
    {
        *initialized = Initialized(record) != 0 ? 1 : 0;
    }
    if (configurable != nullptr && record->ConfigCryptoProvider != nullptr)
    {
        *configurable = 1;
    }
    crypto_ui::CopyText(settingsFile, settingsFileSize, record->SettingsFile);
    crypto_ui::CopyText(modulePath, modulePathSize, record->ModulePath);
    return 1;
}

int32_t CPDAPI_ConfigCryptoProvider(const char* providerName, const char* settingsFile, void* parentWindow, void*,
                                    int32_t, void*, void*, char* errorText, uint32_t errorSize)
{
    CryptoProviderRecord* record = FindByProviderName(providerName);
    if (record == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, PROVIDER_NOT_INSTALLED, TextOrEmpty(providerName));
        return 0;
    }
    if (record->ConfigCryptoProvider == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, PROVIDER_NOT_CONFIGURABLE, record->ProviderName);
        return 0;
    }
    const char* file = crypto_ui::IsEmptyText(settingsFile) ? record->SettingsFile : settingsFile;
    return record->ConfigCryptoProvider(parentWindow, file, nullptr, 0, nullptr, nullptr, nullptr, 0);
}

} // extern "C"

namespace
{

// CPDAPI_GetProviderId, CPDAPI_GetProviderUsageMode and CPDAPI_GetProviderVersion.
template <typename Function>
int32_t AskProvider(const char* providerName, Function CryptoProviderRecord::*entry, const char* function,
                    void* passThrough1, int32_t passThrough2, void* passThrough3, void* passThrough4,
                    char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    if (providerName == nullptr)
    {
        return -1;
    }
    CryptoProviderRecord* record = FindByProviderName(providerName);
    if (record == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, NAMED_NOT_INITIALIZED, providerName);
        return -1;
    }
    if (record->*entry == nullptr)
    {
        NotSupported(errorText, errorSize, record, function);
        return -1;
    }
    return (record->*entry)(passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

int32_t SetParam(CryptoProviderRecord* record, int32_t id, void* value, void* passThrough1, void* passThrough2,
                 char* errorText, uint32_t errorSize)
{
    if (record == nullptr)
    {
        Text(errorText, errorSize, NOT_INITIALIZED);
        return 0;
    }
    if (record->SetProviderParam == nullptr)
    {
        NotSupported(errorText, errorSize, record, "CPAPI_SetProviderParam");
        return 0;
    }
    ClearError(errorText, errorSize);
    return record->SetProviderParam(id, value, passThrough1, passThrough2, errorText, errorSize);
}

int32_t GetParam(CryptoProviderRecord* record, int32_t id, void** value, uint32_t* size, char* errorText,
                 uint32_t errorSize)
{
    if (record == nullptr)
    {
        Text(errorText, errorSize, NOT_INITIALIZED);
        return 0;
    }
    if (record->GetProviderParam == nullptr)
    {
        NotSupported(errorText, errorSize, record, "CPAPI_GetProviderParam");
        return 0;
    }
    ClearError(errorText, errorSize);
    return record->GetProviderParam(id, value, size, errorText, errorSize);
}

// The registered record behind a handle whose marker is 1, or null.
CryptoProviderRecord* Valid(CryptoProviderHandle provider)
{
    return IsValidHandle(provider) ? provider : nullptr;
}

// The record behind a handle when it is installed and has the function; otherwise the failure's text
// goes into the caller's buffer and the answer is null.
template <typename Function>
CryptoProviderRecord* Checked(CryptoProviderHandle provider, Function CryptoProviderRecord::*function,
                              const char* name, const char* missingText, char* errorText, uint32_t errorSize)
{
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr)
    {
        Text(errorText, errorSize, missingText);
        return nullptr;
    }
    if (record->*function == nullptr)
    {
        NotSupported(errorText, errorSize, record, name);
        return nullptr;
    }
    return record;
}

} // namespace

extern "C" {

int32_t CPDAPI_GetProviderId(const char* providerName, void* passThrough1, int32_t passThrough2, void* passThrough3,
                             void* passThrough4, char* errorText, uint32_t errorSize)
{
    return AskProvider(providerName, &CryptoProviderRecord::GetProviderId, "CPAPI_GetProviderId", passThrough1,
                       passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

int32_t CPDAPI_GetProviderUsageMode(const char* providerName, void* passThrough1, int32_t passThrough2,
                                    void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize)
{
    return AskProvider(providerName, &CryptoProviderRecord::GetProviderUsageMode, "CPAPI_GetProviderUsageMode",
                       passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

int32_t CPDAPI_GetProviderVersion(const char* providerName, void* passThrough1, int32_t passThrough2,
                                  void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize)
{
    return AskProvider(providerName, &CryptoProviderRecord::GetProviderVersion, "CPAPI_GetProviderVersion",
                       passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

const char* CPDAPI_GetProviderName(int32_t providerId, void* passThrough1, int32_t passThrough2, void* passThrough3,
                                   void* passThrough4, char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record = FindById(providerId);
    if (record == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, ID_NOT_INITIALIZED, static_cast<long>(providerId));
        return nullptr;
    }
    if (record->GetProviderName == nullptr)
    {
        NotSupported(errorText, errorSize, record, "CPAPI_GetProviderName");
        return nullptr;
    }
    return record->GetProviderName(passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

int32_t CPDAPI_SetProviderParam(const char* providerName, int32_t id, void* value, void* passThrough1,
                                void* passThrough2, char* errorText, uint32_t errorSize)
{
    return SetParam(FindByProviderName(providerName), id, value, passThrough1, passThrough2, errorText, errorSize);
}

int32_t CPDAPI_GetProviderParam(const char* providerName, int32_t id, void** value, uint32_t* size, char* errorText,
                                uint32_t errorSize)
{
    return GetParam(FindByProviderName(providerName), id, value, size, errorText, errorSize);
}

int32_t CPDAPI_SetProviderParamByHandle(CryptoProviderHandle provider, int32_t id, void* value, void* passThrough1,
                                        void* passThrough2, char* errorText, uint32_t errorSize)
{
    return SetParam(Valid(provider), id, value, passThrough1, passThrough2, errorText, errorSize);
}

int32_t CPDAPI_GetProviderParamByHandle(CryptoProviderHandle provider, int32_t id, void** value, uint32_t* size,
                                        char* errorText, uint32_t errorSize)
{
    return GetParam(Valid(provider), id, value, size, errorText, errorSize);
}

CryptoContext CPDAPI_NewCryptoContext(CryptoProviderHandle provider, int32_t usage, uint16_t languageId,
                                      uint16_t subLanguageId, uint16_t dialectId, void* parentWindow,
                                      int32_t credentialSource, CryptoCredentialsCallback callback,
                                      void* callbackUserData, const char* settingsFile,
                                      const CryptoCredentials* credentials, int32_t passThrough1, void* passThrough2,
                                      void* passThrough3, char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr || record->NewCryptoContext == nullptr)
    {
        return nullptr;
    }
    const char* file = crypto_ui::IsEmptyText(settingsFile) ? record->SettingsFile : settingsFile;
    CryptoContext context = record->NewCryptoContext(record, usage, languageId, subLanguageId, dialectId, parentWindow,
                                                     credentialSource, callback, callbackUserData, file, credentials,
                                                     passThrough1, passThrough2, passThrough3, errorText, errorSize);
    if (context != nullptr)
    {
        ContextOpened(record);
    }
    return context;
}

int32_t CPDAPI_FreeCryptoContext(CryptoProviderHandle provider, CryptoContext context, void* passThrough1,
                                 int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                                 uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr || record->FreeCryptoContext == nullptr)
    {
        return 0;
    }
    if (context == nullptr)
    {
        return 1;
    }
    const int32_t freed =
        record->FreeCryptoContext(context, passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
    if (freed != 0)
    {
        ContextClosed(record);
    }
    return freed;
}

int32_t CPDAPI_SetContextParam(CryptoProviderHandle provider, CryptoContext context, int32_t id, int32_t value,
                               void* passThrough1, void* passThrough2, char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record =
        Checked(provider, &CryptoProviderRecord::SetContextParam, "CPAPI_SetContextParam", NOT_INITIALIZED, errorText, errorSize);
    if (record == nullptr)
        return 0;
    return record->SetContextParam(context, id, value, passThrough1, passThrough2, errorText, errorSize);
}

int32_t CPDAPI_GetContextParam(CryptoProviderHandle provider, CryptoContext context, int32_t id, void* passThrough1,
                               void* passThrough2, char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr)
    {
        Text(errorText, errorSize, NOT_INITIALIZED);
        return -1;
    }
    if (record->GetContextParam == nullptr)
    {
        NotSupported(errorText, errorSize, record, "CPAPI_GetContextParam");
        return -1;
    }
    return record->GetContextParam(context, id, passThrough1, passThrough2, errorText, errorSize);
}

int32_t CPDAPI_HandShake(CryptoProviderHandle provider, CryptoContext context, void* validatorValue,
                         const void* peerBlock, uint32_t peerLength, void** output, uint32_t* outputLength,
                         const void* userData, uint32_t userLength, void* validatorValue2, void* validatorValue3,
                         char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record =
        Checked(provider, &CryptoProviderRecord::HandShake, "CPAPI_HandShake", NOT_INITIALIZED, errorText, errorSize);
    if (record == nullptr)
        return CRYPTO_HANDSHAKE_ERROR;
    return record->HandShake(record, context, validatorValue, peerBlock, peerLength, output, outputLength, userData,
                             userLength, validatorValue2, validatorValue3, errorText, errorSize);
}

} // extern "C"

namespace
{

// CPDAPI_EnCryptData and CPDAPI_DeCryptData.
template <typename Function>
int32_t Transform(CryptoProviderHandle provider, Function CryptoProviderRecord::*entry, const char* function,
                  CryptoContext context, const void* input, uint32_t inputLength, void** output,
                  uint32_t* outputLength, void* passThrough1, int32_t passThrough2, void* passThrough3,
                  void* passThrough4, char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr)
    {
        Text(errorText, errorSize, HANDLE_NOT_INSTALLED);
        return CRYPTO_DATA_ERROR;
    }
    if (record->*entry == nullptr)
    {
        NotSupported(errorText, errorSize, record, function);
        return CRYPTO_DATA_ERROR;
    }
    return (record->*entry)(context, input, inputLength, output, outputLength, passThrough1, passThrough2,
                            passThrough3, passThrough4, errorText, errorSize);
}

// CPDAPI_SignData and CPDAPI_CheckData.
template <typename Function>
int32_t SignOrCheck(CryptoProviderHandle provider, Function CryptoProviderRecord::*entry, const char* function,
                    CryptoContext context, const void* data, uint32_t length, void** result, uint32_t* resultLength,
                    void* passThrough1, int32_t passThrough2, void* passThrough3, void* passThrough4,
                    char* errorText, uint32_t errorSize)
{
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr)
    {
        Text(errorText, errorSize, HANDLE_NOT_INSTALLED);
        return 0;
    }
    if (record->*entry == nullptr)
    {
        NotSupported(errorText, errorSize, record, function);
        return 0;
    }
    return (record->*entry)(context, data, length, result, resultLength, passThrough1, passThrough2, passThrough3,
                            passThrough4, errorText, errorSize);
}

} // namespace

extern "C" {

int32_t CPDAPI_EnCryptData(CryptoProviderHandle provider, CryptoContext context, const void* input,
                           uint32_t inputLength, void** output, uint32_t* outputLength, void* passThrough1,
                           int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                           uint32_t errorSize)
{
    return Transform(provider, &CryptoProviderRecord::EnCryptData, "CPAPI_EnCryptData", context, input, inputLength,
                     output, outputLength, passThrough1, passThrough2, passThrough3, passThrough4, errorText,
                     errorSize);
}

int32_t CPDAPI_DeCryptData(CryptoProviderHandle provider, CryptoContext context, const void* input,
                           uint32_t inputLength, void** output, uint32_t* outputLength, void* passThrough1,
                           int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                           uint32_t errorSize)
{
    return Transform(provider, &CryptoProviderRecord::DeCryptData, "CPAPI_DeCryptData", context, input, inputLength,
                     output, outputLength, passThrough1, passThrough2, passThrough3, passThrough4, errorText,
                     errorSize);
}

int32_t CPDAPI_SignData(CryptoProviderHandle provider, CryptoContext context, const void* data, uint32_t length,
                        void** result, uint32_t* resultLength, void* passThrough1, int32_t passThrough2,
                        void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize)
{
    return SignOrCheck(provider, &CryptoProviderRecord::SignData, "CPAPI_SignData", context, data, length, result,
                       resultLength, passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

int32_t CPDAPI_CheckData(CryptoProviderHandle provider, CryptoContext context, const void* data, uint32_t length,
                         void** result, uint32_t* resultLength, void* passThrough1, int32_t passThrough2,
                         void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize)
{
    return SignOrCheck(provider, &CryptoProviderRecord::CheckData, "CPAPI_CheckData", context, data, length, result,
                       resultLength, passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

int32_t CPDAPI_IsDataSigned(CryptoProviderHandle provider, CryptoContext context, const void* data, uint32_t length,
                            void* passThrough1, int32_t passThrough2, void* passThrough3, void* passThrough4,
                            char* errorText, uint32_t errorSize)
{
    CryptoProviderRecord* record =
        Checked(provider, &CryptoProviderRecord::IsDataSigned, "CPAPI_IsDataSigned", HANDLE_NOT_INSTALLED, errorText, errorSize);
    if (record == nullptr)
        return 0;
    return record->IsDataSigned(context, data, length, passThrough1, passThrough2, passThrough3, passThrough4,
                                errorText, errorSize);
}

int32_t CPDAPI_Random(CryptoProviderHandle provider, void* passThrough1, uint32_t passThrough2, void* passThrough3,
                      void* passThrough4, void* passThrough5, uint32_t passThrough6, char* errorText,
                      uint32_t errorSize)
{
    CryptoProviderRecord* record =
        Checked(provider, &CryptoProviderRecord::Random, "CPAPI_Random", HANDLE_NOT_INSTALLED, errorText, errorSize);
    if (record == nullptr)
        return 0;
    return record->Random(passThrough1, passThrough2, passThrough3, passThrough4, passThrough5, passThrough6,
                          errorText, errorSize);
}

int32_t CPDAPI_SetKeyHandler(CryptoProviderHandle provider, int32_t type, CryptoKeyHandlerFunction handler,
                             void* userData, void* passThrough1, int32_t passThrough2, void* passThrough3,
                             char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record =
        Checked(provider, &CryptoProviderRecord::SetKeyHandler, "CPAPI_SetKeyHandler", NOT_INITIALIZED, errorText, errorSize);
    if (record == nullptr)
        return 0;
    return record->SetKeyHandler(type, handler, userData, passThrough1, passThrough2, passThrough3, errorText,
                                 errorSize);
}

void* CPDAPI_AllocMemory(CryptoProviderHandle provider, uint32_t size, void* passThrough1, int32_t passThrough2,
                         void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize)
{
    CryptoProviderRecord* record =
        Checked(provider, &CryptoProviderRecord::AllocMemory, "CPAPI_AllocMemory", HANDLE_NOT_INSTALLED, errorText, errorSize);
    if (record == nullptr)
        return nullptr;
    return record->AllocMemory(size, passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

void* CPDAPI_ReallocMemory(CryptoProviderHandle provider, void* block, uint32_t size, void* passThrough1,
                           int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                           uint32_t errorSize)
{
    // Any registered record will do here, whatever its marker; a handle that is not one is refused.
    CryptoProviderRecord* record = IsRegisteredHandle(provider) ? provider : nullptr;
    if (record == nullptr)
    {
        Text(errorText, errorSize, HANDLE_NOT_INSTALLED);
        return nullptr;
    }
    if (record->ReallocMemory == nullptr)
    {
        NotSupported(errorText, errorSize, record, "CPAPI_ReallocMemory");
        return nullptr;
    }
    return record->ReallocMemory(block, size, passThrough1, passThrough2, passThrough3, passThrough4, errorText,
                                 errorSize);
}

void CPDAPI_FreeMemory(CryptoProviderHandle provider, void* block, void* passThrough1, int32_t passThrough2,
                       void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize)
{
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr)
    {
        Text(errorText, errorSize, HANDLE_NOT_INSTALLED);
        return;
    }
    if (record->FreeMemory == nullptr)
    {
        NotSupported(errorText, errorSize, record, "CPAPI_FreeMemory");
        return;
    }
    if (block != nullptr)
    {
        record->FreeMemory(block, passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
    }
}

int32_t CPDAPI_SetCertificateVerifyMode(CryptoProviderHandle provider, int32_t mode, char* errorText,
                                        uint32_t errorSize)
{
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr)
    {
        return 0;
    }
    if (record->SetCertificateVerifyMode == nullptr)
    {
        NotSupported(errorText, errorSize, record, "CPAPI_SetCertificateVerifyMode");
        return 0;
    }
    return record->SetCertificateVerifyMode(mode, errorText, errorSize);
}

int32_t CPDAPI_GetCertificateVerifyMode(CryptoProviderHandle provider, int32_t* mode, char* errorText,
                                        uint32_t errorSize)
{
    CryptoProviderRecord* record = Valid(provider);
    if (record == nullptr || record->GetCertificateVerifyMode == nullptr)
    {
        return 0;
    }
    return record->GetCertificateVerifyMode(mode, errorText, errorSize);
}

int32_t CPDAPI_ReloadCertificates(CryptoProviderHandle provider, void* passThrough1, int32_t passThrough2,
                                  void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize)
{
    CryptoProviderRecord* record =
        Checked(provider, &CryptoProviderRecord::ReloadCertificates, "CPAPI_ReloadCertificates", HANDLE_NOT_FOUND, errorText, errorSize);
    if (record == nullptr)
        return 0;
    return record->ReloadCertificates(passThrough1, passThrough2, passThrough3, passThrough4, errorText, errorSize);
}

int32_t CPDAPI_GetErrorCode(CryptoProviderHandle provider)
{
    CryptoProviderRecord* record = Valid(provider);
    return record != nullptr && record->GetErrorCode != nullptr ? record->GetErrorCode() : 0;
}

void* CPDAPI_GetErrorDescription(CryptoProviderHandle provider, void* passThrough1, void* passThrough2)
{
    CryptoProviderRecord* record = Valid(provider);
    return record != nullptr && record->GetErrorDescription != nullptr
               ? record->GetErrorDescription(passThrough1, passThrough2)
               : nullptr;
}

void* CPDAPI_GetErrorInfo(CryptoProviderHandle provider, void* passThrough1, void* passThrough2)
{
    CryptoProviderRecord* record = Valid(provider);
    return record != nullptr && record->GetErrorInfo != nullptr ? record->GetErrorInfo(passThrough1, passThrough2)
                                                                : nullptr;
}

void* CPDAPI_GetErrorParam(CryptoProviderHandle provider, void* passThrough1, void* passThrough2, void* passThrough3)
{
    CryptoProviderRecord* record = Valid(provider);
    return record != nullptr && record->GetErrorParam != nullptr
               ? record->GetErrorParam(passThrough1, passThrough2, passThrough3)
               : nullptr;
}

} // extern "C"

CryptoProviderHandle CPDAPI_GetCryptoProviderHandle(int32_t providerId, const char*, void*, int32_t, void**,
                                                    int32_t*, char* errorText, uint32_t errorSize)
{
    ClearError(errorText, errorSize);
    CryptoProviderRecord* record = FindById(providerId);
    if (record == nullptr)
    {
        crypto_ui::FormatToBuffer(errorText, errorSize, ID_NOT_SUPPORTED, static_cast<long>(providerId));
    }
    return record;
}
