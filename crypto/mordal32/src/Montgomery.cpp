// Modular exponentiation for odd moduli by Montgomery multiplication (operand scanning over 64-bit
// words) with a fixed
// 4-bit window: every window squares four times and multiplies by a table entry that is read by scanning
// the whole table, so the work does not follow the exponent's bits.

#include "Montgomery.h"

#include "Internal.h"

#include <cstring>

namespace mordal
{
namespace
{
// The arithmetic runs on 64-bit words (two limbs each) with 128-bit products.
__extension__ typedef unsigned __int128 Wide;
constexpr int WIDTH = MPI_MAX_LIMBS / 2 + 2;
constexpr int WINDOW = 4;
constexpr int TABLE = 1 << WINDOW;

struct Context
{
    uint64_t m[WIDTH];
    int n;
    uint64_t inverse; // -m^-1 mod 2^64
};

void ToWords(const Mpi& a, int n, uint64_t* out)
{
    for (int i = 0; i < n; ++i)
        out[i] = uint64_t{a.limb[2 * i]} | uint64_t{a.limb[2 * i + 1]} << 32;
}

// out = a * b / R mod m, all of n words below m; out may be a or b.
void MontMul(const Context& c, const uint64_t* a, const uint64_t* b, uint64_t* out)
{
    uint64_t t[WIDTH + 1] = {};
    const int n = c.n;
    for (int i = 0; i < n; ++i)
    {
        uint64_t carry = 0;
        const Wide bi = b[i];
        for (int j = 0; j < n; ++j)
        {
            const Wide s = Wide{t[j]} + a[j] * bi + carry;
            t[j] = static_cast<uint64_t>(s);
            carry = static_cast<uint64_t>(s >> 64);
        }
        Wide s = Wide{t[n]} + carry;
        t[n] = static_cast<uint64_t>(s);
        t[n + 1] = static_cast<uint64_t>(s >> 64);
        const Wide q = static_cast<uint64_t>(t[0] * c.inverse);
        carry = static_cast<uint64_t>((Wide{t[0]} + q * c.m[0]) >> 64);
        for (int j = 1; j < n; ++j)
        {
            s = Wide{t[j]} + q * c.m[j] + carry;
            t[j - 1] = static_cast<uint64_t>(s);
            carry = static_cast<uint64_t>(s >> 64);
        }
        s = Wide{t[n]} + carry;
        t[n - 1] = static_cast<uint64_t>(s);
        t[n] = t[n + 1] + static_cast<uint64_t>(s >> 64);
    }
    // Subtract m once when t >= m; both outcomes are computed and one is kept by a mask.
    uint64_t reduced[WIDTH];
    uint64_t borrow = 0;
    for (int j = 0; j < n; ++j)
    {
        const Wide d = Wide{t[j]} - c.m[j] - borrow;
        reduced[j] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1u;
    }
    const uint64_t keep = t[n] < borrow ? ~uint64_t{0} : 0; // t < m: keep t
    for (int j = 0; j < n; ++j)
        out[j] = (t[j] & keep) | (reduced[j] & ~keep);
    Wipe(t, sizeof t);
    Wipe(reduced, sizeof reduced);
}

// The table entry `index`, read by scanning every entry.
void Select(const uint64_t (*table)[WIDTH], uint32_t index, int n, uint64_t* out)
{
    std::memset(out, 0, WIDTH * sizeof(uint64_t));
    for (uint32_t k = 0; k < TABLE; ++k)
    {
        const uint64_t mask = 0u - static_cast<uint64_t>(k == index);
        for (int j = 0; j < n; ++j)
            out[j] |= table[k][j] & mask;
    }
}

uint32_t Window(const Mpi& exponent, int low)
{
    uint32_t bits = 0;
    for (int k = WINDOW - 1; k >= 0; --k)
    {
        const int bit = low + k;
        bits = (bits << 1) | ((exponent.limb[bit / 32] >> (bit % 32)) & 1u);
    }
    return bits;
}
} // namespace

bool MontgomeryModExp(Mpi& r, const Mpi& base, const Mpi& exponent, const Mpi& m) noexcept
{
    if (m.length == 0 || m.length > MPI_MAX_LIMBS || (m.limb[0] & 1u) == 0)
        return false;
    Context c{};
    c.n = (m.length + 1) / 2;
    ToWords(m, c.n, c.m);
    uint64_t x = 1; // Newton's iteration for m[0]^-1 mod 2^64
    for (int i = 0; i < 6; ++i)
        x *= 2 - c.m[0] * x;
    c.inverse = 0u - x;

    MpiScratch rr, reducedBase;
    rr.limb[4 * c.n] = 1;
    rr.length = 4 * c.n + 1;
    if (!MpiDivMod(nullptr, &rr, rr, m) || !MpiDivMod(nullptr, &reducedBase, base, m))
        return false;

    uint64_t table[TABLE][WIDTH] = {};
    uint64_t one[WIDTH] = {1};
    uint64_t acc[WIDTH] = {};
    uint64_t entry[WIDTH] = {};
    uint64_t words[WIDTH] = {};
    ToWords(rr, c.n, words);
    ToWords(reducedBase, c.n, entry);
    MontMul(c, one, words, table[0]);   // R mod m
    MontMul(c, entry, words, table[1]); // base * R mod m
    for (int k = 2; k < TABLE; ++k)
        MontMul(c, table[k - 1], table[1], table[k]);
    std::memcpy(acc, table[0], sizeof acc);
    const int windows = (MpiBits(exponent) + WINDOW - 1) / WINDOW;
    for (int w = windows - 1; w >= 0; --w)
    {
        for (int s = 0; s < WINDOW; ++s)
            MontMul(c, acc, acc, acc);
        Select(table, Window(exponent, w * WINDOW), c.n, entry);
        MontMul(c, acc, entry, acc);
    }
    MontMul(c, acc, one, acc);
    MpiWipe(r);
    for (int i = 0; i < c.n; ++i)
    {
        r.limb[2 * i] = static_cast<uint32_t>(acc[i]);
        r.limb[2 * i + 1] = static_cast<uint32_t>(acc[i] >> 32);
    }
    r.length = 2 * c.n;
    while (r.length > 0 && r.limb[r.length - 1] == 0)
        --r.length;
    Wipe(table, sizeof table);
    Wipe(acc, sizeof acc);
    Wipe(entry, sizeof entry);
    Wipe(words, sizeof words);
    return true;
}
} // namespace mordal
