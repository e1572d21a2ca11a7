// Modular exponentiation for odd moduli by Montgomery multiplication (operand scanning) with a fixed
// 4-bit window: every window squares four times and multiplies by a table entry that is read by scanning
// the whole table, so the work does not follow the exponent's bits.

#include "Montgomery.h"

#include "Internal.h"

#include <cstring>

namespace mordal
{
namespace
{
constexpr int WIDTH = MPI_MAX_LIMBS + 2;
constexpr int WINDOW = 4;
constexpr int TABLE = 1 << WINDOW;

struct Context
{
    uint32_t m[WIDTH];
    int n;
    uint32_t inverse; // -m^-1 mod 2^32
};

// out = a * b / R mod m, all of n limbs below m; out may be a or b.
void MontMul(const Context& c, const uint32_t* a, const uint32_t* b, uint32_t* out)
{
    uint32_t t[WIDTH + 1] = {};
    const int n = c.n;
    for (int i = 0; i < n; ++i)
    {
        uint64_t carry = 0;
        const uint64_t bi = b[i];
        for (int j = 0; j < n; ++j)
        {
            const uint64_t s = uint64_t{t[j]} + a[j] * bi + carry;
            t[j] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
        uint64_t s = uint64_t{t[n]} + carry;
        t[n] = static_cast<uint32_t>(s);
        t[n + 1] = static_cast<uint32_t>(s >> 32);
        const uint64_t q = static_cast<uint32_t>(t[0] * c.inverse);
        carry = (uint64_t{t[0]} + q * c.m[0]) >> 32;
        for (int j = 1; j < n; ++j)
        {
            s = uint64_t{t[j]} + q * c.m[j] + carry;
            t[j - 1] = static_cast<uint32_t>(s);
            carry = s >> 32;
        }
        s = uint64_t{t[n]} + carry;
        t[n - 1] = static_cast<uint32_t>(s);
        t[n] = t[n + 1] + static_cast<uint32_t>(s >> 32);
    }
    // Subtract m once when t >= m; both outcomes are computed and one is kept by a mask.
    uint32_t reduced[WIDTH];
    int64_t borrow = 0;
    for (int j = 0; j < n; ++j)
    {
        const int64_t d = static_cast<int64_t>(t[j]) - c.m[j] - borrow;
        reduced[j] = static_cast<uint32_t>(d);
        borrow = d < 0 ? 1 : 0;
    }
    const int64_t top = static_cast<int64_t>(t[n]) - borrow;
    const uint32_t keep = top < 0 ? 0xFFFFFFFFu : 0u; // t < m: keep t
    for (int j = 0; j < n; ++j)
        out[j] = (t[j] & keep) | (reduced[j] & ~keep);
    Wipe(t, sizeof t);
    Wipe(reduced, sizeof reduced);
}

// The table entry `index`, read by scanning every entry.
void Select(const uint32_t (*table)[WIDTH], uint32_t index, int n, uint32_t* out)
{
    std::memset(out, 0, WIDTH * sizeof(uint32_t));
    for (uint32_t k = 0; k < TABLE; ++k)
    {
        const uint32_t mask = 0u - static_cast<uint32_t>(k == index);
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
    c.n = m.length;
    std::memcpy(c.m, m.limb, static_cast<std::size_t>(c.n) * 4);
    uint32_t x = 1; // Newton's iteration for m[0]^-1 mod 2^32
    for (int i = 0; i < 5; ++i)
        x *= 2 - m.limb[0] * x;
    c.inverse = 0u - x;

    MpiScratch rr, reducedBase;
    MpiWipe(rr);
    rr.limb[2 * c.n] = 1;
    rr.length = 2 * c.n + 1;
    if (!MpiDivMod(nullptr, &rr, rr, m) || !MpiDivMod(nullptr, &reducedBase, base, m))
        return false;

    static_assert(sizeof(uint32_t[TABLE][WIDTH]) < 4096, "the window table stays small");
    uint32_t table[TABLE][WIDTH] = {};
    uint32_t one[WIDTH] = {1};
    uint32_t acc[WIDTH] = {};
    uint32_t entry[WIDTH] = {};
    MontMul(c, one, rr.limb, table[0]);              // R mod m
    MontMul(c, reducedBase.limb, rr.limb, table[1]); // base * R mod m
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
    MpiFromLimbs(r, acc, c.n);
    Wipe(table, sizeof table);
    Wipe(acc, sizeof acc);
    Wipe(entry, sizeof entry);
    return true;
}
} // namespace mordal
