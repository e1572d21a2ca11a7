#include "foundation/Utils/Rounding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace Library::Utils
{
namespace
{
// Correctly rounded doubles 1e-63 .. 1e63; the entry for exponent n is at index n + 63.
constexpr double kPow10[127] = {
    1e-63, 1e-62, 1e-61, 1e-60, 1e-59, 1e-58, 1e-57, 1e-56, 1e-55, 1e-54, 1e-53, 1e-52, 1e-51, 1e-50, 1e-49,
    1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 1e-36, 1e-35, 1e-34,
    1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19,
    1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,
    1e-3,  1e-2,  1e-1,  1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,
    1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,  1e26,
    1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,  1e39,  1e40,  1e41,
    1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,  1e52,  1e53,  1e54,  1e55,  1e56,
    1e57,  1e58,  1e59,  1e60,  1e61,  1e62,  1e63,
};

constexpr uint64_t kPow10Int[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// What 10^n converts to when it does not fit 64 bits.
constexpr uint64_t kPow10IntOverflow = 9223372036854775808ULL;

constexpr double kZeroTolerance = 1e-63;
constexpr double kNudge = 1e-8;
constexpr double kLimitTolerance = 1e-6;
constexpr double kTwoPow63 = 9223372036854775808.0;

// Truncating conversion of a double to a signed integer. A value that does not fit, or is not a number,
// gives the type's minimum (the overflow value of the hardware conversion) instead of undefined
// behaviour.
template <typename I> I Convert(double x)
{
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = -lo; // 2^(bits-1), the first value that does not fit
    if (!(x >= lo && x < hi))
        return std::numeric_limits<I>::min();
    return static_cast<I>(x);
}

// The digit counts found without log10: -38 to 19 digits. The least magnitude of d digits is about
// 10^(d - 1 + 1e-8), that is 10^(d - 1) times 1 + 1e-8 ln 10 (the next term of the series, 2.7e-16, and
// the rounding of the product lie far inside the margin below).
constexpr int32_t kFewestDigits = -38;
constexpr int32_t kMostDigits = 19;
constexpr double kDigitBoundFactor = 1.0000000230258509;
// A magnitude within this relative distance of a bound is counted by log10 as well: outside it, the few
// units in the last place by which log10 and the subtraction of the nudge may err cannot move the
// count across the bound.
constexpr double kDigitBoundMargin = 1e-9;

// The magnitudes counted as d digits without log10, kDigitsAbove[i] < v < kDigitsBelow[i] for
// d = i + kFewestDigits: the range between the bounds of d and of d + 1 digits, less the margin at each.
struct DigitRanges
{
    static constexpr std::size_t Size = kMostDigits - kFewestDigits + 1;
    double above[Size];
    double below[Size];
};
constexpr DigitRanges kDigitRanges = []
{
    DigitRanges ranges{};
    for (std::size_t i = 0; i < DigitRanges::Size; ++i)
    {
        const int32_t exponent = static_cast<int32_t>(i) + kFewestDigits - 1;
        ranges.above[i] = kPow10[exponent + 63] * kDigitBoundFactor * (1 + kDigitBoundMargin);
        ranges.below[i] = kPow10[exponent + 64] * kDigitBoundFactor * (1 - kDigitBoundMargin);
    }
    return ranges;
}();

// Floor (or ceiling) after a nudge of half a unit of the 15th significant digit, saturating at +-sat for
// magnitudes at or near the limit.
template <typename I> I TolerantCore(double v, bool floorMode, double limit, I sat)
{
    if (std::isnan(v))
        return 0;
    if (v < 0)
        return static_cast<I>(-TolerantCore<I>(-v, !floorMode, limit, sat));
    if (v < kZeroTolerance)
        return 0;
    if (v > limit || std::fabs(v - limit) < kLimitTolerance)
        return sat;
    const int32_t digits = TolerantDigits(v);
    double r;
    if (digits > 15)
    {
        r = floorMode ? std::floor(v) : std::ceil(v);
    }
    else
    {
        const double half = 0.5 * Pow10(digits - 15);
        r = floorMode ? std::floor(v + half) : std::ceil(v - half);
    }
    return Convert<I>(r);
}

int64_t Tolerant64(double v, bool floorMode)
{
    return TolerantCore<int64_t>(v, floorMode, kTwoPow63, std::numeric_limits<int64_t>::max());
}

int32_t Tolerant32(double v, bool floorMode)
{
    return TolerantCore<int32_t>(v, floorMode, 2147483647.0, std::numeric_limits<int32_t>::max());
}

// Distance of x from its nudged floor.
double OffWhole(double x)
{
    return std::fabs(x - static_cast<double>(FloorNudged(x)));
}
} // namespace

int32_t TolerantDigits(double v)
{
    // From the binary exponent of a positive normal double, floor(log2 v) * log10 2 rounded down is
    // floor(log10 v) or one below it: the count is one of the two after it, unless v is near a bound.
    if (v > kDigitRanges.above[0] && v < kDigitRanges.below[DigitRanges::Size - 1])
    {
        const int32_t binary = static_cast<int32_t>(std::bit_cast<uint64_t>(v) >> 52) - 1023;
        const int32_t first = std::max((binary * 78913 >> 18) + 1 - kFewestDigits, 0);
        for (int32_t i = first; i <= first + 1 && i < static_cast<int32_t>(DigitRanges::Size); ++i)
            if (v > kDigitRanges.above[i] && v < kDigitRanges.below[i])
                return i + kFewestDigits;
    }
    return CeilWithin(std::log10(v), kNudge);
}

double Pow10(int32_t n)
{
    if (n >= -63 && n <= 63)
        return kPow10[n + 63];
    return std::pow(10.0, n);
}

uint64_t Pow10Int(uint32_t n)
{
    return n < 20 ? kPow10Int[n] : kPow10IntOverflow;
}

double PowInt(double base, int32_t exponent)
{
    return std::pow(base, static_cast<double>(exponent));
}

int32_t CeilWithin(double v, double tolerance)
{
    return Convert<int32_t>(std::ceil(v - tolerance));
}

int64_t FloorNudged(double v)
{
    return Convert<int64_t>(std::floor(v + kNudge));
}

int32_t FloorNudged32(double v)
{
    return Convert<int32_t>(std::floor(v + kNudge));
}

int64_t FloorTolerant(double v)
{
    return Tolerant64(v, true);
}

int64_t CeilTolerant(double v)
{
    return Tolerant64(v, false);
}

int32_t FloorTolerant32(double v)
{
    return Tolerant32(v, true);
}

int32_t CeilTolerant32(double v)
{
    return Tolerant32(v, false);
}

int64_t RoundHalfAwayFromZero(double v, uint16_t scale)
{
    const double x = v * Pow10(scale);
    return v >= 0 ? FloorTolerant(x + 0.5) : CeilTolerant(x - 0.5);
}

int32_t RoundHalfAwayFromZero32(double v, uint16_t scale)
{
    const double x = v * Pow10(scale);
    return v >= 0 ? FloorTolerant32(x + 0.5) : CeilTolerant32(x - 0.5);
}

int64_t RoundToInt64(double v)
{
    return v >= 0 ? FloorTolerant(v + 0.5) : CeilTolerant(v - 0.5);
}

int64_t RoundToInt64HalfUp(double v)
{
    return FloorNudged(v + 0.5);
}

int64_t ScaleDouble(double v, uint16_t scale)
{
    return FloorNudged(Pow10(scale) * v + 0.5);
}

int32_t ScaleDouble32(double v, uint16_t scale)
{
    return FloorNudged32(Pow10(scale) * v + 0.5);
}

double RoundDouble(double v, uint16_t scale)
{
    const double p = Pow10(scale);
    return static_cast<double>(FloorNudged(p * v + 0.5)) / p;
}

uint16_t DecimalPlaces(double v)
{
    const double a = std::fabs(v);
    if (a < kZeroTolerance)
        return 0;
    const int32_t digits = CeilWithin(std::log10(a), kNudge);
    if (digits > 15)
        return 0;
    // Taken in 16 bits; for infinity and not-a-number the digit count is the conversion's overflow value
    // and this gives 15.
    uint16_t n = static_cast<uint16_t>(15u - static_cast<uint32_t>(digits));
    int64_t m = ScaleDouble(a, n);
    if (m < 1)
        return n;
    while (n > 0 && m != 0 && m % 10 == 0)
    {
        m /= 10;
        --n;
    }
    return n;
}

uint16_t DecimalPlacesWithin(double v, double tolerance)
{
    // Outside finite values below 2^63 with a positive tolerance there is no answer to search for.
    if (!std::isfinite(v) || !(tolerance > 0) || std::fabs(v) >= kTwoPow63)
        return 0;
    if (OffWhole(v) < tolerance)
        return 0;
    // Every double of magnitude 2^53 or more is whole, so the search ends before x leaves the range of
    // the nudged floor, unless the factor itself runs out of the range of doubles.
    double factor = 1.0;
    uint16_t k = 0;
    for (;;)
    {
        factor *= 10.0;
        ++k;
        const double x = factor * v;
        if (!std::isfinite(x) || std::fabs(x) >= kTwoPow63)
            return 0;
        if (OffWhole(x) < tolerance)
            return k;
    }
}

bool NearlyEqual(double a, double b, double tolerance)
{
    return std::fabs(a - b) < tolerance;
}

bool NearlyEqualPow10(double a, double b, uint16_t n)
{
    return std::fabs(a - b) < Pow10(-static_cast<int32_t>(n));
}

bool GreaterOrNearlyEqual(double a, double b, double tolerance)
{
    return NearlyEqual(a, b, tolerance) || a > b;
}

uint16_t CountDecimals(const std::string& text, bool ignoreTrailingZeros)
{
    size_t count = 0;
    size_t dot = 0;
    bool seen = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '.')
        {
            dot = i;
            seen = true;
        }
        else if (seen && !(ignoreTrailingZeros && c == '0'))
        {
            count = i - dot;
        }
    }
    return static_cast<uint16_t>(count);
}
} // namespace Library::Utils
