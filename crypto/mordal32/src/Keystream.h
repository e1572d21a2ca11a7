#pragma once
// The library's own byte-oriented keystream cipher: two 256-byte tables from chained MD5 digests of a
// seed, two indices, and a toggle that changes the stepping rule every 257 bytes.

#include <cstddef>

namespace mordal
{
struct KeystreamContext
{
    unsigned char a[256];
    unsigned char b[256];
    int i;
    int j;
    int steps;
    int toggle;
};

// Fills the tables from the seed and sets the start indices.
void KeystreamInit(KeystreamContext& context, const unsigned char* seed, std::size_t seedLength, int i0,
                   int j0);
// XORs n bytes in place with the next n keystream bytes (the same call encrypts and decrypts).
void KeystreamCrypt(KeystreamContext& context, unsigned char* buffer, std::size_t n);
// Takes the context back over the last n bytes it crypted (n no more than it crypted since its set-up):
// the tables, indices, run counter and rule are then as they were before them.
void KeystreamRewind(KeystreamContext& context, std::size_t n);
// The set-up for a 16-byte message key: seed bytes 0 to 5, i0 byte 6, j0 byte 7.
void KeystreamFromMessageKey(KeystreamContext& context, const unsigned char key[16]);
// The set-up for a password digest: seed bytes 4 to 9, i0 byte 1, j0 byte 15.
void KeystreamFromPasswordDigest(KeystreamContext& context, const unsigned char digest[16]);
// Zeroes the context.
void KeystreamWipe(KeystreamContext& context);
} // namespace mordal
