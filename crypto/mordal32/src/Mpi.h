#pragma once
// Unsigned multiprecision integers of the RSA code: 32-bit limbs, least significant first, with the
// count of significant limbs. Key numbers hold at most 40 limbs (1280 bits); working numbers (products
// before reduction) up to twice that plus room for carries.

#include <cstddef>
#include <cstdint>

namespace mordal
{
inline constexpr int MPI_MAX_LIMBS = 40;
inline constexpr int MPI_MAX_BYTES = MPI_MAX_LIMBS * 4;
inline constexpr int MPI_WORK_LIMBS = 2 * MPI_MAX_LIMBS + 2;

struct Mpi
{
    uint32_t limb[MPI_WORK_LIMBS];
    int length; // significant limbs; 0 for the number 0
};

// Zeroes the whole number (also its unused limbs).
void MpiWipe(Mpi& a) noexcept;
// a = value.
void MpiSetWord(Mpi& a, uint32_t value) noexcept;
// a = the big-endian magnitude; false when it needs more than maxLimbs limbs.
bool MpiFromBytes(Mpi& a, const unsigned char* bytes, std::size_t n, int maxLimbs = MPI_MAX_LIMBS) noexcept;
// The minimal big-endian magnitude into out (0 gives no bytes); false when it does not fit capacity.
bool MpiToBytes(const Mpi& a, unsigned char* out, std::size_t capacity, std::size_t& length) noexcept;
// a = count limbs of an array; false when count is beyond the working size.
bool MpiFromLimbs(Mpi& a, const uint32_t* limbs, int count) noexcept;
// Writes a into count limbs (zero-padded); false when non-zero limbs would be lost.
bool MpiToLimbs(const Mpi& a, uint32_t* limbs, int count) noexcept;
// -1, 0 or 1.
int MpiCompare(const Mpi& a, const Mpi& b) noexcept;
// The bit length (0 for 0) and the count of trailing zero bits (0 for 0).
int MpiBits(const Mpi& a) noexcept;
int MpiTrailingZeros(const Mpi& a) noexcept;
inline bool MpiIsZero(const Mpi& a) noexcept
{
    return a.length == 0;
}
// r = a + b; false when the sum passes the working size. r may be a or b.
bool MpiAdd(Mpi& r, const Mpi& a, const Mpi& b) noexcept;
// r = a - b for a >= b (false otherwise). r may be a or b.
bool MpiSub(Mpi& r, const Mpi& a, const Mpi& b) noexcept;
// r = a * b; false when the product passes the working size. r may be a or b.
bool MpiMul(Mpi& r, const Mpi& a, const Mpi& b) noexcept;
// Quotient and remainder of a / m (each may be null); false for m = 0.
bool MpiDivMod(Mpi* quotient, Mpi* remainder, const Mpi& a, const Mpi& m) noexcept;
// a mod a single word (w > 0).
uint32_t MpiModWord(const Mpi& a, uint32_t w) noexcept;
// a >>= bits.
void MpiShiftRight(Mpi& a, int bits) noexcept;
// r = base^exponent mod m, left to right over the exponent's bits; false for m = 0 or m wider than the
// key limit. Every step multiplies, so the time follows the exponent's length, not its set bits.
bool MpiModExp(Mpi& r, const Mpi& base, const Mpi& exponent, const Mpi& m) noexcept;
// The greatest common divisor.
void MpiGcd(Mpi& g, const Mpi& a, const Mpi& b) noexcept;
// r = a^-1 mod m; false when the greatest common divisor of a and m is not 1.
bool MpiModInverse(Mpi& r, const Mpi& a, const Mpi& m) noexcept;

// A working number that starts and ends wiped.
struct MpiScratch : Mpi
{
    MpiScratch() noexcept { MpiWipe(*this); }
    ~MpiScratch() { MpiWipe(*this); }
    MpiScratch(const MpiScratch&) = delete;
    MpiScratch& operator=(const MpiScratch& other) noexcept = default;
    MpiScratch& operator=(const Mpi& other) noexcept
    {
        Mpi::operator=(other);
        return *this;
    }
};

// The bytes of the minimal big-endian magnitude.
inline std::size_t MpiByteLength(const Mpi& a) noexcept
{
    return static_cast<std::size_t>(MpiBits(a) + 7) / 8;
}
} // namespace mordal
