// The own keystream cipher: table A holds the digests D1 to D16 of the chain D1 = MD5(seed),
// D(k+1) = MD5(Dk); D17 is skipped; table B holds D18 to D33.

#include "Keystream.h"

#include "Internal.h"
#include "Md5.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mordal
{
void KeystreamInit(KeystreamContext& c, const unsigned char* seed, std::size_t seedLength, int i0, int j0)
{
    unsigned char digest[16];
    Md5(seed, seedLength, digest);
    for (int k = 1; k <= 33; ++k)
    {
        if (k <= 16)
            std::memcpy(c.a + 16 * (k - 1), digest, 16);
        else if (k >= 18)
            std::memcpy(c.b + 16 * (k - 18), digest, 16);
        if (k < 33)
            Md5(digest, 16, digest);
    }
    Wipe(digest, sizeof digest);
    c.i = i0 & 0xFF;
    c.j = j0 & 0xFF;
    c.steps = 0;
    c.toggle = 0;
}

namespace
{
// n bytes of one stepping rule: with `iFirst` i steps by one and j by a[i], else j steps by one and i
// by b[j]; then a[i] and b[j] change places and the byte is XORed with their sum. The indices live in
// registers, and the sum is taken from the two values read (it does not change with the swap).
template <bool iFirst>
inline unsigned char Next(unsigned char* __restrict a, unsigned char* __restrict b, unsigned char& i,
                          unsigned char& j) noexcept
{
    unsigned char x;
    unsigned char y;
    if constexpr (iFirst)
    {
        ++i;
        x = a[i];
        j = static_cast<unsigned char>(j + x);
        y = b[j];
    }
    else
    {
        ++j;
        y = b[j];
        i = static_cast<unsigned char>(i + y);
        x = a[i];
    }
    a[i] = y;
    b[j] = x;
    return static_cast<unsigned char>(x + y);
}

template <bool iFirst>
void CryptRun(unsigned char* __restrict a, unsigned char* __restrict b, unsigned char& iAt,
              unsigned char& jAt, unsigned char* __restrict buffer, std::size_t n) noexcept
{
    unsigned char i = iAt;
    unsigned char j = jAt;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < n; ++k)
        buffer[k] ^= Next<iFirst>(a, b, i, j);
    iAt = i;
    jAt = j;
}
} // namespace

void KeystreamCrypt(KeystreamContext& c, unsigned char* buffer, std::size_t n)
{
    // The rule changes before the 257th byte of each run (the first run has 256): `steps` counts the
    // bytes of the current run, and a run is done in one piece up to the change.
    auto i = static_cast<unsigned char>(c.i);
    auto j = static_cast<unsigned char>(c.j);
    int steps = c.steps;
    int toggle = c.toggle;
    while (n > 0)
    {
        if (steps >= 256)
        {
            steps = -1;
            toggle ^= 1;
        }
        const std::size_t run = std::min(n, static_cast<std::size_t>(256 - steps));
        if (toggle)
            CryptRun<true>(c.a, c.b, i, j, buffer, run);
        else
            CryptRun<false>(c.a, c.b, i, j, buffer, run);
        steps += static_cast<int>(run);
        buffer += run;
        n -= run;
    }
    c.i = i;
    c.j = j;
    c.steps = steps;
    c.toggle = toggle;
}

void KeystreamRewind(KeystreamContext& c, std::size_t n)
{
    auto i = static_cast<unsigned char>(c.i);
    auto j = static_cast<unsigned char>(c.j);
    for (; n > 0; --n)
    {
        // The byte's swap undone gives the entry its index step added; then the run counter goes back,
        // across the change of rule when the byte was the first of its run.
        std::swap(c.a[i], c.b[j]);
        if (c.toggle)
        {
            j = static_cast<unsigned char>(j - c.a[i]);
            --i;
        }
        else
        {
            i = static_cast<unsigned char>(i - c.b[j]);
            --j;
        }
        if (c.steps == 0)
        {
            c.steps = 256;
            c.toggle ^= 1;
        }
        else
            --c.steps;
    }
    c.i = i;
    c.j = j;
}

void KeystreamFromMessageKey(KeystreamContext& c, const unsigned char key[16])
{
    KeystreamInit(c, key, 6, key[6], key[7]);
}

void KeystreamFromPasswordDigest(KeystreamContext& c, const unsigned char digest[16])
{
    KeystreamInit(c, digest + 4, 6, digest[1], digest[15]);
}

void KeystreamWipe(KeystreamContext& c)
{
    Wipe(&c, sizeof c);
}
} // namespace mordal
