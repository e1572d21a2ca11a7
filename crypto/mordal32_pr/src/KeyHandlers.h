#pragma once
// The application's key handlers, key loaders and key validator, and the key-base callback through
// which the crypto library asks them for keys of the bases whose names end in ".jdq".
//
// A key handler (type 1) has the form of the library's key-base reader (vKeyReader): 0 found, 144 stop,
// any other answer asks the next handler.
// A key loader (type 3) delivers a key certificate block: it answers 0 with the block (allocated with
// CPAPI_AllocMemory; the provider frees it), its length, the key's time and whether it is secret; 144
// stops the search; any other answer asks the next loader.
// The key validator (type 2) decides whether the peer of a context of usage 3 is accepted: non-zero yes.

#include <cstdint>

#include "mordal32/Mordal32.h"
#include "tessan/CryptoProviderApi.h"

namespace mordal32_pr
{

using KeyHandler = vKeyReader;
typedef vResult (*KeyLoader)(const char* baseName, const char* const* words, int wordCount,
                             const unsigned char* keyId, long numericId, long* length, int64_t* time,
                             int32_t* secret, void** block, uint32_t* blockSize);
typedef int32_t (*KeyValidator)(CryptoProviderHandle provider, void* validatorValue, const int32_t* identity,
                                uint32_t identitySize, void* validatorValue2, void* validatorValue3,
                                char* errorText, uint32_t errorSize);

// Installs a handler of the type; 1 done, 0 with the text of the refusal.
int32_t SetKeyHandler(int32_t type, CryptoKeyHandlerFunction handler, char* errorText, uint32_t errorSize);

// Drops the key loaders; the handlers and the validator stay.
void DropKeyLoaders();
// Drops the handlers, the loaders and the validator: the provider as it was before any was installed.
void ForgetKeyHandlers();

// The validator in use, or null.
KeyValidator CurrentKeyValidator();

// The key-base callback the provider registers with the library.
vResult ServeKeyBase(vKeyBase* base, const char* baseName, const char* const* words, int wordCount,
                     const unsigned char* keyId, long numericId);

} // namespace mordal32_pr
