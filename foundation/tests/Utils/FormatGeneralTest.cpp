// The exact double formatter against printf's "%.*g" over a large table of values: its short path writes
// the values without an exponent itself, and every value it leaves goes to the general formatter.

#include "foundation/Utils/DataOutStream.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using Library::Utils::DataLogging::FormatGeneral;
using Library::Utils::DataLogging::GeneralTextRoom;

double FromBits(uint64_t bits)
{
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint64_t ToBits(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Values the short path must get right: whole numbers, halves and ties at the 15th digit, 15 and 16
// significant digits, the doubles next to every power of ten and to the bounds of positional notation,
// and the values outside it (tiny, huge, subnormal, infinite, NaN).
std::vector<double> Table()
{
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  -1.0,
                                  0.5,
                                  1000.0,
                                  900.5,
                                  1e6,
                                  0.0001,
                                  0.00009999999999999999,
                                  0.001,
                                  0.1,
                                  0.3,
                                  2.675,
                                  1.005,
                                  99.95,
                                  123456789012345.0,
                                  999999999999999.0,
                                  999999999999999.4,
                                  999999999999999.5,
                                  99999999999999.95,
                                  0.99999999999999995,
                                  0.999999999999999,
                                  1e15,
                                  9007199254740991.0,
                                  9007199254740992.0,
                                  1e-300,
                                  1e300,
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::denorm_min(),
                                  FromBits(0x000fffffffffffffull),
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::epsilon(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::quiet_NaN()};
    // Each power of ten in reach and its neighbours, a few units in the last place away.
    for (int exponent = -6; exponent <= 17; ++exponent)
    {
        const double power = std::pow(10.0, exponent);
        for (int step = -3; step <= 3; ++step)
            values.push_back(FromBits(ToBits(power) + static_cast<uint64_t>(static_cast<int64_t>(step))));
    }
    std::mt19937_64 random(1261);
    for (int i = 0; i < 20000; ++i)
    {
        // Any bit pattern.
        values.push_back(FromBits(random()));
        // Random doubles across the magnitudes of positional notation and beyond it.
        const double unit = std::ldexp(static_cast<double>(random() >> 11), -53);
        values.push_back((unit + 0.1) * std::pow(10.0, static_cast<double>(random() % 26) - 7));
        // Whole numbers, up to 2^53 and past it.
        values.push_back(static_cast<double>(random() >> (random() % 64)));
        // Amounts with a few decimals, as positions and prices hold them, and their halves.
        const double amount = static_cast<double>(static_cast<int64_t>(random() % 2000000001) - 1000000000) /
                              std::pow(10.0, static_cast<double>(random() % 7));
        values.push_back(amount);
        values.push_back(amount + 0.5);
        // 15 and 16 significant digits; with a last digit 5 the 16-digit ones are ties at 15 digits
        // that the nearest double puts on one side or the other (or exactly on them, for the halves).
        const auto digits15 = static_cast<double>(100000000000000ull + random() % 900000000000000ull);
        const auto digits16 = static_cast<double>(1000000000000000ull + random() % 9000000000000000ull);
        const auto tie16 = static_cast<double>((100000000000000ull + random() % 900000000000000ull) * 10 + 5);
        const double shift = std::pow(10.0, static_cast<double>(random() % 20));
        values.push_back(digits15 / shift);
        values.push_back(digits16 / shift);
        values.push_back(tie16 / shift);
        values.push_back(-tie16 / shift);
        // Exact halves at the 15th digit: a whole number of 15 digits and a half, scaled by powers of two.
        values.push_back(std::ldexp(digits15 + 0.5, -static_cast<int>(random() % 50)));
    }
    return values;
}

// FormatGeneral's text of every value at every precision, against printf's "%.*g".
void ExpectAsPrintf(const std::vector<double>& values, std::initializer_list<int> precisions)
{
    for (const int precision : precisions)
        for (const double value : values)
        {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*g", precision, value);
            char text[GeneralTextRoom];
            const std::size_t length = FormatGeneral(text, value, precision);
            ASSERT_EQ(std::string(text, length), expected)
                << "precision " << precision << ", bits " << std::hex << ToBits(value);
        }
}
} // namespace

TEST(FormatGeneral, WritesAsPrintfGeneralForEveryValueOfTheTable)
{
    const std::vector<double> values = Table();
    ExpectAsPrintf(values, {1, 2, 6, 12, 14, 15, 16, 17});
}

// The paths for whole numbers and for amounts of one or two decimals at their bounds: every count of
// digits (the numbers on both sides of each power of ten), magnitudes next to 10^-1 and 10^-2 where
// the decimals stop being the text, and decimals that end in a zero.
TEST(FormatGeneral, WholeNumbersAndAmountsOfOneOrTwoDecimalsAtTheirBoundsWriteAsPrintf)
{
    std::vector<double> values;
    for (uint64_t power = 1; power <= 10000000000000000ull; power *= 10)
        for (const uint64_t whole : {power - 1, power, power + 1})
            for (const double fraction : {0.0, 0.5, 0.25, 0.1, 0.05, 0.01, 0.99, 0.9})
            {
                values.push_back(static_cast<double>(whole) + fraction);
                values.push_back(-(static_cast<double>(whole) + fraction));
            }
    for (const double bound : {0.1, 0.01, 0.001, 0.0001})
        for (int step = -4; step <= 4; ++step)
            values.push_back(FromBits(ToBits(bound) + static_cast<uint64_t>(static_cast<int64_t>(step))));
    for (int hundredths = 0; hundredths <= 1000; ++hundredths)
        values.push_back(hundredths / 100.0);
    ExpectAsPrintf(values, {1, 2, 3, 5, 6, 14, 15, 16});
}

// The digit writer's fixed-point fractions against the library's digits: every number within a few
// thousand of each power of ten up to 10^9 (where a fraction's excess would first show, in the last pair
// of the longest numbers of each length) and a stride through all numbers of up to eight digits.
TEST(WholeNumber, EveryNumberNearEachPowerOfTenAndAcrossEightDigits)
{
    std::vector<uint64_t> values;
    for (uint64_t power = 10; power <= 1000000000; power *= 10)
        for (uint64_t value = power > 3000 ? power - 3000 : 0; value < power + 3000; ++value)
            values.push_back(value);
    for (uint64_t value = 0; value < 100000000; value += 997)
        values.push_back(value);
    for (const uint64_t value : values)
    {
        char expected[24];
        const char* expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
        char text[24];
        const char* end = Library::Utils::DataLogging::WriteWholeNumber(text, value);
        ASSERT_EQ(std::string(text, static_cast<std::size_t>(end - text)),
                  std::string(expected, static_cast<std::size_t>(expectedEnd - expected)))
            << value;
    }
}

// The inline digit writer against the library's: every count of digits, on both sides of each power of
// ten, up to its bound of 10^16.
TEST(WholeNumber, WritesTheDecimalDigitsOfEveryLength)
{
    std::vector<uint64_t> values = {0, 9, 42};
    for (uint64_t power = 10; power <= 1000000000000000ull; power *= 10)
        for (const uint64_t value : {power - 1, power, power + 1, power * 5 + 7})
            values.push_back(value);
    values.push_back(9999999999999999ull);
    values.push_back(4294967295ull);
    for (const uint64_t value : values)
    {
        char expected[24];
        const char* expectedEnd = std::to_chars(expected, expected + sizeof expected, value).ptr;
        char text[24];
        const char* end = Library::Utils::DataLogging::WriteWholeNumber(text, value);
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(end - text)),
                  std::string(expected, static_cast<std::size_t>(expectedEnd - expected)))
            << value;
    }
}
