// Multiprecision arithmetic over 32-bit limbs: schoolbook multiplication, Knuth's division, modular
// exponentiation, Euclid's greatest common divisor and the modular inverse.

#include "Mpi.h"

#include "Internal.h"
#include "Montgomery.h"

#include <bit>
#include <cstring>

namespace mordal
{
namespace
{
// Unsigned big-number arithmetic on fixed arrays of 32-bit limbs. Each number keeps its length
// free of leading zero limbs and the limbs above it at zero; comparison, bit counting and division
// rely on that, so results pass through Normalize before they are used. Multiplication and
// division build their results in scratch numbers and copy them out last, which lets an output be
// one of the inputs. Modular exponentiation, the greatest common divisor and the inverse are loops
// over multiply and divide, and a false result from a step ends them early.
void Normalize(Mpi& a) noexcept
{
    while (a.length > 0 && a.limb[a.length - 1] == 0)
        --a.length;
}

// r = a mod m, false for m = 0.
bool Mod(Mpi& r, const Mpi& a, const Mpi& m) noexcept
{
    return MpiDivMod(nullptr, &r, a, m);
}

// r = a * b mod m.
bool MulMod(Mpi& r, const Mpi& a, const Mpi& b, const Mpi& m) noexcept
{
    MpiScratch product;
    return MpiMul(product, a, b) && Mod(r, product, m);
}

// Knuth's algorithm D for a divisor of at least two limbs, with the remainder shifted back.
void DivideLong(Mpi* quotient, Mpi* remainder, const Mpi& a, const Mpi& m) noexcept
{
    const int n = m.length;
    // The shift sets the top bit of the divisor's highest limb, for example 15 places for
    // 0x00010000. Without it the quotient digits estimated below could be too large by far more
    // than the corrections can mend.
    const int shift = std::countl_zero(m.limb[n - 1]);
    // One limb more than the widest number, for the bits that the shift pushes out of the top limb
    // of a.
    uint32_t un[MPI_WORK_LIMBS + 1] = {};
    uint32_t vn[MPI_WORK_LIMBS] = {};
    for (int i = n - 1; i > 0; --i)
        vn[i] = (m.limb[i] << shift) |
                (shift ? static_cast<uint32_t>(uint64_t{m.limb[i - 1]} >> (32 - shift)) : 0);
    vn[0] = m.limb[0] << shift;
    un[a.length] = shift ? static_cast<uint32_t>(uint64_t{a.limb[a.length - 1]} >> (32 - shift)) : 0;
    for (int i = a.length - 1; i > 0; --i)
        un[i] = (a.limb[i] << shift) |
                (shift ? static_cast<uint32_t>(uint64_t{a.limb[i - 1]} >> (32 - shift)) : 0);
    un[0] = a.limb[0] << shift;

    MpiScratch q;
    constexpr uint64_t base = uint64_t{1} << 32;
    // The caller has checked a >= m, so a.length >= n and at least one digit is made. Five limbs
    // divided by two run j from 3 to 0 and give four digits.
    for (int j = a.length - n; j >= 0; --j)
    {
        // The digit is estimated from the top two limbs of the running remainder and the divisor's
        // top limb alone. The loop below tests it against the next limb and leaves it at most one
        // too large.
        const uint64_t top = (uint64_t{un[j + n]} << 32) | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2]))
        {
            --qhat;
            rhat += vn[n - 1];
            // From here on the test could not succeed any more, and rhat << 32 would lose its top
            // bits.
            if (rhat >= base)
                break;
        }
        // Subtracts qhat times the divisor from the running remainder in place; borrow carries
        // both the high half of each product and the borrow of the subtraction.
        int64_t borrow = 0;
        for (int i = 0; i < n; ++i)
        {
            const uint64_t p = qhat * vn[i];
            const int64_t t =
                static_cast<int64_t>(un[i + j]) - borrow - static_cast<int64_t>(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<uint32_t>(t);
            borrow = static_cast<int64_t>(p >> 32) - (t >> 32);
        }
        const int64_t t = static_cast<int64_t>(un[j + n]) - borrow;
        un[j + n] = static_cast<uint32_t>(t);
        // A negative top means qhat was still one too large. The divisor is added back once, and
        // the final carry cancels the borrow left in the top limb.
        if (t < 0)
        {
            --qhat;
            uint64_t carry = 0;
            for (int i = 0; i < n; ++i)
            {
                const uint64_t sum = uint64_t{un[i + j]} + vn[i] + carry;
                un[i + j] = static_cast<uint32_t>(sum);
                carry = sum >> 32;
            }
            un[j + n] += static_cast<uint32_t>(carry);
        }
        q.limb[j] = static_cast<uint32_t>(qhat);
    }
    q.length = a.length - n + 1;
    Normalize(q);
    if (quotient)
        *quotient = q;
    if (remainder)
    {
        // All reading of a and m is over by now, so the remainder may be written over either of
        // them. The working copy still carries the shift, which is undone here.
        Mpi& r = *remainder;
        MpiWipe(r);
        for (int i = 0; i < n; ++i)
            r.limb[i] =
                (un[i] >> shift) | (shift ? static_cast<uint32_t>(uint64_t{un[i + 1]} << (32 - shift)) : 0);
        r.length = n;
        Normalize(r);
    }
    Wipe(un, sizeof un);
    Wipe(vn, sizeof vn);
}
} // namespace

void MpiWipe(Mpi& a) noexcept
{
    Wipe(&a, sizeof a);
}

void MpiSetWord(Mpi& a, uint32_t value) noexcept
{
    MpiWipe(a);
    a.limb[0] = value;
    a.length = value != 0 ? 1 : 0;
}

bool MpiFromBytes(Mpi& a, const unsigned char* bytes, std::size_t n, int maxLimbs) noexcept
{
    // Leading zeros go before the size check, so a padded number is judged by its significant
    // bytes only.
    while (n > 0 && *bytes == 0)
        ++bytes, --n;
    if (maxLimbs > MPI_WORK_LIMBS || n > static_cast<std::size_t>(maxLimbs) * 4)
        return false;
    MpiWipe(a);
    // Bytes are taken from the end, the least significant first. The five bytes 01 02 03 04 05
    // give limb 0 = 0x02030405 and limb 1 = 1, and the length rounds up to 2.
    for (std::size_t i = 0; i < n; ++i)
        a.limb[i / 4] |= uint32_t{bytes[n - 1 - i]} << (8 * (i % 4));
    a.length = static_cast<int>((n + 3) / 4);
    Normalize(a);
    return true;
}

bool MpiToBytes(const Mpi& a, unsigned char* out, std::size_t capacity, std::size_t& length) noexcept
{
    const std::size_t n = MpiByteLength(a);
    if (n > capacity)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        out[n - 1 - i] = static_cast<unsigned char>(a.limb[i / 4] >> (8 * (i % 4)));
    length = n;
    return true;
}

bool MpiFromLimbs(Mpi& a, const uint32_t* limbs, int count) noexcept
{
    if (count < 0 || count > MPI_WORK_LIMBS)
        return false;
    MpiWipe(a);
    if (count > 0)
        std::memcpy(a.limb, limbs, static_cast<std::size_t>(count) * 4);
    a.length = count;
    Normalize(a);
    return true;
}

bool MpiToLimbs(const Mpi& a, uint32_t* limbs, int count) noexcept
{
    if (a.length > count)
        return false;
    for (int i = 0; i < count; ++i)
        limbs[i] = i < a.length ? a.limb[i] : 0;
    return true;
}

int MpiCompare(const Mpi& a, const Mpi& b) noexcept
{
    if (a.length != b.length)
        return a.length < b.length ? -1 : 1;
    for (int i = a.length - 1; i >= 0; --i)
        if (a.limb[i] != b.limb[i])
            return a.limb[i] < b.limb[i] ? -1 : 1;
    return 0;
}

int MpiBits(const Mpi& a) noexcept
{
    if (a.length == 0)
        return 0;
    // Two limbs with a top limb of 1 give 64 - 31 = 33 bits.
    return 32 * a.length - std::countl_zero(a.limb[a.length - 1]);
}

int MpiTrailingZeros(const Mpi& a) noexcept
{
    for (int i = 0; i < a.length; ++i)
        if (a.limb[i] != 0)
            return 32 * i + std::countr_zero(a.limb[i]);
    return 0;
}

bool MpiAdd(Mpi& r, const Mpi& a, const Mpi& b) noexcept
{
    const int n = a.length > b.length ? a.length : b.length;
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t sum =
            uint64_t{i < a.length ? a.limb[i] : 0u} + (i < b.length ? b.limb[i] : 0u) + carry;
        r.limb[i] = static_cast<uint32_t>(sum);
        carry = sum >> 32;
    }
    // A carry out of the last working limb has no place to go; the limbs of r are already
    // overwritten at this point.
    if (carry != 0 && n == MPI_WORK_LIMBS)
        return false;
    for (int i = n; i < MPI_WORK_LIMBS; ++i)
        r.limb[i] = 0;
    // With all working limbs in use the carry is 0 here, so the index 0 only keeps the access
    // inside the array and changes nothing.
    r.limb[n < MPI_WORK_LIMBS ? n : 0] |= carry != 0 ? 1u : 0u;
    r.length = n + (carry != 0 ? 1 : 0);
    Normalize(r);
    return true;
}

bool MpiSub(Mpi& r, const Mpi& a, const Mpi& b) noexcept
{
    // Checking the order first guarantees that no borrow is left over after the top limb.
    if (MpiCompare(a, b) < 0)
        return false;
    const int n = a.length;
    int64_t borrow = 0;
    for (int i = 0; i < n; ++i)
    {
        const int64_t t = static_cast<int64_t>(a.limb[i]) - (i < b.length ? b.limb[i] : 0u) - borrow;
        r.limb[i] = static_cast<uint32_t>(t);
        borrow = t < 0 ? 1 : 0;
    }
    for (int i = n; i < MPI_WORK_LIMBS; ++i)
        r.limb[i] = 0;
    r.length = n;
    Normalize(r);
    return true;
}

bool MpiMul(Mpi& r, const Mpi& a, const Mpi& b) noexcept
{
    if (a.length + b.length > MPI_WORK_LIMBS)
        return false;
    MpiScratch product;
    for (int i = 0; i < a.length; ++i)
    {
        uint64_t carry = 0;
        const uint64_t ai = a.limb[i];
        for (int j = 0; j < b.length; ++j)
        {
            // The largest case, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 - 1, so the sum
            // cannot overflow.
            const uint64_t t = ai * b.limb[j] + product.limb[i + j] + carry;
            product.limb[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        // No earlier row has reached this limb, so the carry is stored and not added.
        product.limb[i + b.length] = static_cast<uint32_t>(carry);
    }
    product.length = a.length + b.length;
    Normalize(product);
    r = product;
    return true;
}

uint32_t MpiModWord(const Mpi& a, uint32_t w) noexcept
{
    uint64_t rest = 0;
    for (int i = a.length - 1; i >= 0; --i)
        rest = ((rest << 32) | a.limb[i]) % w;
    return static_cast<uint32_t>(rest);
}

bool MpiDivMod(Mpi* quotient, Mpi* remainder, const Mpi& a, const Mpi& m) noexcept
{
    if (m.length == 0)
        return false;
    if (MpiCompare(a, m) < 0)
    {
        // The remainder is copied before the quotient is cleared, because the quotient may be a
        // itself.
        if (remainder)
            *remainder = a;
        if (quotient)
            MpiSetWord(*quotient, 0);
        return true;
    }
    if (m.length >= 2)
    {
        DivideLong(quotient, remainder, a, m);
        return true;
    }
    // The long division looks at the divisor's two top limbs, so a one-limb divisor is handled
    // here. The rest stays below the divisor, so each quotient digit fits one limb.
    MpiScratch q;
    uint64_t rest = 0;
    for (int i = a.length - 1; i >= 0; --i)
    {
        const uint64_t top = (rest << 32) | a.limb[i];
        q.limb[i] = static_cast<uint32_t>(top / m.limb[0]);
        rest = top % m.limb[0];
    }
    q.length = a.length;
    Normalize(q);
    if (quotient)
        *quotient = q;
    if (remainder)
        MpiSetWord(*remainder, static_cast<uint32_t>(rest));
    return true;
}

void MpiShiftRight(Mpi& a, int bits) noexcept
{
    const int words = bits / 32;
    const int shift = bits % 32;
    if (words >= a.length)
    {
        MpiWipe(a);
        return;
    }
    const int n = a.length - words;
    // Going upwards is what allows the shift in place: each limb is read before it is overwritten.
    // A shift by 40 bits moves by one whole limb and 8 bits.
    for (int i = 0; i < n; ++i)
    {
        const uint32_t low = a.limb[i + words] >> shift;
        const uint32_t high = (shift != 0 && i + words + 1 < a.length)
                                  ? static_cast<uint32_t>(uint64_t{a.limb[i + words + 1]} << (32 - shift))
                                  : 0;
        a.limb[i] = low | high;
    }
    for (int i = n; i < MPI_WORK_LIMBS; ++i)
        a.limb[i] = 0;
    a.length = n;
    Normalize(a);
}

bool MpiModExp(Mpi& r, const Mpi& base, const Mpi& exponent, const Mpi& m) noexcept
{
    if (m.length == 0 || m.length > MPI_MAX_LIMBS)
        return false;
    // Long exponents (secret ones, primality tests) take the Montgomery path; short public ones are
    // quicker without its set-up.
    if (MpiBits(exponent) > 64 && MontgomeryModExp(r, base, exponent, m))
        return true;
    // Reached for short exponents and when the Montgomery path declines, as it does for an even m.
    MpiScratch b, acc, product;
    if (!Mod(b, base, m))
        return false;
    MpiSetWord(acc, 1);
    // Reducing the 1 matters for m = 1, where the result has to be 0 even for an exponent of 0.
    if (!Mod(acc, acc, m))
        return false;
    // For the exponent 5, binary 101, acc goes from 1 to b, then b^2, then b^4 * b = b^5.
    for (int bit = MpiBits(exponent) - 1; bit >= 0; --bit)
    {
        if (!MulMod(acc, acc, acc, m) || !MulMod(product, acc, b, m))
            return false;
        // Take the product or keep the square by a mask, so both paths do the same work.
        const uint32_t mask = 0u - ((exponent.limb[bit / 32] >> (bit % 32)) & 1u);
        // The mask is 0xFFFFFFFF for a set bit and 0 otherwise. All working limbs are copied,
        // whatever the lengths are, and the length is chosen by the same mask.
        for (int i = 0; i < MPI_WORK_LIMBS; ++i)
            acc.limb[i] = (product.limb[i] & mask) | (acc.limb[i] & ~mask);
        acc.length = static_cast<int>((static_cast<uint32_t>(product.length) & mask) |
                                      (static_cast<uint32_t>(acc.length) & ~mask));
    }
    r = acc;
    return true;
}

void MpiGcd(Mpi& g, const Mpi& a, const Mpi& b) noexcept
{
    MpiScratch x, y, rest;
    x = a;
    y = b;
    // For 12 and 18 the pairs are (12, 18), (18, 12), (12, 6), (6, 0). The first step merely swaps
    // a smaller x with y, and a zero b returns a unchanged.
    while (!MpiIsZero(y))
    {
        Mod(rest, x, y);
        x = y;
        y = rest;
    }
    g = x;
}

bool MpiModInverse(Mpi& r, const Mpi& a, const Mpi& m) noexcept
{
    if (MpiIsZero(m))
        return false;
    // Extended Euclid keeping the coefficients of a reduced modulo m, so they stay unsigned.
    MpiScratch r0, r1, t0, t1, q, rest, step, t2;
    r0 = m;
    if (!Mod(r1, a, m))
        return false;
    MpiSetWord(t0, 0);
    MpiSetWord(t1, 1);
    // In each round r0 equals t0 * a and r1 equals t1 * a modulo m. For a = 3 and m = 7, r0 runs
    // 7, 3, 1 while t0 runs 0, 1, 5, and 3 * 5 = 15 leaves 1.
    while (!MpiIsZero(r1))
    {
        MpiDivMod(&q, &rest, r0, r1);
        r0 = r1;
        r1 = rest;
        if (!MulMod(step, q, t1, m))
            return false;
        if (MpiCompare(t0, step) >= 0)
            MpiSub(t2, t0, step);
        else
        {
            // Both t0 and step are below m, so adding m first makes the difference positive.
            MpiAdd(t2, t0, m);
            MpiSub(t2, t2, step);
        }
        t0 = t1;
        t1 = t2;
    }
    // r0 now holds the greatest common divisor, and only a value of 1 allows an inverse.
    if (r0.length != 1 || r0.limb[0] != 1)
        return false;
    return Mod(r, t0, m);
}
} // namespace mordal
