// IDEA: the key schedule, the block function (8 rounds and the output transform, multiplication modulo
// 65537 with 0 standing for 65536) and PGP 2.x's byte-granular 64-bit cipher feedback.

#include "Idea.h"

#include "Internal.h"

#include <cstring>

namespace
{
inline uint16_t Mul(uint16_t a, uint16_t b)
{
    if (a == 0)
        return static_cast<uint16_t>(1 - b);
    if (b == 0)
        return static_cast<uint16_t>(1 - a);
    const uint32_t p = uint32_t{a} * b;
    const uint16_t low = static_cast<uint16_t>(p);
    const uint16_t high = static_cast<uint16_t>(p >> 16);
    return static_cast<uint16_t>(low - high + (low < high ? 1 : 0));
}

// Takes one keystream byte per input byte from the register; `ciphertext` picks which side feeds back.
template <bool Decrypting> void Cfb(vIdeaCfb& c, const unsigned char* in, unsigned char* out, std::size_t n)
{
    while (n > 0)
    {
        if (c.left == 0)
        {
            std::memcpy(c.previous, c.feedback, 8);
            mordal::IdeaBlock(c.subkeys, c.feedback, c.feedback);
            c.left = 8;
        }
        const std::size_t at = static_cast<std::size_t>(8 - c.left);
        std::size_t take = static_cast<std::size_t>(c.left) < n ? static_cast<std::size_t>(c.left) : n;
        for (std::size_t i = 0; i < take; ++i)
        {
            const unsigned char input = in[i];
            const unsigned char result = static_cast<unsigned char>(input ^ c.feedback[at + i]);
            out[i] = result;
            c.feedback[at + i] = Decrypting ? input : result;
        }
        c.left -= static_cast<int>(take);
        in += take;
        out += take;
        n -= take;
    }
}
} // namespace

namespace mordal
{
void IdeaInit(vIdeaCfb& c, const unsigned char key[16], const unsigned char* iv)
{
    std::memset(&c, 0, sizeof c);
    uint64_t high = 0;
    uint64_t low = 0;
    for (int i = 0; i < 8; ++i)
    {
        high = high << 8 | key[i];
        low = low << 8 | key[8 + i];
    }
    for (int k = 0; k < 52; ++k)
    {
        const int word = k % 8;
        c.subkeys[k] =
            static_cast<uint16_t>(word < 4 ? high >> (48 - 16 * word) : low >> (48 - 16 * (word - 4)));
        if (word == 7)
        {
            // The 128-bit key rotated left by 25 bits for the next group of eight.
            const uint64_t h = high << 25 | low >> 39;
            const uint64_t l = low << 25 | high >> 39;
            high = h;
            low = l;
        }
    }
    Wipe(&high, sizeof high);
    Wipe(&low, sizeof low);
    if (iv != nullptr)
        std::memcpy(c.feedback, iv, 8);
    c.left = 0;
}

void IdeaBlock(const uint16_t k[52], const unsigned char in[8], unsigned char out[8])
{
    uint16_t x1 = static_cast<uint16_t>(in[0] << 8 | in[1]);
    uint16_t x2 = static_cast<uint16_t>(in[2] << 8 | in[3]);
    uint16_t x3 = static_cast<uint16_t>(in[4] << 8 | in[5]);
    uint16_t x4 = static_cast<uint16_t>(in[6] << 8 | in[7]);
    for (int r = 0; r < 8; ++r, k += 6)
    {
        x1 = Mul(x1, k[0]);
        x2 = static_cast<uint16_t>(x2 + k[1]);
        x3 = static_cast<uint16_t>(x3 + k[2]);
        x4 = Mul(x4, k[3]);
        const uint16_t s3 = x3;
        x3 = Mul(static_cast<uint16_t>(x3 ^ x1), k[4]);
        const uint16_t s2 = x2;
        x2 = Mul(static_cast<uint16_t>((x2 ^ x4) + x3), k[5]);
        x3 = static_cast<uint16_t>(x3 + x2);
        x1 ^= x2;
        x4 ^= x3;
        x2 ^= s3;
        x3 ^= s2;
    }
    const uint16_t y1 = Mul(x1, k[0]);
    const uint16_t y2 = static_cast<uint16_t>(x3 + k[1]);
    const uint16_t y3 = static_cast<uint16_t>(x2 + k[2]);
    const uint16_t y4 = Mul(x4, k[3]);
    const uint16_t y[4] = {y1, y2, y3, y4};
    for (int i = 0; i < 4; ++i)
    {
        out[2 * i] = static_cast<unsigned char>(y[i] >> 8);
        out[2 * i + 1] = static_cast<unsigned char>(y[i]);
    }
}

void IdeaEncrypt(vIdeaCfb& c, const unsigned char* in, unsigned char* out, std::size_t n)
{
    Cfb<false>(c, in, out, n);
}

void IdeaDecrypt(vIdeaCfb& c, const unsigned char* in, unsigned char* out, std::size_t n)
{
    Cfb<true>(c, in, out, n);
}

void IdeaResync(vIdeaCfb& c)
{
    const int b = c.left;
    if (b <= 0 || b >= 8)
        return;
    // The register's used 8 - b bytes are the newest ciphertext; the b before them are the last b
    // bytes of the previous register, which held ciphertext once that block was used up.
    std::memmove(c.feedback + b, c.feedback, static_cast<std::size_t>(8 - b));
    std::memcpy(c.feedback, c.previous + 8 - b, static_cast<std::size_t>(b));
    c.left = 0;
}

void IdeaWipe(vIdeaCfb& c)
{
    Wipe(&c, sizeof c);
}
} // namespace mordal
