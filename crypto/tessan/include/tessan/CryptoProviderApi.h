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
// The functions themselves, their arguments and results are listed in ProviderFunctions.def.

#include <stdint.h>

#include "shlib/Language.h" // CryptoProviderLocale
#include "tessan/ParameterLists.h"

extern "C"
{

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
        CRYPTO_PROVIDER_PARAM_PARENT_WINDOW = 1,  // a pointer; reads back with size 8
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
        CRYPTO_HANDSHAKE_ERROR = 1, // the text is in the error buffer
        CRYPTO_HANDSHAKE_COMPLETE = 2,
        CRYPTO_HANDSHAKE_NEED_INPUT = 4,  // the provider needs the peer's next block
        CRYPTO_HANDSHAKE_SEND_OUTPUT = 8, // the output block is to be sent to the peer
        CRYPTO_HANDSHAKE_USER_TEXT = 16,  // the error buffer holds a text for the user
        CRYPTO_HANDSHAKE_WAIT = 32,       // wait before the next step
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
    typedef int32_t (*CryptoCredentialsCallback)(CryptoProviderHandle provider, void* userData,
                                                 void* reserved, int32_t reservedValue,
                                                 struct CryptoCredentials** credentials, int32_t* value,
                                                 char* errorText, uint32_t errorSize);

    // A key handler, validator or loader; its real signature belongs to the provider that takes it.
    typedef void (*CryptoKeyHandlerFunction)(void);

    // --- function types: CPAPI_<Name>_t for every function of the table, in the order of the dispatcher's
    // provider record ---

#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, Export, Lookup, Clear, Failure, Unknown, Missing, ...) \
    typedef Result (*CPAPI_##Name##_t)(TESSAN_PARAMETERS(__VA_ARGS__));
#include "tessan/ProviderFunctions.def"

} // extern "C"
