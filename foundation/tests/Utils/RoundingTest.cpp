#include "foundation/Utils/Rounding.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace Library::Utils;

namespace
{
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

TEST(Rounding, PowersOfTenComeFromExactTables)
{
    for (int n = -63; n <= 63; ++n)
    {
        const std::string literal = "1e" + std::to_string(n);
        EXPECT_EQ(Pow10(n), std::strtod(literal.c_str(), nullptr)) << literal;
    }
    EXPECT_EQ(Pow10(64), std::pow(10.0, 64));
    EXPECT_EQ(Pow10(-64), std::pow(10.0, -64));

    uint64_t expected = 1;
    for (uint32_t n = 0; n < 20; ++n, expected *= 10)
        EXPECT_EQ(Pow10Int(n), expected) << n;
    EXPECT_EQ(Pow10Int(19), 10000000000000000000ULL);
    // Past the table: the documented overflow value, never a read beyond it.
    for (const uint32_t n : {20u, 21u, 1000u, std::numeric_limits<uint32_t>::max()})
        EXPECT_EQ(Pow10Int(n), 9223372036854775808ULL) << n;
    EXPECT_EQ(PowInt(2.0, 10), 1024.0);
}

TEST(Rounding, CeilWithinCountsIntegerDigits)
{
    const std::vector<std::pair<double, int32_t>> cases = {{1, 0},   {5, 1},   {10, 1},    {99, 2},
                                                           {100, 2}, {101, 3}, {1e15, 15}, {0.5, 0}};
    for (const auto& [magnitude, digits] : cases)
        EXPECT_EQ(CeilWithin(std::log10(magnitude), 1e-8), digits) << magnitude;
    // Out-of-range and not-a-number inputs give the overflow value instead of undefined behaviour.
    EXPECT_EQ(CeilWithin(-kInf, 1e-8), kMin32);
    EXPECT_EQ(CeilWithin(kNaN, 1e-8), kMin32);
    EXPECT_EQ(CeilWithin(3e9, 0), kMin32);
}

// The digit count by table must be the log10 count for every positive double: at and around each bound
// of a count (one unit in the last place and more away, on either side of the margin where log10
// decides), at the powers of ten, at the table's ends and over a sweep of magnitudes.
TEST(Rounding, TolerantDigitsAreTheLog10Count)
{
    std::vector<double> values = {std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  1e-63,
                                  1e-40,
                                  1e-39,
                                  1e20,
                                  1e21,
                                  9.2233720368547758e18,
                                  std::numeric_limits<double>::max(),
                                  kInf};
    for (int exponent = -42; exponent <= 22; ++exponent)
    {
        const double power = std::pow(10.0, exponent);
        const double bound = power * 1.0000000230258509;
        for (const double at : {power, bound})
        {
            double below = at;
            double above = at;
            for (int step = 0; step < 8;
                 ++step, below = std::nextafter(below, 0.0), above = std::nextafter(above, kInf))
            {
                values.push_back(below);
                values.push_back(above);
            }
            for (const double relative : {1e-13, 1e-12, 1e-10, 9e-10, 1e-9, 1.1e-9, 2e-9, 1e-8, 1e-6, 0.3})
            {
                values.push_back(at * (1 - relative));
                values.push_back(at * (1 + relative));
            }
        }
        for (const double within : {0.5, 1.5, 2.0, 3.16227766, 5.0, 9.9999999})
            values.push_back(power * within);
    }
    // A fixed sweep of magnitudes 1e-45 .. 1e25 (the same on every run).
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (int i = 0; i < 200000; ++i)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        values.push_back(
            std::pow(10.0, -45.0 + 70.0 * static_cast<double>(state >> 11) / 9007199254740992.0));
    }
    for (const double v : values)
        ASSERT_EQ(TolerantDigits(v), CeilWithin(std::log10(v), 1e-8)) << std::hexfloat << v;
}

TEST(Rounding, TolerantFloorAndCeiling)
{
    struct Case
    {
        double v;
        int64_t floor;
        int64_t ceil;
    };
    const std::vector<Case> cases = {
        {2.9999999999999996, 3, 3},
        {2.99999, 2, 3},
        {1.0000000000000002, 1, 1},
        {-2.5, -3, -2},
        {2.5, 2, 3},
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {1e-70, 0, 0},
        {-1e-70, 0, 0},
        {1e17 + 16, 100000000000000016, 100000000000000016}, // above 15 digits: plain floor and ceil
        {1e19, kMax64, kMax64},
        {9223372036854775807.0, kMax64, kMax64},
        {-1e19, -kMax64, -kMax64},
        {kInf, kMax64, kMax64},
        {-kInf, -kMax64, -kMax64},
        {kNaN, 0, 0},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FloorTolerant(c.v), c.floor) << c.v;
        EXPECT_EQ(CeilTolerant(c.v), c.ceil) << c.v;
    }

    struct Case32
    {
        double v;
        int32_t floor;
        int32_t ceil;
    };
    const std::vector<Case32> cases32 = {
        {2.9999999999999996, 3, 3},
        {-2.5, -3, -2},
        {2147483646.5, 2147483646, 2147483647},
        {2147483647.0, kMax32, kMax32},
        {3e9, kMax32, kMax32},
        {-3e9, -kMax32, -kMax32},
        {kNaN, 0, 0},
    };
    for (const auto& c : cases32)
    {
        EXPECT_EQ(FloorTolerant32(c.v), c.floor) << c.v;
        EXPECT_EQ(CeilTolerant32(c.v), c.ceil) << c.v;
    }
}

TEST(Rounding, RoundingToScale)
{
    struct Case
    {
        double v;
        uint16_t scale;
        int64_t awayFromZero;
        int64_t scaled; // ScaleDouble: half up with the fixed nudge
    };
    const std::vector<Case> cases = {
        {2.675, 2, 268, 268},                      // 2.67499999999999982 counts as the tie
        {-2.5, 0, -3, -2},      {-1.5, 0, -2, -1}, // ties of ScaleDouble go toward plus infinity
        {1.5, 0, 2, 2},         {0.0, 2, 0, 0},
        {1.005, 2, 101, 101}, // both nudges cover the representation error of 1.005
        {1.235, 2, 124, 124},   {-1.004, 2, -100, -100},
        {123.456, 0, 123, 123},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(RoundHalfAwayFromZero(c.v, c.scale), c.awayFromZero) << c.v;
        EXPECT_EQ(RoundHalfAwayFromZero32(c.v, c.scale), static_cast<int32_t>(c.awayFromZero)) << c.v;
        EXPECT_EQ(ScaleDouble(c.v, c.scale), c.scaled) << c.v;
        EXPECT_EQ(ScaleDouble32(c.v, c.scale), static_cast<int32_t>(c.scaled)) << c.v;
    }
    EXPECT_EQ(RoundToInt64(-2.5), -3);
    EXPECT_EQ(RoundToInt64(2.5), 3);
    EXPECT_EQ(RoundToInt64HalfUp(-2.5), -2);
    EXPECT_EQ(RoundToInt64HalfUp(2.5), 3);
    EXPECT_DOUBLE_EQ(RoundDouble(1.005, 2), 1.01);
    EXPECT_DOUBLE_EQ(RoundDouble(-1.5, 0), -1.0);

    // The tolerant rounding saturates; the plain scaling has no guard and gives the overflow value.
    EXPECT_EQ(RoundHalfAwayFromZero(1e300, 2), kMax64);
    EXPECT_EQ(RoundHalfAwayFromZero32(1e10, 0), kMax32);
    EXPECT_EQ(RoundHalfAwayFromZero(kNaN, 2), 0);
    EXPECT_EQ(ScaleDouble(1e300, 0), kMin64);
    EXPECT_EQ(ScaleDouble(kNaN, 2), kMin64);
    EXPECT_EQ(ScaleDouble32(1e10, 0), kMin32);
    EXPECT_EQ(RoundToInt64HalfUp(kInf), kMin64);
}

TEST(Rounding, DecimalPlacesOfDoubles)
{
    const std::vector<std::pair<double, uint16_t>> cases = {
        {0.1, 1},
        {123.456, 3},
        {1.0, 0},
        {1.0 / 3, 15},
        {1e-5, 5},
        {2e16, 0},
        {100.0, 0},
        {-0.25, 2},
        {1e-70, 0},
        {0.0, 0},
        {2.675, 3},
        {-123456.789, 3},
        {1e15 + 0.5, 0},
        // No integer digits left for 15 significant ones: the count is capped by the conversion.
        {kInf, 15},
        {-kInf, 15},
        {kNaN, 15},
    };
    for (const auto& [v, places] : cases)
        EXPECT_EQ(DecimalPlaces(v), places) << v;
}

TEST(Rounding, DecimalPlacesWithinEndsForEveryInput)
{
    const std::vector<std::pair<double, uint16_t>> cases = {
        {0.125, 3}, {-0.125, 3}, {7.0, 0}, {0.5, 1}, {12.34, 2}, {0.0, 0}, {1e-12, 0},
    };
    for (const auto& [v, places] : cases)
        EXPECT_EQ(DecimalPlacesWithin(v, 1e-9), places) << v;

    // Inputs for which the search has no end: not finite, too large, or without a positive tolerance.
    struct Bad
    {
        double v;
        double tolerance;
    };
    const std::vector<Bad> bad = {
        {kInf, 1e-9},
        {-kInf, 1e-9},
        {kNaN, 1e-9},
        {0.1, 0.0},
        {0.1, -1.0},
        {0.1, kNaN},
        {9223372036854775808.0, 1e-9},
        {-1e300, 1e-9},
        // The factor leaves the range of doubles before the product becomes whole.
        {1.2345678901234567e-300, 1e-310},
    };
    for (const auto& b : bad)
        EXPECT_EQ(DecimalPlacesWithin(b.v, b.tolerance), 0) << b.v << " " << b.tolerance;
    // A value without a short decimal form ends once the product is whole as a double.
    EXPECT_LE(DecimalPlacesWithin(1.0 / 3, 1e-9), 17);
    // Tiny values with a tinier tolerance are searched as far as the doubles reach.
    EXPECT_EQ(DecimalPlacesWithin(1e-300, 1e-310), 303);
}

TEST(Rounding, TolerantComparisons)
{
    EXPECT_FALSE(NearlyEqual(1.0, 1.0 + 1e-9, 1e-9)); // strict
    EXPECT_TRUE(NearlyEqual(1.0, 1.0 + 1e-10, 1e-9));
    EXPECT_TRUE(GreaterOrNearlyEqual(1.0, 1.0 + 1e-12, 1e-9));
    EXPECT_TRUE(GreaterOrNearlyEqual(2.0, 1.0, 1e-9));
    EXPECT_FALSE(GreaterOrNearlyEqual(1.0, 1.1, 1e-9));
    EXPECT_TRUE(NearlyEqualPow10(1.0, 1.001, 2));
    EXPECT_FALSE(NearlyEqualPow10(1.0, 1.02, 2));
}

TEST(Rounding, CountDecimalsOfTexts)
{
    struct Case
    {
        std::string text;
        uint16_t count;
        uint16_t ignoringTrailingZeros;
    };
    const std::vector<Case> cases = {
        {"12.3400", 4, 2}, {"15", 0, 0},     {"", 0, 0},   {"1.5.25", 2, 2}, {"3.", 0, 0},
        {"1.000", 3, 0},   {"1.0001", 4, 4}, {".5", 1, 1}, {"-0.05", 2, 2},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CountDecimals(c.text, false), c.count) << c.text;
        EXPECT_EQ(CountDecimals(c.text, true), c.ignoringTrailingZeros) << c.text;
    }
}
