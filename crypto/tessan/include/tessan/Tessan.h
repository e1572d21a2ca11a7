#pragma once
// The crypto-provider dispatcher (libtessan.so): its registry of installed providers, loaded by name
// from its settings file, and the CPDAPI_ functions through which the transport reaches a provider.
//
// Settings file (Windows ini form):
//   [CryptoProviders]          one line per provider: <registered name>=<flag>; a non-zero flag installs
//   [<registered name>]        Module=<module file>, IniFile=<the provider's own settings file>
//   [CryptoProvidersSettings]  DefaultCipherCryptoProvider, DefaultSignCryptoProvider (this file);
//                              CipherCryptoProvider, SignCryptoProvider (any file a caller names)
// Module files keep their Windows form ("inerto_pr.dll"); the platform loader maps them to lib<name>.so
// (platform/ModuleLoader.h). Relative module and provider settings files are taken relative to the
// program's folder.
//
// Results: en-/decryption 2 success, 1 error; a handshake step returns CRYPTO_HANDSHAKE_ flags; the rest
// 1 or 0, a pointer, or -1 as each function says. A failing function writes one line into the caller's
// error buffer, cut to its size; nothing when the buffer is null or its size 0.

#include <stdint.h>

#include "tessan/CryptoProviderApi.h"

#define TESSAN_API __attribute__((visibility("default")))

extern "C" {

// One installed provider; the handle is the record's address, valid while it is registered and its
// marker is 1. The fields keep the order of the system's record.
struct CryptoProviderRecord
{
    int32_t Marker;          // 1 while the record describes a loaded provider
    int32_t ProviderId;      // CryptoProviderId reported by the module
    int32_t UsageMode;       // CryptoProviderUsageMode reported by the module
    int32_t Version;         // interface version reported by the module
    char RegisteredName[32]; // the section name in the settings file
    char ProviderName[32];   // the name the module reports; the name callers use
    char SettingsFile[512];  // full path of the provider's own ini file; empty when none
    char ModulePath[512];    // full path of the module file
    void* Module;            // handle of the loaded module
    int32_t OpenContexts;    // contexts made through the dispatcher and not yet freed

    CPAPI_InitializeLib_t InitializeLib;
    CPAPI_UninitializeLib_t UninitializeLib;
    CPAPI_ConfigCryptoProvider_t ConfigCryptoProvider;
    CPAPI_GetProviderId_t GetProviderId;
    CPAPI_GetProviderUsageMode_t GetProviderUsageMode;
    CPAPI_GetProviderName_t GetProviderName;
    CPAPI_GetProviderVersion_t GetProviderVersion;
    CPAPI_SetProviderParam_t SetProviderParam;
    CPAPI_GetProviderParam_t GetProviderParam;
    CPAPI_SetCertificateVerifyMode_t SetCertificateVerifyMode;
    CPAPI_GetCertificateVerifyMode_t GetCertificateVerifyMode;

    int32_t Initialized; // 1 after a successful CPAPI_InitializeLib, 0 after CPAPI_UninitializeLib

    CPAPI_SignData_t SignData;
    CPAPI_IsDataSigned_t IsDataSigned;
    CPAPI_CheckData_t CheckData;
    CPAPI_AllocMemory_t AllocMemory;
    CPAPI_ReallocMemory_t ReallocMemory;
    CPAPI_FreeMemory_t FreeMemory;
    CPAPI_Random_t Random;
    CPAPI_EnCryptData_t EnCryptData;
    CPAPI_DeCryptData_t DeCryptData;
    CPAPI_NewCryptoContext_t NewCryptoContext;
    CPAPI_FreeCryptoContext_t FreeCryptoContext;
    CPAPI_HandShake_t HandShake;
    CPAPI_SetKeyHandler_t SetKeyHandler;
    CPAPI_SetContextParam_t SetContextParam;
    CPAPI_GetContextParam_t GetContextParam;
    CPAPI_GenerateNewKey_t GenerateNewKey;
    CPAPI_InstallCertificate_t InstallCertificate;
    CPAPI_ReloadCertificates_t ReloadCertificates;
    CPAPI_GetErrorCode_t GetErrorCode;
    CPAPI_GetErrorDescription_t GetErrorDescription;
    CPAPI_GetErrorInfo_t GetErrorInfo;
    CPAPI_GetErrorParam_t GetErrorParam;
};

// Modes of CPDAPI_InitializeLib; the transport uses 2 (the settings file must be named).
enum
{
    TESSAN_INIT_MODE_SETTINGS_FILE = 2,
};

// --- the dispatcher: start, end, provider choices ---

// Starts the dispatcher: takes the language when it is accepted (else English), reads [CryptoProviders]
// and installs every provider with a non-zero flag, adds the crypto-library provider found beside the
// dispatcher when none is registered, and reads the two defaults. 1 when started (or already started:
// then nothing is read again); 0 on failure. Single providers that fail leave their text in the buffer
// and do not fail the start.
TESSAN_API int32_t CPDAPI_InitializeLib(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                        void* parentWindow, int32_t mode, void* ignored1, void* ignored2,
                                        const char* settingsFile, void* ignored3, int32_t ignored4,
                                        void* ignored5, void* ignored6, char* errorText, uint32_t errorSize);
// Ends the dispatcher: every initialised provider is de-initialised with these values, unloaded and
// removed; providers never initialised stay registered.
TESSAN_API void CPDAPI_UninitializeLib(void* window, int32_t value, void* pointer1, void* pointer2);

// Reads one provider choice (key chosen by the flags: cipher/sign, default or not; defaults live in the
// dispatcher's settings file, the others in the given file) and writes the chosen provider's provider
// name into the buffer (empty when none). 0 when the key is empty, else size - 1.
TESSAN_API int32_t CPDAPI_GetCryptoProviderName(const char* settingsFile, char* name, uint32_t size,
                                                int32_t cipher, int32_t isDefault);
// Stores one provider choice (a registered name); 1 when written.
TESSAN_API int32_t CPDAPI_SetCryptoProviderName(const char* settingsFile, const char* registeredName,
                                                int32_t cipher, int32_t isDefault);
// The default provider names read at start; copied into the buffer (cut) and returned as the dispatcher's
// own copy.
TESSAN_API const char* CPDAPI_GetDefaultCipherCryptoProvider(char* name, uint32_t size);
TESSAN_API const char* CPDAPI_GetDefaultSignCryptoProvider(char* name, uint32_t size);

// --- dialogs ---
// The providers dialog, through which the user picks a provider, configures one, adds and removes
// providers, creates a key and installs a certificate. Without a UI host (production) no dialog is
// shown: every call returns 0 at once with the name buffer emptied. One dialog runs at a time; a call
// made while another is open returns 0 the same way.

// The user picks a cipher provider (usage 2 or 3); the entry whose provider name the buffer holds is
// preselected. 1 when a provider was selected: the buffer receives its provider name; with the default
// flag it becomes the default cipher provider (DefaultCipherCryptoProvider of the dispatcher's settings
// file); with a settings file named, CipherCryptoProvider of that file receives its registered name.
// 0 otherwise, the buffer emptied.
TESSAN_API int32_t CPDAPI_SelectCipherCryptoProvider(void* parentWindow, const char* settingsFile, char* name,
                                                     uint32_t size, int32_t isDefault);
// The same for sign providers (usage 1 or 3): DefaultSignCryptoProvider and SignCryptoProvider.
TESSAN_API int32_t CPDAPI_SelectSignCryptoProvider(void* parentWindow, const char* settingsFile, char* name,
                                                   uint32_t size, int32_t isDefault);
// The providers dialog with a usage filter (1 sign, 2 cipher, any other value all); 1 when the user
// selected a provider (its provider name in the buffer), 0 when the dialog was closed otherwise.
TESSAN_API int32_t CPDAPI_ConfigCryptoProviders(void* parentWindow, char* name, uint32_t size, int32_t filter);

// --- one provider ---

// Finds the provider by provider name (or id) and initialises it once, with the caller's arguments (an
// empty settings file becomes the provider's own, a null window the dispatcher's). Its handle, or null.
TESSAN_API CryptoProviderHandle CPDAPI_InitCryptoProviderByName(
    const char* providerName, uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
    void* parentWindow, int32_t passThrough1, void* passThrough2, void* passThrough3, const char* settingsFile,
    void* passThrough4, int32_t passThrough5, void* passThrough6, void* passThrough7, char* errorText,
    uint32_t errorSize);
TESSAN_API CryptoProviderHandle CPDAPI_InitCryptoProviderById(
    int32_t providerId, uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId, void* parentWindow,
    int32_t passThrough1, void* passThrough2, void* passThrough3, const char* settingsFile, void* passThrough4,
    int32_t passThrough5, void* passThrough6, void* passThrough7, char* errorText, uint32_t errorSize);
// De-initialises an initialised provider; 1 when done (and for the providers that are never
// de-initialised), 0 otherwise.
TESSAN_API int32_t CPDAPI_DeInitCryptoProviderByName(const char* providerName, void* window, int32_t value,
                                                     void* pointer1, void* pointer2, char* errorText,
                                                     uint32_t errorSize);
TESSAN_API int32_t CPDAPI_DeInitCryptoProviderById(int32_t providerId, void* window, int32_t value,
                                                   void* pointer1, void* pointer2, char* errorText,
                                                   uint32_t errorSize);
// 1 when a provider of that name is registered; its initialised flag is stored.
TESSAN_API int32_t CPDAPI_IsCryptoProviderSupported(const char* providerName, int32_t* initialized,
                                                    char* errorText, uint32_t errorSize);
// Stores the initialised flag, sets the configurable flag to 1 when the provider has a configuration
// function (leaves it as it is otherwise), copies its settings file and module path; 1, or 0 when unknown.
TESSAN_API int32_t CPDAPI_GetCryptoProviderInfo(const char* providerName, char* settingsFile,
                                                uint32_t settingsFileSize, char* modulePath,
                                                uint32_t modulePathSize, int32_t* initialized,
                                                int32_t* configurable, void* ignored1, int32_t ignored2,
                                                void* ignored3, void* ignored4, char* errorText,
                                                uint32_t errorSize);
// Runs the provider's configuration; its answer.
TESSAN_API int32_t CPDAPI_ConfigCryptoProvider(const char* providerName, const char* settingsFile,
                                               void* parentWindow, void* ignored1, int32_t ignored2,
                                               void* ignored3, void* ignored4, char* errorText,
                                               uint32_t errorSize);
// The provider's id, usage mode or interface version; -1 on failure.
TESSAN_API int32_t CPDAPI_GetProviderId(const char* providerName, void* passThrough1, int32_t passThrough2,
                                        void* passThrough3, void* passThrough4, char* errorText,
                                        uint32_t errorSize);
TESSAN_API int32_t CPDAPI_GetProviderUsageMode(const char* providerName, void* passThrough1,
                                               int32_t passThrough2, void* passThrough3, void* passThrough4,
                                               char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_GetProviderVersion(const char* providerName, void* passThrough1, int32_t passThrough2,
                                             void* passThrough3, void* passThrough4, char* errorText,
                                             uint32_t errorSize);
// The provider's name text; null on failure.
TESSAN_API const char* CPDAPI_GetProviderName(int32_t providerId, void* passThrough1, int32_t passThrough2,
                                              void* passThrough3, void* passThrough4, char* errorText,
                                              uint32_t errorSize);
TESSAN_API int32_t CPDAPI_SetProviderParam(const char* providerName, int32_t id, void* value,
                                           void* passThrough1, void* passThrough2, char* errorText,
                                           uint32_t errorSize);
TESSAN_API int32_t CPDAPI_GetProviderParam(const char* providerName, int32_t id, void** value, uint32_t* size,
                                           char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_SetProviderParamByHandle(CryptoProviderHandle provider, int32_t id, void* value,
                                                   void* passThrough1, void* passThrough2, char* errorText,
                                                   uint32_t errorSize);
TESSAN_API int32_t CPDAPI_GetProviderParamByHandle(CryptoProviderHandle provider, int32_t id, void** value,
                                                   uint32_t* size, char* errorText, uint32_t errorSize);

// --- contexts and data (the handle goes first; the rest as the provider function) ---

TESSAN_API CryptoContext CPDAPI_NewCryptoContext(CryptoProviderHandle provider, int32_t usage,
                                                 uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                                 void* parentWindow, int32_t credentialSource,
                                                 CryptoCredentialsCallback callback, void* callbackUserData,
                                                 const char* settingsFile,
                                                 const struct CryptoCredentials* credentials,
                                                 int32_t passThrough1, void* passThrough2, void* passThrough3,
                                                 char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_FreeCryptoContext(CryptoProviderHandle provider, CryptoContext context,
                                            void* passThrough1, int32_t passThrough2, void* passThrough3,
                                            void* passThrough4, char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_SetContextParam(CryptoProviderHandle provider, CryptoContext context, int32_t id,
                                          int32_t value, void* passThrough1, void* passThrough2,
                                          char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_GetContextParam(CryptoProviderHandle provider, CryptoContext context, int32_t id,
                                          void* passThrough1, void* passThrough2, char* errorText,
                                          uint32_t errorSize);
TESSAN_API int32_t CPDAPI_HandShake(CryptoProviderHandle provider, CryptoContext context, void* validatorValue,
                                    const void* peerBlock, uint32_t peerLength, void** output,
                                    uint32_t* outputLength, const void* userData, uint32_t userLength,
                                    void* validatorValue2, void* validatorValue3, char* errorText,
                                    uint32_t errorSize);
TESSAN_API int32_t CPDAPI_EnCryptData(CryptoProviderHandle provider, CryptoContext context, const void* input,
                                      uint32_t inputLength, void** output, uint32_t* outputLength,
                                      void* passThrough1, int32_t passThrough2, void* passThrough3,
                                      void* passThrough4, char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_DeCryptData(CryptoProviderHandle provider, CryptoContext context, const void* input,
                                      uint32_t inputLength, void** output, uint32_t* outputLength,
                                      void* passThrough1, int32_t passThrough2, void* passThrough3,
                                      void* passThrough4, char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_SignData(CryptoProviderHandle provider, CryptoContext context, const void* data,
                                   uint32_t length, void** result, uint32_t* resultLength, void* passThrough1,
                                   int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                                   uint32_t errorSize);
TESSAN_API int32_t CPDAPI_CheckData(CryptoProviderHandle provider, CryptoContext context, const void* data,
                                    uint32_t length, void** result, uint32_t* resultLength, void* passThrough1,
                                    int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                                    uint32_t errorSize);
TESSAN_API int32_t CPDAPI_IsDataSigned(CryptoProviderHandle provider, CryptoContext context, const void* data,
                                       uint32_t length, void* passThrough1, int32_t passThrough2,
                                       void* passThrough3, void* passThrough4, char* errorText,
                                       uint32_t errorSize);
TESSAN_API int32_t CPDAPI_Random(CryptoProviderHandle provider, void* passThrough1, uint32_t passThrough2,
                                 void* passThrough3, void* passThrough4, void* passThrough5, uint32_t passThrough6,
                                 char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_SetKeyHandler(CryptoProviderHandle provider, int32_t type,
                                        CryptoKeyHandlerFunction handler, void* userData, void* passThrough1,
                                        int32_t passThrough2, void* passThrough3, char* errorText,
                                        uint32_t errorSize);

// --- provider memory, certificates, error queries ---

TESSAN_API void* CPDAPI_AllocMemory(CryptoProviderHandle provider, uint32_t size, void* passThrough1,
                                    int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                                    uint32_t errorSize);
TESSAN_API void* CPDAPI_ReallocMemory(CryptoProviderHandle provider, void* block, uint32_t size,
                                      void* passThrough1, int32_t passThrough2, void* passThrough3,
                                      void* passThrough4, char* errorText, uint32_t errorSize);
TESSAN_API void CPDAPI_FreeMemory(CryptoProviderHandle provider, void* block, void* passThrough1,
                                  int32_t passThrough2, void* passThrough3, void* passThrough4, char* errorText,
                                  uint32_t errorSize);
TESSAN_API int32_t CPDAPI_SetCertificateVerifyMode(CryptoProviderHandle provider, int32_t mode, char* errorText,
                                                   uint32_t errorSize);
TESSAN_API int32_t CPDAPI_GetCertificateVerifyMode(CryptoProviderHandle provider, int32_t* mode,
                                                   char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_ReloadCertificates(CryptoProviderHandle provider, void* passThrough1,
                                             int32_t passThrough2, void* passThrough3, void* passThrough4,
                                             char* errorText, uint32_t errorSize);
TESSAN_API int32_t CPDAPI_GetErrorCode(CryptoProviderHandle provider);
TESSAN_API void* CPDAPI_GetErrorDescription(CryptoProviderHandle provider, void* passThrough1, void* passThrough2);
TESSAN_API void* CPDAPI_GetErrorInfo(CryptoProviderHandle provider, void* passThrough1, void* passThrough2);
TESSAN_API void* CPDAPI_GetErrorParam(CryptoProviderHandle provider, void* passThrough1, void* passThrough2,
                                      void* passThrough3);

// --- the dispatcher's own heap ---

TESSAN_API void* CPD_AllocMemory(uint32_t size);
TESSAN_API void* CPD_ReallocMemory(void* block, uint32_t size, void* ignored1, void* ignored2);
TESSAN_API void CPD_FreeMemory(void* block, void* ignored);

} // extern "C"

// The handle of the provider with this id, or null ("Provider with identifier %ld not supported.").
// Exported under its C++ (type-decorated) name, as the system's dispatcher does; only the id and the
// error buffer are used.
TESSAN_API CryptoProviderHandle CPDAPI_GetCryptoProviderHandle(int32_t providerId, const char* text, void* pointer,
                                                               int32_t value, void** result, int32_t* resultValue,
                                                               char* errorText, uint32_t errorSize);
