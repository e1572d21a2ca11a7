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

extern "C"
{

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

        // The provider's entry points, null when the module lacks the function or its usage mode does not
        // call for it, and its initialised flag.
#define TESSAN_PROVIDER_FUNCTION(Name, ...) CPAPI_##Name##_t Name;
#define TESSAN_PROVIDER_RECORD_FLAG(Field) int32_t Field;
#include "tessan/ProviderFunctions.def"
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
                                            void* ignored5, void* ignored6, char* errorText,
                                            uint32_t errorSize);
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
    TESSAN_API int32_t CPDAPI_SelectCipherCryptoProvider(void* parentWindow, const char* settingsFile,
                                                         char* name, uint32_t size, int32_t isDefault);
    // The same for sign providers (usage 1 or 3): DefaultSignCryptoProvider and SignCryptoProvider.
    TESSAN_API int32_t CPDAPI_SelectSignCryptoProvider(void* parentWindow, const char* settingsFile,
                                                       char* name, uint32_t size, int32_t isDefault);
    // The providers dialog with a usage filter (1 sign, 2 cipher, any other value all); 1 when the user
    // selected a provider (its provider name in the buffer), 0 when the dialog was closed otherwise.
    TESSAN_API int32_t CPDAPI_ConfigCryptoProviders(void* parentWindow, char* name, uint32_t size,
                                                    int32_t filter);

    // --- one provider ---

    // Finds the provider by provider name (or id) and initialises it once, with the caller's arguments (an
    // empty settings file becomes the provider's own, a null window the dispatcher's). Its handle, or null.
    TESSAN_API CryptoProviderHandle CPDAPI_InitCryptoProviderByName(
        const char* providerName, uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
        void* parentWindow, int32_t passThrough1, void* passThrough2, void* passThrough3,
        const char* settingsFile, void* passThrough4, int32_t passThrough5, void* passThrough6,
        void* passThrough7, char* errorText, uint32_t errorSize);
    TESSAN_API CryptoProviderHandle CPDAPI_InitCryptoProviderById(
        int32_t providerId, uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
        void* parentWindow, int32_t passThrough1, void* passThrough2, void* passThrough3,
        const char* settingsFile, void* passThrough4, int32_t passThrough5, void* passThrough6,
        void* passThrough7, char* errorText, uint32_t errorSize);
    // De-initialises an initialised provider; 1 when done (and for the providers that are never
    // de-initialised), 0 otherwise.
    TESSAN_API int32_t CPDAPI_DeInitCryptoProviderByName(const char* providerName, void* window,
                                                         int32_t value, void* pointer1, void* pointer2,
                                                         char* errorText, uint32_t errorSize);
    TESSAN_API int32_t CPDAPI_DeInitCryptoProviderById(int32_t providerId, void* window, int32_t value,
                                                       void* pointer1, void* pointer2, char* errorText,
                                                       uint32_t errorSize);
    // 1 when a provider of that name is registered; its initialised flag is stored.
    TESSAN_API int32_t CPDAPI_IsCryptoProviderSupported(const char* providerName, int32_t* initialized,
                                                        char* errorText, uint32_t errorSize);
    // Stores the initialised flag, sets the configurable flag to 1 when the provider has a configuration
    // function (leaves it as it is otherwise), copies its settings file and module path; 1, or 0 when
    // unknown.
    TESSAN_API int32_t CPDAPI_GetCryptoProviderInfo(const char* providerName, char* settingsFile,
                                                    uint32_t settingsFileSize, char* modulePath,
                                                    uint32_t modulePathSize, int32_t* initialized,
                                                    int32_t* configurable, void* ignored1, int32_t ignored2,
                                                    void* ignored3, void* ignored4, char* errorText,
                                                    uint32_t errorSize);
    // Runs the provider's configuration with the parent window and the settings file (the provider's own
    // when none is given); its answer, and its text in the error buffer.
    TESSAN_API int32_t CPDAPI_ConfigCryptoProvider(const char* providerName, const char* settingsFile,
                                                   void* parentWindow, void* ignored1, int32_t ignored2,
                                                   void* ignored3, void* ignored4, char* errorText,
                                                   uint32_t errorSize);

    // --- contexts (the handle goes first; the rest as the provider function) ---

    // A new context of the provider (an empty settings file becomes the provider's own); null on failure.
    TESSAN_API CryptoContext CPDAPI_NewCryptoContext(
        CryptoProviderHandle provider, int32_t usage, uint16_t languageId, uint16_t subLanguageId,
        uint16_t dialectId, void* parentWindow, int32_t credentialSource, CryptoCredentialsCallback callback,
        void* callbackUserData, const char* settingsFile, const struct CryptoCredentials* credentials,
        int32_t passThrough1, void* passThrough2, void* passThrough3, char* errorText, uint32_t errorSize);
    // Frees a context of the provider; 1 for a null context, without a call.
    TESSAN_API int32_t CPDAPI_FreeCryptoContext(CryptoProviderHandle provider, CryptoContext context,
                                                void* passThrough1, int32_t passThrough2, void* passThrough3,
                                                void* passThrough4, char* errorText, uint32_t errorSize);
    // Frees a block of the provider's memory; a null block is not passed on.
    TESSAN_API void CPDAPI_FreeMemory(CryptoProviderHandle provider, void* block, void* passThrough1,
                                      int32_t passThrough2, void* passThrough3, void* passThrough4,
                                      char* errorText, uint32_t errorSize);

    // --- the forwards: CPDAPI_<Name> for every function of the table exported as FORWARD (and
    // CPDAPI_<Name>ByHandle for FORWARD_BY_NAME_AND_HANDLE). Each finds the provider by its first argument,
    // checks the entry point and calls it with the remaining arguments, as the table's row says. ---

#define TESSAN_DISPATCHER_PARAMETERS(Lookup, ...) TESSAN_DISPATCHER_PARAMETERS_##Lookup(__VA_ARGS__)
#define TESSAN_DISPATCHER_PARAMETERS_HANDLE(...)                                                             \
    CryptoProviderHandle provider __VA_OPT__(, TESSAN_PARAMETERS(__VA_ARGS__))
#define TESSAN_DISPATCHER_PARAMETERS_REGISTERED_HANDLE(...) TESSAN_DISPATCHER_PARAMETERS_HANDLE(__VA_ARGS__)
#define TESSAN_DISPATCHER_PARAMETERS_PASSED_HANDLE(...) TESSAN_PARAMETERS(__VA_ARGS__)
#define TESSAN_DISPATCHER_PARAMETERS_NAME(...)                                                               \
    const char* providerName __VA_OPT__(, TESSAN_PARAMETERS(__VA_ARGS__))
#define TESSAN_DISPATCHER_PARAMETERS_ID(...) int32_t providerId __VA_OPT__(, TESSAN_PARAMETERS(__VA_ARGS__))

#define TESSAN_DECLARE_FORWARD_OWN(...)
#define TESSAN_DECLARE_FORWARD_NONE(...)
#define TESSAN_DECLARE_FORWARD_FORWARD(Name, Result, Lookup, ...)                                            \
    TESSAN_API Result CPDAPI_##Name(TESSAN_DISPATCHER_PARAMETERS(Lookup, __VA_ARGS__));
#define TESSAN_DECLARE_FORWARD_FORWARD_BY_NAME_AND_HANDLE(Name, Result, Lookup, ...)                         \
    TESSAN_DECLARE_FORWARD_FORWARD(Name, Result, NAME, __VA_ARGS__)                                          \
    TESSAN_DECLARE_FORWARD_FORWARD(Name##ByHandle, Result, HANDLE, __VA_ARGS__)
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, Export, Lookup, Clear, Failure, Unknown, Missing, ...) \
    TESSAN_DECLARE_FORWARD_##Export(Name, Result, Lookup, __VA_ARGS__)
#include "tessan/ProviderFunctions.def"

    // --- en- and decryption without a lookup per call, for a caller that works frame by frame ---

    // A provider's en- and decryption entry points, looked up once. They stand for CPDAPI_EnCryptData
    // and CPDAPI_DeCryptData (the same arguments, without the handle) while CPDAPI_AreCryptoDataEntriesValid
    // says so: the dispatcher changes its generation whenever it unloads a provider, and entries looked up
    // before that are refused, so that a handle freed while held is never used through them; the caller
    // then goes back to the checked CPDAPI_ functions (which refuse a handle no longer registered) and may
    // look the entries up again. As with the forwards, the provider is called without the registry lock:
    // ending the dispatcher or removing the provider while a call runs is the caller's fault.
    struct CryptoDataEntries
    {
        CPAPI_EnCryptData_t EnCryptData;
        CPAPI_DeCryptData_t DeCryptData;
        uint64_t Generation;
    };

    // Fills the entries for a valid handle whose provider has both functions: 1; otherwise 0 and the
    // entries zeroed.
    TESSAN_API int32_t CPDAPI_GetCryptoDataEntries(CryptoProviderHandle provider,
                                                   struct CryptoDataEntries* entries);
    // 1 while the entries are filled and no provider was unloaded since they were looked up; else 0.
    TESSAN_API int32_t CPDAPI_AreCryptoDataEntriesValid(const struct CryptoDataEntries* entries);

    // --- the dispatcher's own heap ---

    TESSAN_API void* CPD_AllocMemory(uint32_t size);
    TESSAN_API void* CPD_ReallocMemory(void* block, uint32_t size, void* ignored1, void* ignored2);
    TESSAN_API void CPD_FreeMemory(void* block, void* ignored);

} // extern "C"

// The handle of the provider with this id, or null ("Provider with identifier %ld not supported.").
// Exported under its C++ (type-decorated) name, as the system's dispatcher does; only the id and the
// error buffer are used.
TESSAN_API CryptoProviderHandle CPDAPI_GetCryptoProviderHandle(int32_t providerId, const char* text,
                                                               void* pointer, int32_t value, void** result,
                                                               int32_t* resultValue, char* errorText,
                                                               uint32_t errorSize);
