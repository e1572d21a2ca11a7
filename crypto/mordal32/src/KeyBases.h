#pragma once
// The key base handlers of the library's own two kinds, as the handler tables hold them.

#include "KeyBaseFile.h"
#include "mordal32/Mordal32.h"

namespace mordal
{
vResult RingReader(vKeyBase* base, const char* name, const char* const* words, int wordCount,
                   const unsigned char* keyId, long numericId);
vResult RingWriter(const char* name, const char* userId, const unsigned char* keyId, long numericId,
                   int64_t time, int secret, int bits, vStream* certificate, long length);
vResult TextReader(vKeyBase* base, const char* name, const char* const* words, int wordCount,
                   const unsigned char* keyId, long numericId);
vResult TextWriter(const char* name, const char* userId, const unsigned char* keyId, long numericId,
                   int64_t time, int secret, int bits, vStream* certificate, long length);
vResult TextDeleter(const char* name, const char* const* words, const unsigned char* keyId, long numericId,
                    int secret);
// The readers' work on a base's content already loaded: every matching key to the key callback.
vResult ReadRing(vKeyBase* base, const char* name, const SecretBytes& data, const KeySearch& search);
vResult ReadText(vKeyBase* base, const SecretBytes& data, const KeySearch& search);

// The handler tables as they stand, and the tables put back, for a caller that installs handlers for a
// while (vInstallKeyBase only adds).
struct KeyBaseTables
{
    vKeyReader readers[5];
    vKeyWriter writers[5];
    vKeyDeleter deleters[5];
};
KeyBaseTables SavedKeyBaseTables();
void RestoreKeyBaseTables(const KeyBaseTables& tables);
} // namespace mordal
