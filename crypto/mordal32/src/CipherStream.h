#pragma once
// The cipher stream context of protected messages: the cipher (IDEA cipher feedback or the own
// keystream), the digest of the stream's plain data, the IDEA prefix flag, the byte count and the
// holdover of an inline packet cut off at the end of a piece. A channel owns one for its stream-mode
// messages; every message also works on one of its own.

#include "Idea.h"
#include "Keystream.h"
#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>

struct vCipherStream
{
    uint32_t cipher;
    MD5_CTX digest;
    vIdeaCfb idea;
    mordal::KeystreamContext keystream;
    int prefix;
    uint32_t count;
    unsigned char holdover[256];
    uint32_t holdoverLength;
};

namespace mordal
{
inline constexpr int IDEA_PREFIX = 10;

// Sets the context up for the cipher keyed with the 16-byte key: zero IDEA vector, no prefix yet, byte
// count and holdover cleared, digest restarted.
void CipherStreamInit(vCipherStream& stream, uint32_t cipher, const unsigned char key[16]);
// A counted, zeroed context, or null when memory is short; freed (after wiping) by CipherStreamFree.
vCipherStream* CipherStreamNew();
void CipherStreamFree(vCipherStream*& stream) noexcept;
// Zeroes the whole context.
void CipherStreamWipe(vCipherStream& stream) noexcept;
// Encrypts or decrypts n bytes in place with the context's cipher.
void CipherStreamEncrypt(vCipherStream& stream, unsigned char* data, std::size_t n);
void CipherStreamDecrypt(vCipherStream& stream, unsigned char* data, std::size_t n);
// Writes the 10-byte IDEA prefix (8 random bytes, then their bytes 7 and 8 again) encrypted into out,
// resynchronises and sets the prefix flag; the random pool is then encrypted with the IDEA context.
vResult CipherStreamWritePrefix(vCipherStream& stream, unsigned char out[IDEA_PREFIX]);
// Decrypts and checks a received prefix (17 when its bytes 9 and 10 differ from 7 and 8), resynchronises
// and sets the prefix flag.
vResult CipherStreamReadPrefix(vCipherStream& stream, const unsigned char in[IDEA_PREFIX]);
} // namespace mordal
