#pragma once
// IDEA in 64-bit cipher feedback mode, byte by byte, with the resynchronisation step of PGP 2.x. Only
// the encryption direction of the block function exists: cipher feedback needs no other.

#include <cstddef>
#include <cstdint>

// The cipher feedback context; zeroed as a whole (IdeaWipe) when no longer needed.
struct vIdeaCfb
{
    unsigned char previous[8]; // the register before the last block encryption
    unsigned char feedback[8]; // the register; its used bytes hold ciphertext
    uint16_t subkeys[52];
    int left; // unused keystream bytes of the register, 0 to 8
};

namespace mordal
{
// The symmetric ciphers by their identifiers.
inline constexpr uint32_t CIPHER_IDEA_CFB = 9022009;
inline constexpr uint32_t CIPHER_KEYSTREAM = 9022010;

// Expands the 16-byte key, sets the register to the IV (zero for null) and no unused bytes.
void IdeaInit(vIdeaCfb& context, const unsigned char key[16], const unsigned char* iv);
// Encrypts one 8-byte block with the subkeys (in and out may be the same).
void IdeaBlock(const uint16_t subkeys[52], const unsigned char in[8], unsigned char out[8]);
// Cipher feedback over n bytes; in and out may be the same buffer.
void IdeaEncrypt(vIdeaCfb& context, const unsigned char* in, unsigned char* out, std::size_t n);
void IdeaDecrypt(vIdeaCfb& context, const unsigned char* in, unsigned char* out, std::size_t n);
// Rebuilds the register from the last 8 ciphertext bytes when a block is partly used.
void IdeaResync(vIdeaCfb& context);
// Zeroes the whole context.
void IdeaWipe(vIdeaCfb& context);
} // namespace mordal
