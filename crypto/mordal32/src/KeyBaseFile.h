#pragma once
// What the key base handlers share: telling their kind by the extension, loading a base (with the retry
// hook), writing it back atomically, matching a key to a search, the duplicate check the writers run, and
// handing a certificate to the key callback.

#include "mordal32/Mordal32.h"

#include "platform/SecretMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mordal
{
// A byte buffer for key bases (they may hold secret keys): kept out of core files and wiped whole when it
// goes or grows.
class SecretBytes
{
public:
    // Appends n bytes; std::bad_alloc when memory is short.
    void Append(const void* data, std::size_t n);
    void Append(const std::string& text) { Append(text.data(), text.size()); }
    const unsigned char* Data() const noexcept { return memory_.Data(); }
    std::size_t Size() const noexcept { return memory_.Size(); }
    Platform::SecretMemory& Memory() noexcept { return memory_; }

private:
    Platform::SecretMemory memory_;
};

// True when the name has at least 5 characters and ends in the extension (compared without case).
bool IsBaseOfKind(const char* name, const char* extension);
// The base's content; a base that cannot be read asks the key-read retry hook (flags | 9, from attempt
// 1) until it gives up with its result. A missing base gives 267 when missingIsEmpty is false, otherwise
// an empty content and 0.
vResult LoadBase(const char* name, int flags, bool missingIsEmpty, SecretBytes& content);
// Replaces the base by content at once (temporary file in the same folder, flushed, renamed over);
// owner-only rights when it holds secret keys, no write rights for others when it holds public ones.
// The old file is overwritten only when no other name leads to it.
vResult SaveBase(const char* name, const SecretBytes& content, bool secret);
// 264 when the base holds secret keys and others than its owner may read it, or others than the process's
// user may put another file in its place (its folder is open to them).
vResult CheckSecretBase(const char* name);
// 264 when the base holds public keys and others than its owner may change it, or others than the
// process's user may put another file in its place.
vResult CheckPublicBase(const char* name);

// One search's terms.
struct KeySearch
{
    const char* const* words;
    int wordCount;
    const unsigned char* keyId;
    long numericId;
};
// Every word occurs in the user id, the numeric ids agree (or one is 0 or below), the key ids agree
// (or none is asked).
bool KeyMatches(const KeySearch& search, const char* userId, const unsigned char* keyId, long numericId);

// The facts of one certificate packet the handlers pass on; false when it is not a valid certificate.
struct CertificateFacts
{
    int secret;
    int64_t time;
    int bits;
    unsigned char keyId[8];
};
bool CertificateFactsOf(const unsigned char* packet, std::size_t length, CertificateFacts& facts);

// Hands a certificate packet to the key callback in a scratch stream; the callback's result.
vResult OfferKey(vKeyBase* base, const char* userId, const CertificateFacts& facts, long numericId,
                 const unsigned char* packet, std::size_t length);

// The writers' duplicate check of a new certificate against an entry of the same user id and key id:
// 0 the same key (after the notice), 18 (or the message box's failure) another key, 266 of other kinds.
vResult CheckDuplicate(const char* userId, const unsigned char* oldPacket, std::size_t oldLength,
                       const unsigned char* newPacket, std::size_t newLength);

// The key callback the readers call (vVarKeyIs) and the handler tables.
vKeyIsFunction CurrentKeyCallback();
} // namespace mordal
