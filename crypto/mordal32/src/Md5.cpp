// MD5 as RFC 1321 defines it: the context functions, the digest of a buffer and the compression step.

#include "Md5.h"

#include "Internal.h"

#include <cstring>

namespace
{
// Computes MD5 in layers: Step performs one operation, Md5Transform chains 64 of them over a
// 64-byte block, and the C functions cut a byte stream of arbitrary length into such blocks. The
// context carries the four state words, a 64-bit count of message bits and the unfinished block;
// the place of the next byte in that block is derived from the count. MD5Init has to come first,
// then MD5Update as often as needed, then MD5Final, which wipes the context. mordal::Md5 runs that
// sequence over one buffer.
constexpr uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// n has to lie between 1 and 31, since a shift by 32 is undefined; the steps pass 4 to 23.
inline uint32_t Rotl(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// The four round functions of RFC 1321 as each step adds them, so that the step's newest word (b) is as
// few operations from the rotation as it can be: what does not depend on b is added to a first (in G,
// c & ~d; (b & d) and (c & ~d) have no bit in common, so their sum is G), and H takes c ^ d first.
struct F
{
    static uint32_t Early(uint32_t, uint32_t, uint32_t) { return 0; }
    // Takes c's bit where b has a one and d's bit where it has a zero, without a NOT: b = 1100, c
    // = 1010, d = 0110 gives 0110 ^ (1100 & 1100) = 1010.
    static uint32_t Late(uint32_t b, uint32_t c, uint32_t d) { return d ^ (b & (c ^ d)); }
};
struct G
{
    static uint32_t Early(uint32_t, uint32_t c, uint32_t d) { return c & ~d; }
    static uint32_t Late(uint32_t b, uint32_t, uint32_t d) { return b & d; }
};
struct H
{
    static uint32_t Early(uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t Late(uint32_t b, uint32_t c, uint32_t d) { return b ^ (c ^ d); }
};
struct I
{
    static uint32_t Early(uint32_t, uint32_t, uint32_t) { return 0; }
    static uint32_t Late(uint32_t b, uint32_t c, uint32_t d) { return c ^ (b | ~d); }
};

// One step: a = b + ((a + f(b, c, d) + word + constant) <<< shift), the word, the constant and the part
// of f that does not wait for b added to a first.
template <class f>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t word, uint32_t constant, int shift)
{
    // The parts can be added in this order because unsigned sums wrap modulo 2^32, but b has to
    // stay outside the rotation.
    a = b + Rotl((a + (word + constant) + f::Early(b, c, d)) + f::Late(b, c, d), shift);
}

// Writes each word lowest byte first whatever the host's byte order: 0x67452301 becomes 01 23 45
// 67.
void Encode(unsigned char* out, const uint32_t* in, std::size_t words)
{
    for (std::size_t i = 0; i < words; ++i)
        for (int b = 0; b < 4; ++b)
            out[4 * i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(in[i] >> (8 * b));
}
} // namespace

namespace mordal
{
void Md5Transform(uint32_t state[4], const unsigned char block[64])
{
    uint32_t x[16];
    // Reading byte by byte lets the block start at an unaligned address, as MD5Update needs when
    // it passes the caller's input directly. Each byte is widened first so that the shift by 24
    // cannot run into the sign bit of an int.
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t{block[4 * i]} | uint32_t{block[4 * i + 1]} << 8 | uint32_t{block[4 * i + 2]} << 16 |
               uint32_t{block[4 * i + 3]} << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // The variables change roles instead of moving values: each step overwrites its first
    // argument, which the next step takes as b. The order of the lines therefore matters. This
    // round reads the words in order.
    Step<F>(a, b, c, d, x[0], K[0], 7);
    Step<F>(d, a, b, c, x[1], K[1], 12);
    Step<F>(c, d, a, b, x[2], K[2], 17);
    Step<F>(b, c, d, a, x[3], K[3], 22);
    Step<F>(a, b, c, d, x[4], K[4], 7);
    Step<F>(d, a, b, c, x[5], K[5], 12);
    Step<F>(c, d, a, b, x[6], K[6], 17);
    Step<F>(b, c, d, a, x[7], K[7], 22);
    Step<F>(a, b, c, d, x[8], K[8], 7);
    Step<F>(d, a, b, c, x[9], K[9], 12);
    Step<F>(c, d, a, b, x[10], K[10], 17);
    Step<F>(b, c, d, a, x[11], K[11], 22);
    Step<F>(a, b, c, d, x[12], K[12], 7);
    Step<F>(d, a, b, c, x[13], K[13], 12);
    Step<F>(c, d, a, b, x[14], K[14], 17);
    Step<F>(b, c, d, a, x[15], K[15], 22);
    // The second round starts at word 1 and goes on by 5 modulo 16: 1, 6, 11, 0 and so on.
    Step<G>(a, b, c, d, x[1], K[16], 5);
    Step<G>(d, a, b, c, x[6], K[17], 9);
    Step<G>(c, d, a, b, x[11], K[18], 14);
    Step<G>(b, c, d, a, x[0], K[19], 20);
    Step<G>(a, b, c, d, x[5], K[20], 5);
    Step<G>(d, a, b, c, x[10], K[21], 9);
    Step<G>(c, d, a, b, x[15], K[22], 14);
    Step<G>(b, c, d, a, x[4], K[23], 20);
    Step<G>(a, b, c, d, x[9], K[24], 5);
    Step<G>(d, a, b, c, x[14], K[25], 9);
    Step<G>(c, d, a, b, x[3], K[26], 14);
    Step<G>(b, c, d, a, x[8], K[27], 20);
    Step<G>(a, b, c, d, x[13], K[28], 5);
    Step<G>(d, a, b, c, x[2], K[29], 9);
    Step<G>(c, d, a, b, x[7], K[30], 14);
    Step<G>(b, c, d, a, x[12], K[31], 20);
    // The third round starts at word 5 and goes on by 3 modulo 16.
    Step<H>(a, b, c, d, x[5], K[32], 4);
    Step<H>(d, a, b, c, x[8], K[33], 11);
    Step<H>(c, d, a, b, x[11], K[34], 16);
    Step<H>(b, c, d, a, x[14], K[35], 23);
    Step<H>(a, b, c, d, x[1], K[36], 4);
    Step<H>(d, a, b, c, x[4], K[37], 11);
    Step<H>(c, d, a, b, x[7], K[38], 16);
    Step<H>(b, c, d, a, x[10], K[39], 23);
    Step<H>(a, b, c, d, x[13], K[40], 4);
    Step<H>(d, a, b, c, x[0], K[41], 11);
    Step<H>(c, d, a, b, x[3], K[42], 16);
    Step<H>(b, c, d, a, x[6], K[43], 23);
    Step<H>(a, b, c, d, x[9], K[44], 4);
    Step<H>(d, a, b, c, x[12], K[45], 11);
    Step<H>(c, d, a, b, x[15], K[46], 16);
    Step<H>(b, c, d, a, x[2], K[47], 23);
    // The fourth round starts at word 0 and goes on by 7 modulo 16.
    Step<I>(a, b, c, d, x[0], K[48], 6);
    Step<I>(d, a, b, c, x[7], K[49], 10);
    Step<I>(c, d, a, b, x[14], K[50], 15);
    Step<I>(b, c, d, a, x[5], K[51], 21);
    Step<I>(a, b, c, d, x[12], K[52], 6);
    Step<I>(d, a, b, c, x[3], K[53], 10);
    Step<I>(c, d, a, b, x[10], K[54], 15);
    Step<I>(b, c, d, a, x[1], K[55], 21);
    Step<I>(a, b, c, d, x[8], K[56], 6);
    Step<I>(d, a, b, c, x[15], K[57], 10);
    Step<I>(c, d, a, b, x[6], K[58], 15);
    Step<I>(b, c, d, a, x[13], K[59], 21);
    Step<I>(a, b, c, d, x[4], K[60], 6);
    Step<I>(d, a, b, c, x[11], K[61], 10);
    Step<I>(c, d, a, b, x[2], K[62], 15);
    Step<I>(b, c, d, a, x[9], K[63], 21);
    // Adding to the old state, untouched until here, keeps the transform from being undone by
    // running the steps backwards.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    Wipe(x, sizeof x);
}

// The digest may overlap the data, as in KeystreamInit's chain, because it is written after the
// last input byte has been read.
void Md5(const void* data, std::size_t length, unsigned char digest[16])
{
    MD5_CTX context;
    MD5Init(&context);
    const auto* p = static_cast<const unsigned char*>(data);
    while (length > 0)
    {
        // MD5Update counts in unsigned int, so a longer buffer goes in pieces of 1 GiB. That is a
        // multiple of 64, so each piece starts on a block boundary.
        const unsigned int n = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
        MD5Update(&context, p, n);
        p += n;
        length -= n;
    }
    MD5Final(digest, &context);
}
} // namespace mordal

extern "C"
{

    void MD5Init(MD5_CTX* context)
    {
        context->count[0] = context->count[1] = 0;
        context->state[0] = 0x67452301;
        context->state[1] = 0xefcdab89;
        context->state[2] = 0x98badcfe;
        context->state[3] = 0x10325476;
    }

    void MD5Update(MD5_CTX* context, const void* data, unsigned int length)
    {
        const auto* input = static_cast<const unsigned char*>(data);
        // The bit count gives the fill of the buffer: after 70 bytes it is 560, and 560 >> 3 = 70
        // leaves 6 modulo 64.
        unsigned int index = (context->count[0] >> 3) & 0x3F;
        const uint32_t bits = static_cast<uint32_t>(length) << 3;
        // A sum smaller than what was added has wrapped, which is the carry into the high word.
        if ((context->count[0] += bits) < bits)
            ++context->count[1];
        // These are the three bits that the shift by 3 pushed out: a length of 0x20000000 adds 0
        // to the low word and 1 here.
        context->count[1] += static_cast<uint32_t>(length) >> 29;
        const unsigned int partLength = 64 - index;
        unsigned int i = 0;
        if (length >= partLength)
        {
            std::memcpy(&context->buffer[index], input, partLength);
            mordal::Md5Transform(context->state, context->buffer);
            // Whole blocks are hashed from the input without a copy. With 6 bytes waiting and 200
            // arriving, 58 complete the buffer, blocks follow at 58 and 122, and the last 14 are
            // kept.
            for (i = partLength; i + 63 < length; i += 64)
                mordal::Md5Transform(context->state, &input[i]);
            index = 0;
        }
        if (length > i)
            std::memcpy(&context->buffer[index], &input[i], length - i);
    }

    void MD5Final(unsigned char digest[16], MD5_CTX* context)
    {
        static const unsigned char padding[64] = {0x80};
        unsigned char bits[8];
        // The length is saved before padding, because MD5Update counts the padding too.
        Encode(bits, context->count, 2);
        const unsigned int index = (context->count[0] >> 3) & 0x3F;
        // Pads to 56 modulo 64, leaving 8 bytes for the length: 3 waiting bytes take 53, 60 take
        // 60 and run into another block. The result is 1 to 64, so the marker byte always goes in
        // and the table suffices.
        const unsigned int padLength = index < 56 ? 56 - index : 120 - index;
        MD5Update(context, padding, padLength);
        // These 8 bytes complete the last block, so the state is final only after this call.
        MD5Update(context, bits, 8);
        Encode(digest, context->state, 4);
        mordal::Wipe(context, sizeof *context);
    }

} // extern "C"
