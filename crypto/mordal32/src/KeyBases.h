#pragma once
// The key base handlers of the library's own two kinds, as the handler tables hold them.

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
} // namespace mordal
