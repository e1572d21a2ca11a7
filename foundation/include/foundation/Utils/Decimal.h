#pragma once
// Fixed-point decimals: a signed integer mantissa of 16, 32 or 64 bits and an unsigned 16-bit count of
// decimal places; the value is mantissa / 10^scale. There is no normalised form: (15, 1) and (150, 2)
// compare equal.
//
// Integer arithmetic wraps around in the mantissa's width. Products that may overflow, all quotients and
// powers are computed in double and brought back with the rounding helpers (Rounding.h). Scales above 19
// have no exact power of ten; operations on them are defined but have no meaningful result.

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Library::Utils
{
// Rounding rules of CDecimal::Round.
enum class RoundingMode : int32_t
{
    Arithmetic = 0, // half away from zero
    Up = 1,         // away from zero
    Down = 2,       // toward zero
};

// "Arithmetic", "Up", "Down", or "?" for any other value.
const std::string& RoundingModeName(RoundingMode mode);

template <typename T> class CDecimal
{
    static_assert(std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>,
                  "CDecimal exists for 16, 32 and 64-bit mantissas");

public:
    using MantissaType = T;

    // Number of decimal digits that always fit the mantissa: the threshold of the double fallback of
    // Multiply and the largest scale that Multiply, Divide and Pow produce.
    static constexpr uint16_t MaxDigits = sizeof(T) == 2 ? 4 : (sizeof(T) == 4 ? 9 : 18);

    // Shared constants (0, 0), (1, 0) and (-1, 0).
    static const CDecimal& Zero();
    static const CDecimal& One();
    static const CDecimal& MinusOne();

    constexpr CDecimal() noexcept = default;
    constexpr CDecimal(T mantissa, uint16_t scale) noexcept : m_mantissa(mantissa), m_scale(scale) {}
    // Parses a plain decimal text: an optional '-', digits, an optional '.', digits (each part may be
    // empty). Any other text gives Zero. The scale is the number of characters after the point.
    // CDecimal64 throws std::out_of_range (message: the converted digits) when the digits do not fit
    // below 9223372036854775807; the narrower widths saturate at the 32-bit limits and cut silently.
    CDecimal(const std::string& text, bool normalize);

    // Mantissa ScaleDouble(v, scale) (half up, 1e-8 nudge).
    static CDecimal FromDouble(double v, uint16_t scale);
    // Mantissa RoundHalfAwayFromZero(v, scale).
    static CDecimal FromDoubleRounded(double v, uint16_t scale);
    // Mantissa FloorTolerant(v * 10^scale) resp. CeilTolerant(v * 10^scale).
    static CDecimal FromDoubleFloor(double v, uint16_t scale);
    static CDecimal FromDoubleCeil(double v, uint16_t scale);

    constexpr T Mantissa() const noexcept { return m_mantissa; }
    constexpr uint16_t Scale() const noexcept { return m_scale; }
    constexpr void Set(T mantissa, uint16_t scale) noexcept
    {
        m_mantissa = mantissa;
        m_scale = scale;
    }
    double ToDouble() const;
    // Number of integer digits of |value| (0 for values up to 1; 10 -> 1, 100 -> 2, 101 -> 3).
    uint16_t IntegerDigits() const;

    constexpr bool IsZero() const noexcept { return m_mantissa == 0; }
    constexpr bool IsNonZero() const noexcept { return m_mantissa != 0; }
    constexpr bool IsNegative() const noexcept { return m_mantissa < 0; }
    constexpr bool IsNonNegative() const noexcept { return m_mantissa >= 0; }
    constexpr bool IsPositive() const noexcept { return m_mantissa > 0; }

    // Raising the scale multiplies the mantissa (wrapping). Lowering it truncates toward zero; with exact
    // set a lost remainder returns false and leaves the value unchanged.
    bool SetScale(uint16_t newScale, bool exact);
    CDecimal& Rescale(uint16_t newScale);
    CDecimal WithScale(uint16_t newScale) const;
    // Drops trailing zeros of the mantissa; a zero mantissa ends at scale 0.
    CDecimal& Normalize();
    // scale += n: the value shrinks by 10^n.
    CDecimal& DivideByPow10(uint16_t n);
    CDecimal& DivideBy100();
    // The value grows by 10^n: the scale is lowered first, the mantissa multiplied by the rest.
    CDecimal& MultiplyByPow10(uint16_t n);
    CDecimal& MultiplyBy100();

    // Comparison aligns the smaller scale to the larger one (no double involved).
    bool operator==(const CDecimal& b) const { return Compare(*this, b) == 0; }
    bool operator!=(const CDecimal& b) const { return Compare(*this, b) != 0; }
    bool operator<(const CDecimal& b) const { return Compare(*this, b) < 0; }
    bool operator>(const CDecimal& b) const { return Compare(*this, b) > 0; }
    bool operator<=(const CDecimal& b) const { return !(*this > b); }
    bool operator>=(const CDecimal& b) const { return !(*this < b); }

    // Aligned to the larger scale; the mantissas wrap around. The remainder takes the left sign.
    CDecimal Add(const CDecimal& b) const;
    CDecimal Subtract(const CDecimal& b) const;
    CDecimal Remainder(const CDecimal& b) const;
    // Integral while scales and integer digits of the normalised operands stay below MaxDigits,
    // otherwise in double.
    CDecimal Multiply(const CDecimal& b) const;
    CDecimal Multiply(double b) const;
    template <std::integral I> CDecimal Multiply(I b) const
    {
        return Multiply(CDecimal(static_cast<T>(b), 0));
    }
    // Always in double; the result has at most MaxDigits decimals.
    CDecimal Divide(const CDecimal& b) const;
    CDecimal Divide(double b) const;
    template <std::integral I> CDecimal Divide(I b) const { return Divide(CDecimal(static_cast<T>(b), 0)); }

    CDecimal operator+(const CDecimal& b) const { return Add(b); }
    CDecimal operator-(const CDecimal& b) const { return Subtract(b); }
    CDecimal operator%(const CDecimal& b) const { return Remainder(b); }
    CDecimal operator*(const CDecimal& b) const { return Multiply(b); }
    CDecimal operator*(double b) const { return Multiply(b); }
    template <std::integral I> CDecimal operator*(I b) const { return Multiply(b); }
    CDecimal operator/(const CDecimal& b) const { return Divide(b); }
    CDecimal operator/(double b) const { return Divide(b); }
    template <std::integral I> CDecimal operator/(I b) const { return Divide(b); }
    CDecimal& operator+=(const CDecimal& b) { return *this = Add(b); }
    CDecimal& operator-=(const CDecimal& b) { return *this = Subtract(b); }
    CDecimal& operator%=(const CDecimal& b) { return *this = Remainder(b); }
    CDecimal& operator*=(const CDecimal& b) { return *this = Multiply(b); }
    CDecimal& operator*=(double b) { return *this = Multiply(b); }
    template <std::integral I> CDecimal& operator*=(I b) { return *this = Multiply(b); }
    CDecimal& operator/=(const CDecimal& b) { return *this = Divide(b); }
    CDecimal& operator/=(double b) { return *this = Divide(b); }
    template <std::integral I> CDecimal& operator/=(I b) { return *this = Divide(b); }

    // value = value^exponent, in double; at most MaxDigits decimals.
    CDecimal& Pow(double exponent);
    // Mantissa made non-negative; the most negative mantissa stays as it is.
    CDecimal& Abs();
    // Postfix decrement: returns the old value, then lowers the mantissa by one unit of the last place.
    CDecimal Decrement();
    CDecimal operator--(int) { return Decrement(); }

    // Rounds to `scale` decimals without changing the scale (symmetric about zero; a negative value
    // comes back at the scale of Multiply by -1).
    CDecimal& Round(uint16_t scale, RoundingMode mode);
    // Round, then Rescale(scale): the result has exactly `scale` decimals.
    CDecimal Rounded(uint16_t scale, RoundingMode mode) const;
    CDecimal& RoundAndRescale(uint16_t scale, RoundingMode mode);

    // "-0.005" for (-5, 3), "0.00" for (0, 2), "12345" for (12345, 0).
    std::string ToString() const;
    // Empty text when the mantissa is 0.
    std::string ToStringOrEmpty() const;

private:
    static int Compare(const CDecimal& a, const CDecimal& b);

    T m_mantissa = 0;
    uint16_t m_scale = 0;
};

// Copy with the mantissa made non-negative.
template <typename T> CDecimal<T> Abs(CDecimal<T> v)
{
    v.Abs();
    return v;
}

extern template class CDecimal<int16_t>;
extern template class CDecimal<int32_t>;
extern template class CDecimal<int64_t>;

using CDecimal16 = CDecimal<int16_t>;
using CDecimal32 = CDecimal<int32_t>;
using CDecimal64 = CDecimal<int64_t>;
} // namespace Library::Utils
