#pragma once
// The provider's crypto context: a pair of crypto-library channels (the local user's and the peer's)
// with the protection flags of the data they carry, and the operations on it: creation with log-in,
// release, the handshake step, en- and decryption, and its parameters.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ChannelFunctions.h"
#include "Credentials.h"
#include "platform/WordLock.h"
#include "shlib/Language.h"
#include "tessan/CryptoProviderApi.h"

namespace mordal32_pr
{

inline constexpr int32_t CONTEXT_MARKER = 1;
inline constexpr int32_t PROVIDER_ID = 1;
inline constexpr const char* PROVIDER_NAME = "Mordal32";
// Digest, channel key and numbering, in packet form.
inline constexpr int32_t INITIAL_PROTECTION_FLAGS = 70;
// Log-in modes: 3 the peer is found from its first message and checked by the key validator; 4 the
// peer is the server named in the credentials.
inline constexpr int32_t USAGE_ANY_PEER = 3;
inline constexpr int32_t USAGE_NAMED_SERVER = 4;

struct MordalContext
{
    int32_t marker;
    int32_t usage;
    char settingsFile[512];
    int32_t providerId;
    char providerName[32];
    Channel* userChannel;
    Channel* peerChannel;
    // Written by the connecting thread and read by the receiving one.
    std::atomic<int32_t> protectionFlags;
    // The pair is used by a connection's sending and receiving threads; the library does not lock it.
    // Taken around every block, by one thread at a time as a rule: a word lock.
    Platform::WordLock channelLock;
    shlib::LanguageTriple language;
    void* parentWindow;
};

// What CPAPI_NewCryptoContext hands on.
struct ContextRequest
{
    CredentialRequest credentials;
    int32_t usage = 0;
    shlib::LanguageTriple language;
};

// A new context logged in with its credentials; null with the text of the failure.
MordalContext* NewContext(const ContextRequest& request, char* errorText, uint32_t errorSize);

// The live context behind the handle, or null.
MordalContext* LiveContext(CryptoContext context);

// Logs the channels out and frees the context: 1; 0 with a text for a handle that is no live context.
int32_t FreeContext(CryptoContext context, char* errorText, uint32_t errorSize);

// Context parameter 1: the protection flags.
int32_t SetContextParam(CryptoContext context, int32_t id, int32_t value, char* errorText,
                        uint32_t errorSize);

// One handshake step; CRYPTO_HANDSHAKE_ flags.
int32_t HandShake(CryptoProviderHandle provider, CryptoContext context, void* validatorValue,
                  const void* peerBlock, uint32_t peerLength, void** output, uint32_t* outputLength,
                  void* validatorValue2, void* validatorValue3, char* errorText, uint32_t errorSize);

// Protects (encrypt) or unprotects (decrypt) one block; CRYPTO_DATA_ results.
int32_t Encrypt(CryptoContext context, const void* input, uint32_t inputLength, void** output,
                uint32_t* outputLength, char* errorText, uint32_t errorSize);
int32_t Decrypt(CryptoContext context, const void* input, uint32_t inputLength, void** output,
                uint32_t* outputLength, char* errorText, uint32_t errorSize);

// Writes the text of a crypto-library failure; false for a success (below 16), which writes nothing.
bool ReportLibraryResult(vResult result, const shlib::LanguageTriple& language, char* errorText,
                         uint32_t errorSize);

} // namespace mordal32_pr
