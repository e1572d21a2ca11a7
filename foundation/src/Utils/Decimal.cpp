/*
 * Implements fixed-point decimals held as an integer mantissa and a count of decimal places, so
 * 150 at scale 2 is 1.50. Text goes through ScanDecimalText and Parse into a mantissa, doubles
 * come in through the FromDouble family, and ToString hands the pair to MantissaToString.
 * Addition, subtraction, remainder and comparison first bring both operands to the larger scale,
 * while Divide, Pow and large products are computed in double and return through FromDoubleResult.
 * Mantissa arithmetic wraps in the width of T instead of reporting overflow, so callers have to
 * keep values and scales within that width.
 */
#include "foundation/Utils/Decimal.h"
#include "foundation/Utils/Format.h"

#include "Utils/DecimalText.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Library::Utils
{
namespace Detail
{
// Walks the text once and writes `scan` on success alone, so a rejected text leaves it as it was.
// Empty text passes with value 0 and no point.
bool ScanDecimalText(std::string_view text, uint64_t limit, DecimalScan& scan) noexcept
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    // The negative side reaches one further, as in two's complement: limit 2147483647 gives the
    // bound 2147483648.
    const uint64_t bound = negative ? limit + 1 : limit;
    uint64_t acc = 0;
    bool saturated = false;
    const char* point = nullptr;
    for (; p != end; ++p)
    {
        // Characters below '0' wrap to huge unsigned values, so the single comparison with 9
        // rejects them too.
        const auto digit = static_cast<uint64_t>(static_cast<unsigned char>(*p)) - '0';
        if (digit <= 9)
        {
            // After saturation the walk goes on, so that a bad character still fails the text and
            // the point is still found.
            if (saturated)
                continue;
            // Tested before multiplying, so that acc cannot pass the bound. With bound 2147483647
            // and acc 214748364, digit 7 fits because (2147483647 - 7) / 10 is 214748364, while
            // digit 8 gives 214748363 and saturates.
            if (acc > (bound - digit) / 10)
            {
                acc = bound;
                saturated = true;
                continue;
            }
            acc = acc * 10 + digit;
        }
        else if (*p == '.' && point == nullptr)
        {
            point = p;
        }
        else
        {
            return false;
        }
    }
    // Negating in unsigned arithmetic keeps a magnitude of 2^63 valid; it becomes the most
    // negative int64_t.
    scan.value = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
    scan.point = point == nullptr ? std::string_view::npos : static_cast<size_t>(point - text.data());
    return true;
}
} // namespace Detail

namespace
{
// Two's-complement image of a mantissa and back: integer arithmetic on mantissas wraps around in the
// mantissa's width, so it is done in unsigned 64 bits and cut to the width.
template <typename T> uint64_t Bits(T v)
{
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

template <typename T> T Wrap(uint64_t u)
{
    return static_cast<T>(u);
}

// Compares instead of subtracting, because the difference of two 64-bit mantissas can overflow.
int Sign(int64_t a, int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Rounds a non-negative magnitude to a multiple of d.
uint64_t RoundMagnitude(uint64_t u, uint64_t d, RoundingMode mode)
{
    const uint64_t r = u % d;
    if (r == 0)
        return u;
    // r is the distance down to a multiple of d and c the distance up. For u = 125 and d = 10 both
    // are 5, so Arithmetic gives 130, whereas 124 gives 120.
    const uint64_t c = d - r;
    switch (mode)
    {
    case RoundingMode::Up:
        return u + c;
    case RoundingMode::Down:
        return u - r;
    default: // Arithmetic and any other value: an exact half goes up
        return r < c ? u - r : u + c;
    }
}

// Text outside the accepted form yields Zero() rather than an exception. "-12.50" scans to -1250
// with the point at index 3, so the scale is 6 - 3 - 1 = 2; normalizing turns that into -125 at
// scale 1.
template <typename T> CDecimal<T> Parse(const std::string& text, bool normalize)
{
    // A signed 64-bit conversion for the wide width, a 32-bit one (cut to 16 bits) for the others.
    constexpr uint64_t limit = sizeof(T) == 8 ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                                              : static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    Detail::DecimalScan scan;
    if (!Detail::ScanDecimalText(text, limit, scan))
        return CDecimal<T>::Zero();
    uint16_t scale = 0;
    if (scan.point != std::string_view::npos)
        scale = static_cast<uint16_t>(text.size() - scan.point - 1);
    T mantissa;
    if constexpr (sizeof(T) == 8)
    {
        // The saturated value doubles as the overflow mark, so the exact text 9223372036854775807
        // throws as well. A negative text stays saturated at the int64_t minimum without an
        // exception.
        if (scan.value == std::numeric_limits<int64_t>::max())
        {
            std::string digits = text;
            if (scan.point != std::string_view::npos)
                digits.erase(scan.point, 1);
            throw std::out_of_range(digits);
        }
        mantissa = scan.value;
    }
    else
    {
        // For a 16-bit mantissa the cast keeps the low 16 bits: 70000 becomes 4464.
        mantissa = static_cast<T>(static_cast<int32_t>(scan.value));
    }
    CDecimal<T> result(mantissa, scale);
    if (normalize)
        result.Normalize();
    return result;
}

// A double result brought back with at most MaxDigits decimals, rounded half away from zero.
template <typename T> CDecimal<T> FromDoubleResult(double v)
{
    // The number of places is capped because a result such as 1 / 3 has no finite decimal form.
    uint16_t n = DecimalPlaces(v);
    if (n > CDecimal<T>::MaxDigits)
        n = CDecimal<T>::MaxDigits;
    return CDecimal<T>(static_cast<T>(RoundHalfAwayFromZero(v, n)), n);
}
} // namespace

const std::string& RoundingModeName(RoundingMode mode)
{
    static const std::string arithmetic = "Arithmetic";
    static const std::string up = "Up";
    static const std::string down = "Down";
    static const std::string unknown = "?";
    switch (mode)
    {
    case RoundingMode::Arithmetic:
        return arithmetic;
    case RoundingMode::Up:
        return up;
    case RoundingMode::Down:
        return down;
    }
    return unknown;
}

// Built on first use, which keeps it usable from other static initializers; One and MinusOne work
// alike.
template <typename T> const CDecimal<T>& CDecimal<T>::Zero()
{
    static const CDecimal value(0, 0);
    return value;
}

template <typename T> const CDecimal<T>& CDecimal<T>::One()
{
    static const CDecimal value(1, 0);
    return value;
}

template <typename T> const CDecimal<T>& CDecimal<T>::MinusOne()
{
    static const CDecimal value(-1, 0);
    return value;
}

template <typename T>
CDecimal<T>::CDecimal(const std::string& text, bool normalize) : CDecimal(Parse<T>(text, normalize))
{
}

// The 64-bit width has its own conversion; the narrower widths share the 32-bit one and are then
// cut to T. The three variants below split the widths in the same way.
template <typename T> CDecimal<T> CDecimal<T>::FromDouble(double v, uint16_t scale)
{
    if constexpr (sizeof(T) == 8)
        return CDecimal(ScaleDouble(v, scale), scale);
    else
        return CDecimal(static_cast<T>(ScaleDouble32(v, scale)), scale);
}

template <typename T> CDecimal<T> CDecimal<T>::FromDoubleRounded(double v, uint16_t scale)
{
    if constexpr (sizeof(T) == 8)
        return CDecimal(RoundHalfAwayFromZero(v, scale), scale);
    else
        return CDecimal(static_cast<T>(RoundHalfAwayFromZero32(v, scale)), scale);
}

// The floor is taken after scaling, so it acts on the last kept decimal: 1.25 at scale 1 is
// floored from 12.5 to 12, which reads 1.2.
template <typename T> CDecimal<T> CDecimal<T>::FromDoubleFloor(double v, uint16_t scale)
{
    if constexpr (sizeof(T) == 8)
        return CDecimal(FloorTolerant(v * Pow10(scale)), scale);
    else
        return CDecimal(static_cast<T>(FloorTolerant32(v * Pow10(scale))), scale);
}

template <typename T> CDecimal<T> CDecimal<T>::FromDoubleCeil(double v, uint16_t scale)
{
    if constexpr (sizeof(T) == 8)
        return CDecimal(CeilTolerant(v * Pow10(scale)), scale);
    else
        return CDecimal(static_cast<T>(CeilTolerant32(v * Pow10(scale))), scale);
}

template <typename T> double CDecimal<T>::ToDouble() const
{
    // Pow10 equals Pow10Int for every scale of the integer table and stays meaningful above it.
    return static_cast<double>(m_mantissa) / Pow10(m_scale);
}

// Takes the ceiling of the base-10 logarithm: 250 gives about 2.4 and so 3 digits, while a
// fraction such as 0.05 has a negative logarithm and gives 0.
template <typename T> uint16_t CDecimal<T>::IntegerDigits() const
{
    const int32_t digits = CeilWithin(std::log10(std::fabs(ToDouble())), 1e-8);
    return digits > 0 ? static_cast<uint16_t>(digits) : 0;
}

// Raising the scale multiplies the mantissa and lowering it truncates toward zero, so -1.29 at
// scale 1 becomes -1.2. With `exact` set, a lowering that would lose non-zero digits returns false
// and changes nothing.
template <typename T> bool CDecimal<T>::SetScale(uint16_t newScale, bool exact)
{
    if (newScale == m_scale)
        return true;
    if (newScale > m_scale)
    {
        // The product has to fit T: an int16_t 500 raised by two places would be 50000 and wraps
        // to -15536.
        m_mantissa = Wrap<T>(Bits(m_mantissa) * Pow10Int(newScale - m_scale));
        m_scale = newScale;
        return true;
    }
    const unsigned diff = m_scale - newScale;
    const int64_t m = m_mantissa;
    int64_t quotient = 0;
    // These starting values are the answer for large differences: the whole mantissa is remainder,
    // so an exact change succeeds for zero alone.
    int64_t remainder = m;
    // 10^19 and above exceed every mantissa: the quotient is 0.
    if (diff < 19)
    {
        const auto p = static_cast<int64_t>(Pow10Int(diff));
        quotient = m / p;
        remainder = m % p;
    }
    if (exact && remainder != 0)
        return false;
    m_mantissa = static_cast<T>(quotient);
    m_scale = newScale;
    return true;
}

// The result of SetScale can be ignored here, since it returns false just for exact requests.
template <typename T> CDecimal<T>& CDecimal<T>::Rescale(uint16_t newScale)
{
    SetScale(newScale, false);
    return *this;
}

template <typename T> CDecimal<T> CDecimal<T>::WithScale(uint16_t newScale) const
{
    CDecimal copy = *this;
    copy.SetScale(newScale, false);
    return copy;
}

// Zero is divisible by 10 at each step, so 0.00 ends as 0 at scale 0. Zeros of the integer part
// stay, because the loop stops when the scale runs out.
template <typename T> CDecimal<T>& CDecimal<T>::Normalize()
{
    while (m_scale > 0 && m_mantissa % 10 == 0)
    {
        m_mantissa = static_cast<T>(m_mantissa / 10);
        --m_scale;
    }
    return *this;
}

// Moves the point without touching the mantissa, so no digit is lost.
template <typename T> CDecimal<T>& CDecimal<T>::DivideByPow10(uint16_t n)
{
    m_scale = static_cast<uint16_t>(m_scale + n);
    return *this;
}

template <typename T> CDecimal<T>& CDecimal<T>::DivideBy100()
{
    return DivideByPow10(2);
}

// Uses up the decimals first and multiplies the mantissa by what is left: 1.5 times 10^3 has scale
// 1, so 15 is multiplied by 10^2 to give 1500.
template <typename T> CDecimal<T>& CDecimal<T>::MultiplyByPow10(uint16_t n)
{
    if (m_scale >= n)
    {
        m_scale = static_cast<uint16_t>(m_scale - n);
    }
    else
    {
        m_mantissa = Wrap<T>(Bits(m_mantissa) * Pow10Int(n - m_scale));
        m_scale = 0;
    }
    return *this;
}

template <typename T> CDecimal<T>& CDecimal<T>::MultiplyBy100()
{
    return MultiplyByPow10(2);
}

// Operands that differ just in trailing zeros compare equal: 1.5 is raised to 150 before it meets
// 1.50. The raised mantissa has to fit T for the order to hold.
template <typename T> int CDecimal<T>::Compare(const CDecimal& a, const CDecimal& b)
{
    if (a.m_scale == b.m_scale)
        return Sign(a.m_mantissa, b.m_mantissa);
    if (a.m_scale < b.m_scale)
        return Sign(a.WithScale(b.m_scale).m_mantissa, b.m_mantissa);
    return Sign(a.m_mantissa, b.WithScale(a.m_scale).m_mantissa);
}

// The result keeps the larger scale and is not normalized: 1.5 + 0.25 is 150 + 25 = 175 at scale
// 2.
template <typename T> CDecimal<T> CDecimal<T>::Add(const CDecimal& b) const
{
    const uint16_t scale = m_scale > b.m_scale ? m_scale : b.m_scale;
    const CDecimal x = WithScale(scale);
    const CDecimal y = b.WithScale(scale);
    return CDecimal(Wrap<T>(Bits(x.m_mantissa) + Bits(y.m_mantissa)), scale);
}

template <typename T> CDecimal<T> CDecimal<T>::Subtract(const CDecimal& b) const
{
    const uint16_t scale = m_scale > b.m_scale ? m_scale : b.m_scale;
    const CDecimal x = WithScale(scale);
    const CDecimal y = b.WithScale(scale);
    return CDecimal(Wrap<T>(Bits(x.m_mantissa) - Bits(y.m_mantissa)), scale);
}

// The sign follows the dividend, as with the built-in operator: -7.5 and 2 become -75 and 20,
// leaving -15, that is -1.5.
template <typename T> CDecimal<T> CDecimal<T>::Remainder(const CDecimal& b) const
{
    const uint16_t scale = m_scale > b.m_scale ? m_scale : b.m_scale;
    const int64_t x = WithScale(scale).m_mantissa;
    const int64_t y = b.WithScale(scale).m_mantissa;
    if (y == 0)
    {
        Library::Thread::ReportAssertion("Remainder of a decimal by zero", __FILE__, __LINE__);
        return CDecimal(0, scale);
    }
    // x % -1 is 0 (and would overflow for the most negative 64-bit mantissa).
    return CDecimal(y == -1 ? T(0) : static_cast<T>(x % y), scale);
}

template <typename T> CDecimal<T> CDecimal<T>::Multiply(const CDecimal& b) const
{
    CDecimal x = *this;
    // Dropping trailing zeros first lowers the digit estimate, so more products take the exact
    // integer path.
    x.Normalize();
    CDecimal y = b;
    y.Normalize();
    const auto scale = static_cast<uint16_t>(x.m_scale + y.m_scale);
    const auto digits = static_cast<uint16_t>(x.IntegerDigits() + y.IntegerDigits());
    // The estimate adds decimals and integer digits of both factors. Below MaxDigits the mantissas
    // are multiplied directly, so 1.5 * 2 is 30 at scale 1; otherwise the product is taken in
    // double and rounded.
    if (scale + digits < MaxDigits)
        return CDecimal(Wrap<T>(Bits(x.m_mantissa) * Bits(y.m_mantissa)), scale);
    return FromDoubleResult<T>(x.ToDouble() * y.ToDouble());
}

template <typename T> CDecimal<T> CDecimal<T>::Multiply(double b) const
{
    const uint16_t places = DecimalPlaces(b);
    if constexpr (sizeof(T) == 2)
        return Multiply(FromDouble(b, places));
    else
        return Multiply(FromDoubleRounded(b, places));
}

template <typename T> CDecimal<T> CDecimal<T>::Divide(const CDecimal& b) const
{
    return FromDoubleResult<T>(ToDouble() / b.ToDouble());
}

// Here the 32-bit width converts through FromDouble, whereas Multiply uses FromDoubleRounded for
// it; keep that in mind before merging the two.
template <typename T> CDecimal<T> CDecimal<T>::Divide(double b) const
{
    const uint16_t places = DecimalPlaces(b);
    if constexpr (sizeof(T) == 8)
        return Divide(FromDoubleRounded(b, places));
    else
        return Divide(FromDouble(b, places));
}

// Changes the object itself, unlike Multiply and Divide, which return a new value.
template <typename T> CDecimal<T>& CDecimal<T>::Pow(double exponent)
{
    return *this = FromDoubleResult<T>(std::pow(ToDouble(), exponent));
}

template <typename T> CDecimal<T>& CDecimal<T>::Abs()
{
    // The most negative mantissa has no positive counterpart in T and is left unchanged.
    if (m_mantissa < 0 && m_mantissa != std::numeric_limits<T>::min())
        m_mantissa = static_cast<T>(-m_mantissa);
    return *this;
}

// Returns the value from before the change and subtracts one unit of the last decimal place, not
// 1: 1.50 becomes 1.49.
template <typename T> CDecimal<T> CDecimal<T>::Decrement()
{
    const CDecimal old = *this;
    m_mantissa = Wrap<T>(Bits(m_mantissa) - 1);
    return old;
}

// Clears the digits below `scale` but does not lower m_scale to it: 1.25 rounded to one place is
// 130 at scale 2. A negative value passes through Multiply, which normalizes, so -1.25 becomes -13
// at scale 1.
template <typename T> CDecimal<T>& CDecimal<T>::Round(uint16_t scale, RoundingMode mode)
{
    if (m_scale <= scale)
        return *this;
    const uint64_t d = Pow10Int(m_scale - scale);
    if (m_mantissa < 0)
    {
        // The magnitude is rounded and the sign restored by a product with -1. The magnitude is taken
        // unsigned so that the most negative mantissa has one too.
        const CDecimal magnitude(Wrap<T>(RoundMagnitude(0 - Bits(m_mantissa), d, mode)), m_scale);
        return *this = magnitude.Multiply(MinusOne());
    }
    m_mantissa = Wrap<T>(RoundMagnitude(Bits(m_mantissa), d, mode));
    return *this;
}

template <typename T> CDecimal<T> CDecimal<T>::Rounded(uint16_t scale, RoundingMode mode) const
{
    CDecimal copy = *this;
    copy.RoundAndRescale(scale, mode);
    return copy;
}

template <typename T> CDecimal<T>& CDecimal<T>::RoundAndRescale(uint16_t scale, RoundingMode mode)
{
    // Rounding has to come first, because Rescale truncates: 1.29 becomes 1.30 and then 1.3, while
    // the reverse order would give 1.2. Rescale also restores the places that normalizing removed
    // from a negative value.
    Round(scale, mode);
    return Rescale(scale);
}

template <typename T> std::string CDecimal<T>::ToString() const
{
    return MantissaToString(static_cast<int64_t>(m_mantissa), m_scale);
}

// Zero gives empty text at whatever scale it has, so 0.00 does too.
template <typename T> std::string CDecimal<T>::ToStringOrEmpty() const
{
    return m_mantissa == 0 ? std::string() : ToString();
}

// The member bodies live in this source file, so a further mantissa type needs its own
// instantiation here to link.
template class CDecimal<int16_t>;
template class CDecimal<int32_t>;
template class CDecimal<int64_t>;
} // namespace Library::Utils
