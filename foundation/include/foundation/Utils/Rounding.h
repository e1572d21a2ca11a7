#pragma once
// Double helpers: powers of ten, tolerant floor and ceiling, rounding of doubles to scaled integers,
// counting decimal places and tolerant comparisons. Every double that becomes a decimal mantissa goes
// through one of these functions.
//
// All functions are pure and thread-safe. Conversions of a double to an integer truncate toward zero.
// Where a result does not fit the target integer (and the function has no saturation of its own), or the
// input is not a number, the conversion gives the type's minimum value (the "overflow value").

#include <cstdint>
#include <string>

namespace Library::Utils
{
// 10^n; exact table entries for -63..63, the library pow elsewhere.
double Pow10(int32_t n);
// 10^n exact for n 0..19. For n of 20 or more 10^n does not fit and 9223372036854775808 is returned.
uint64_t Pow10Int(uint32_t n);
// pow(base, exponent).
double PowInt(double base, int32_t exponent);

// ceil(v - tolerance) as a 32-bit integer. With tolerance 1e-8 applied to log10 of a magnitude it counts
// integer digits (1 -> 0, 10 -> 1, 101 -> 3).
int32_t CeilWithin(double v, double tolerance);
// floor(v + 1e-8).
int64_t FloorNudged(double v);
int32_t FloorNudged32(double v);

// ceil(log10(v) - 1e-8) for a positive v: the digit count of the tolerant floor and ceiling (found by
// comparisons with a table where that gives the same count, by log10 elsewhere).
int32_t TolerantDigits(double v);

// Floor and ceiling after a nudge of half a unit of the 15th significant digit. Magnitudes at or above
// the limit (2^63, or 2147483647 for the 32-bit twins) saturate at +-9223372036854775807 (+-2147483647);
// magnitudes below 1e-63 and values that are not a number give 0.
int64_t FloorTolerant(double v);
int64_t CeilTolerant(double v);
int32_t FloorTolerant32(double v);
int32_t CeilTolerant32(double v);

// v * 10^scale rounded half away from zero with the tolerant floor/ceiling.
int64_t RoundHalfAwayFromZero(double v, uint16_t scale);
int32_t RoundHalfAwayFromZero32(double v, uint16_t scale);
// v rounded half away from zero (tolerant).
int64_t RoundToInt64(double v);
// floor(v + 0.5 + 1e-8): ties go toward plus infinity.
int64_t RoundToInt64HalfUp(double v);
// floor(10^scale * v + 0.5 + 1e-8): half up with the fixed nudge.
int64_t ScaleDouble(double v, uint16_t scale);
int32_t ScaleDouble32(double v, uint16_t scale);
// v rounded half up to the given number of decimals, as a double.
double RoundDouble(double v, uint16_t scale);

// Number of decimals needed to write |v| with at most 15 significant digits.
uint16_t DecimalPlaces(double v);
// Smallest k such that v * 10^k is within tolerance of a whole number. Gives 0 for values that are not
// finite, magnitudes of 2^63 and above, a tolerance that is not positive, and when no k exists in the
// range of doubles.
uint16_t DecimalPlacesWithin(double v, double tolerance);

// |a - b| < tolerance.
bool NearlyEqual(double a, double b, double tolerance);
// |a - b| < 10^-n.
bool NearlyEqualPow10(double a, double b, uint16_t n);
// NearlyEqual(a, b, tolerance) or a > b.
bool GreaterOrNearlyEqual(double a, double b, double tolerance);

// Number of characters written after the last '.' of the text (with ignoreTrailingZeros, up to the last
// character after it that is not '0'). "12.3400" gives 4, or 2 when ignoring trailing zeros.
uint16_t CountDecimals(const std::string& text, bool ignoreTrailingZeros);
} // namespace Library::Utils
