// The own keystream cipher: table A holds the digests D1 to D16 of the chain D1 = MD5(seed),
// D(k+1) = MD5(Dk); D17 is skipped; table B holds D18 to D33.

#include "Keystream.h"

#include "Internal.h"
#include "Md5.h"

#include <cstring>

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

void KeystreamCrypt(KeystreamContext& c, unsigned char* buffer, std::size_t n)
{
    int i = c.i;
    int j = c.j;
    for (std::size_t k = 0; k < n; ++k)
    {
        if (++c.steps > 256)
        {
            c.steps = 0;
            c.toggle ^= 1;
        }
        if (c.toggle)
        {
            i = (i + 1) & 0xFF;
            j = (j + c.a[i]) & 0xFF;
        }
        else
        {
            j = (j + 1) & 0xFF;
            i = (i + c.b[j]) & 0xFF;
        }
        const unsigned char t = c.a[i];
        c.a[i] = c.b[j];
        c.b[j] = t;
        buffer[k] ^= static_cast<unsigned char>(c.a[i] + c.b[j]);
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
