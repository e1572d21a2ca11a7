#pragma once
// The contract between the dispatcher and a crypto provider: the functions every provider module
// exports under its plain name (CPAPI_...), their argument lists, results, identifiers and flags, and
// the records that cross the boundary. The dispatcher, the providers of the system and any outside
// provider that the registry names are bound by it.
//
// Conventions of every function:
// - Most functions end with an error buffer (text and its size). A failing call writes one
//   NUL-terminated line cut to size - 1; nothing is written when the buffer is null or the size 0.
// - Nothing is thrown across the interface.
// - A block that a provider returns (en-/decryption, signing, handshake output) is released through the
//   same provider's CPAPI_FreeMemory; a block handed in to be grown comes from its CPAPI_AllocMemory
//   or is null.
// Arguments named passThrough* are handed on unchanged; neither provider of the system reads them.

#include <stdint.h>

#include "crypto_ui/Language.h" // CryptoProviderLocale

extern "C" {

struct CryptoProviderRecord;
// The dispatcher's handle of an installed provider (its registry record; Tessan.h).
typedef struct CryptoProviderRecord* CryptoProviderHandle;

// A provider's context: opaque, owned by the provider; null means failure.
typedef void* CryptoContext;

// Identifiers a provider reports.
enum
{
    CRYPTO_PROVIDER_ID_MORDAL32 = 1,
    CRYPTO_PROVIDER_ID_NEVER_UNINITIALIZED = 2, // never de-initialised by id
    CRYPTO_PROVIDER_ID_INERTO = 7,
};

// CryptoProviderUsageMode.
enum
{
    CRYPTO_PROVIDER_USAGE_SIGN = 1,
    CRYPTO_PROVIDER_USAGE_CIPHER = 2,
    CRYPTO_PROVIDER_USAGE_SIGN_AND_CIPHER = 3,
};

// Interface version the dispatcher speaks; 0 and 1 are accepted.
enum
{
    CRYPTO_PROVIDER_INTERFACE_VERSION = 1,
};

// Provider parameter ids (CPAPI_SetProviderParam, CPAPI_GetProviderParam).
enum
{
    CRYPTO_PROVIDER_PARAM_PARENT_WINDOW = 1, // a pointer; reads back with size 8
    CRYPTO_PROVIDER_PARAM_WORK_DIRECTORY = 2, // text, at most 259 characters
    CRYPTO_PROVIDER_PARAM_USER_POINTER = 3,   // an opaque pointer kept by the provider
    CRYPTO_PROVIDER_PARAM_LOCALE = 4,         // a CryptoProviderLocale
};

// Context parameter ids (CPAPI_SetContextParam).
enum
{
    CRYPTO_CONTEXT_PARAM_PROTECTION_FLAGS = 1,
};

// Credential sources (CPAPI_NewCryptoContext).
enum
{
    CRYPTO_CREDENTIALS_FROM_SETTINGS = 2,
    CRYPTO_CREDENTIALS_FROM_DIALOG = 3,
    CRYPTO_CREDENTIALS_FROM_RECORD = 4,
    CRYPTO_CREDENTIALS_FROM_CALLBACK = 5,
};

// Key handler types (CPAPI_SetKeyHandler).
enum
{
    CRYPTO_KEY_HANDLER = 1,
    CRYPTO_KEY_VALIDATOR = 2,
    CRYPTO_KEY_LOADER = 3,
};

// Handshake step flags (result of CPAPI_HandShake; may be combined).
enum
{
    CRYPTO_HANDSHAKE_ERROR = 1,        // the text is in the error buffer
    CRYPTO_HANDSHAKE_COMPLETE = 2,
    CRYPTO_HANDSHAKE_NEED_INPUT = 4,   // the provider needs the peer's next block
    CRYPTO_HANDSHAKE_SEND_OUTPUT = 8,  // the output block is to be sent to the peer
    CRYPTO_HANDSHAKE_USER_TEXT = 16,   // the error buffer holds a text for the user
    CRYPTO_HANDSHAKE_WAIT = 32,        // wait before the next step
};

// Results of en- and decryption.
enum
{
    CRYPTO_DATA_ERROR = 1,
    CRYPTO_DATA_SUCCESS = 2,
};

// Certificate storage kinds (CPAPI_InstallCertificate).
enum
{
    CRYPTO_STORAGE_JACARTA = 1,
    CRYPTO_STORAGE_ETOKEN = 2,
    CRYPTO_STORAGE_STANDARD_KEY_STORAGE = 3,
};

// Credentials record (credential sources 4 and 5); texts NUL-terminated in the ANSI code page.
struct CryptoCredentials
{
    int32_t Version; // always 1
    char UserName[128];
    char Password[128];
    char ServerName[128];
};

// Credential source 5: returns non-zero and a credentials record through the out pointer.
typedef int32_t (*CryptoCredentialsCallback)(CryptoProviderHandle provider, void* userData, void* reserved,
                                             int32_t reservedValue, struct CryptoCredentials** credentials,
                                             int32_t* value, char* errorText, uint32_t errorSize);

// A key handler, validator or loader; its real signature belongs to the provider that takes it.
typedef void (*CryptoKeyHandlerFunction)(void);

// --- function types, in the order of the dispatcher's provider record ---

// 1
typedef int32_t (*CPAPI_InitializeLib_t)(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                         void* parentWindow, int32_t passThrough1, void* passThrough2,
                                         void* passThrough3, const char* settingsFile, void* passThrough4,
                                         int32_t passThrough5, void* passThrough6, void* passThrough7,
                                         char* errorText, uint32_t errorSize);
// 2
typedef void (*CPAPI_UninitializeLib_t)(void* window, int32_t passThrough1, void* passThrough2, void* passThrough3);
// 3: non-zero when the dialog was confirmed
typedef int32_t (*CPAPI_ConfigCryptoProvider_t)(void* parentWindow, const char* settingsFile, void* passThrough1,
                                                int32_t passThrough2, void* passThrough3, void* passThrough4,
                                                char* errorText, uint32_t errorSize);
// 4 to 7
typedef int32_t (*CPAPI_GetProviderId_t)(void* passThrough1, int32_t passThrough2, void* passThrough3,
                                         void* passThrough4, char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_GetProviderUsageMode_t)(void* passThrough1, int32_t passThrough2, void* passThrough3,
                                                void* passThrough4, char* errorText, uint32_t errorSize);
typedef const char* (*CPAPI_GetProviderName_t)(void* passThrough1, int32_t passThrough2, void* passThrough3,
                                               void* passThrough4, char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_GetProviderVersion_t)(void* passThrough1, int32_t passThrough2, void* passThrough3,
                                              void* passThrough4, char* errorText, uint32_t errorSize);
// 8, 9
typedef int32_t (*CPAPI_SetProviderParam_t)(int32_t id, void* value, void* passThrough1, void* passThrough2,
                                            char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_GetProviderParam_t)(int32_t id, void** value, uint32_t* size, char* errorText,
                                            uint32_t errorSize);
// 10, 11
typedef int32_t (*CPAPI_SetCertificateVerifyMode_t)(int32_t mode, char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_GetCertificateVerifyMode_t)(int32_t* mode, char* errorText, uint32_t errorSize);
// 12 to 14
typedef int32_t (*CPAPI_SignData_t)(CryptoContext context, const void* data, uint32_t length, void** result,
                                    uint32_t* resultLength, void* passThrough1, int32_t passThrough2,
                                    void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_IsDataSigned_t)(CryptoContext context, const void* data, uint32_t length,
                                        void* passThrough1, int32_t passThrough2, void* passThrough3,
                                        void* passThrough4, char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_CheckData_t)(CryptoContext context, const void* data, uint32_t length, void** result,
                                     uint32_t* resultLength, void* passThrough1, int32_t passThrough2,
                                     void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize);
// 15 to 17
typedef void* (*CPAPI_AllocMemory_t)(uint32_t size, void* passThrough1, int32_t passThrough2, void* passThrough3,
                                     void* passThrough4, char* errorText, uint32_t errorSize);
typedef void* (*CPAPI_ReallocMemory_t)(void* block, uint32_t size, void* passThrough1, int32_t passThrough2,
                                       void* passThrough3, void* passThrough4, char* errorText, uint32_t errorSize);
typedef void (*CPAPI_FreeMemory_t)(void* block, void* passThrough1, int32_t passThrough2, void* passThrough3,
                                   void* passThrough4, char* errorText, uint32_t errorSize);
// 18
typedef int32_t (*CPAPI_Random_t)(void* passThrough1, uint32_t passThrough2, void* passThrough3, void* passThrough4,
                                  void* passThrough5, uint32_t passThrough6, char* errorText, uint32_t errorSize);
// 19, 20: the output block and its length are in/out (capacity on entry, result length on return);
// 2 success, 1 error
typedef int32_t (*CPAPI_EnCryptData_t)(CryptoContext context, const void* input, uint32_t inputLength,
                                       void** output, uint32_t* outputLength, void* passThrough1,
                                       int32_t passThrough2, void* passThrough3, void* passThrough4,
                                       char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_DeCryptData_t)(CryptoContext context, const void* input, uint32_t inputLength,
                                       void** output, uint32_t* outputLength, void* passThrough1,
                                       int32_t passThrough2, void* passThrough3, void* passThrough4,
                                       char* errorText, uint32_t errorSize);
// 21, 22
typedef CryptoContext (*CPAPI_NewCryptoContext_t)(CryptoProviderHandle provider, int32_t usage,
                                                  uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                                  void* parentWindow, int32_t credentialSource,
                                                  CryptoCredentialsCallback callback, void* callbackUserData,
                                                  const char* settingsFile,
                                                  const struct CryptoCredentials* credentials,
                                                  int32_t passThrough1, void* passThrough2, void* passThrough3,
                                                  char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_FreeCryptoContext_t)(CryptoContext context, void* passThrough1, int32_t passThrough2,
                                             void* passThrough3, void* passThrough4, char* errorText,
                                             uint32_t errorSize);
// 23: handshake step flags
typedef int32_t (*CPAPI_HandShake_t)(CryptoProviderHandle provider, CryptoContext context, void* validatorValue,
                                     const void* peerBlock, uint32_t peerLength, void** output,
                                     uint32_t* outputLength, const void* userData, uint32_t userLength,
                                     void* validatorValue2, void* validatorValue3, char* errorText,
                                     uint32_t errorSize);
// 24
typedef int32_t (*CPAPI_SetKeyHandler_t)(int32_t type, CryptoKeyHandlerFunction handler, void* userData,
                                         void* passThrough1, int32_t passThrough2, void* passThrough3,
                                         char* errorText, uint32_t errorSize);
// 25, 26
typedef int32_t (*CPAPI_SetContextParam_t)(CryptoContext context, int32_t id, int32_t value, void* passThrough1,
                                           void* passThrough2, char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_GetContextParam_t)(CryptoContext context, int32_t id, void* passThrough1,
                                           void* passThrough2, char* errorText, uint32_t errorSize);
// 27
typedef int32_t (*CPAPI_GenerateNewKey_t)(CryptoProviderHandle provider, uint16_t languageId,
                                          uint16_t subLanguageId, uint16_t dialectId, void* parentWindow,
                                          int32_t zero1, int32_t zero2, void* null1, void* null2, void* null3,
                                          const char* settingsFile, void* null4, int32_t zero3, void* null5,
                                          void* null6, char* errorText, uint32_t errorSize);
// 28
typedef int32_t (*CPAPI_InstallCertificate_t)(CryptoProviderHandle provider, uint16_t languageId,
                                              uint16_t subLanguageId, uint16_t dialectId, void* parentWindow,
                                              void* null1, int32_t* storageKind, uint16_t one,
                                              char* certificateFile, uint32_t capacity, void* zero1,
                                              int32_t zero2, void* zero3, void* zero4, char* errorText,
                                              uint32_t errorSize);
// 29 to 33
typedef int32_t (*CPAPI_ReloadCertificates_t)(void* passThrough1, int32_t passThrough2, void* passThrough3,
                                              void* passThrough4, char* errorText, uint32_t errorSize);
typedef int32_t (*CPAPI_GetErrorCode_t)(void);
typedef void* (*CPAPI_GetErrorDescription_t)(void* passThrough1, void* passThrough2);
typedef void* (*CPAPI_GetErrorInfo_t)(void* passThrough1, void* passThrough2);
typedef void* (*CPAPI_GetErrorParam_t)(void* passThrough1, void* passThrough2, void* passThrough3);

} // extern "C"
