/*
 * Pins the exact results of the decimal types in 64, 32 and 16 bits. A value is a signed mantissa
 * and a count of decimal places, so 125 at scale 2 is 1.25. Most tests run a table of inputs
 * through one operation and compare mantissa and scale separately, because 1.5 and 1.50 compare
 * equal yet are different results here. Each test builds its own values, so the order of the tests
 * does not matter. Many cases sit at the limits of a width, where the expected outcome is a wrap,
 * a saturation or an exception, depending on the operation.
 */
#include "foundation/Utils/Decimal.h"

#include "Utils/DecimalText.h"

#include <gtest/gtest.h>
#include <limits>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Library::Utils;

namespace
{
// The two limits are not mirror images: the text of the minimum parses while the text of the
// maximum is refused, and the minimum has no positive counterpart in 64 bits.
constexpr int64_t kDecimalMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kDecimalMin64 = std::numeric_limits<int64_t>::min();

// Compares the representation, not the value: operator== aligns scales and would accept 1.50 for
// 1.5. The mantissa is widened to int64_t so that one helper serves all three widths. A failure is
// reported at the lines in here, so the label has to tell which case it was.
template <typename T>
void ExpectDecimal(const CDecimal<T>& d, int64_t mantissa, uint16_t scale, const std::string& what)
{
    EXPECT_EQ(static_cast<int64_t>(d.Mantissa()), mantissa) << what;
    EXPECT_EQ(d.Scale(), scale) << what;
}
} // namespace

// The regular expression serves as the specification and the hand-written matcher has to give the
// same answer, first for chosen texts and then for every short text over a small alphabet.
TEST(DecimalText, HandMatcherAgreesWithThePattern)
{
    // Every part is optional, so the empty text, "-", "." and "-." match although they hold no
    // digit. regex_match has to consume the whole text, which is why "1\n" does not match.
    const std::regex pattern("^-?[0-9]*\\.?[0-9]*$", std::regex::ECMAScript);
    // The brackets in the failure message make blanks, line ends and the empty text visible.
    const auto agree = [&](const std::string& text)
    { EXPECT_EQ(Detail::IsPlainDecimalText(text), std::regex_match(text, pattern)) << "[" << text << "]"; };
    // The texts with a NUL byte are built with an explicit length, since construction from the
    // bare literal would stop at the NUL. Bytes above 0x7F matter because char may be signed, and
    // the non-ASCII digit because only 0 to 9 count as digits.
    const std::vector<std::string> table = {
        "",
        "-",
        ".",
        "-.",
        "0",
        "12.50",
        "-0.05",
        "-.5",
        "123.",
        "007.50",
        "+1",
        "1e5",
        " 1",
        "1 ",
        "1,5",
        "1.2.3",
        "--1",
        "-1-",
        "12a",
        "\n",
        "1\n",
        "\n1",
        "1\r",
        std::string("1\0", 2),
        std::string("\0", 1),
        "\xB9",
        "1\xB9",
        "\xD0\xB0",
        "\xFF",
        "٣",
        "9223372036854775807",
        "-9223372036854775808",
        "0.00000000000000000001",
        "..",
        "-..1",
        ".-1",
        "1.-",
        "0x10",
        "1_000",
        "\t1",
    };
    for (const auto& text : table)
        agree(text);

    // Every text of up to four characters over an alphabet of the interesting characters.
    const std::string alphabet = std::string("-.09+e \n\xB9") + '\0';
    // Holds all texts of the current length. Each round appends each of the ten alphabet
    // characters to each of them, so the four rounds check 10 + 100 + 1000 + 10000 = 11110 texts.
    std::vector<std::string> level = {""};
    for (int length = 1; length <= 4; ++length)
    {
        std::vector<std::string> next;
        for (const auto& prefix : level)
            for (const char c : alphabet)
            {
                next.push_back(prefix + c);
                agree(next.back());
            }
        level = std::move(next);
    }
}

TEST(Decimal, ParsesPlainDecimalTexts)
{
    struct Case
    {
        std::string text;
        // Normalizing drops trailing zeros of the fraction only: "12.50" becomes 125 at scale 1,
        // but "100" keeps its zeros because its scale is already 0.
        bool normalize;
        int64_t mantissa;
        uint16_t scale;
    };
    // The scale is the number of digits after the point, so "-0.05" gives -5 at scale 2 and "123."
    // gives scale 0. Texts without a digit and texts that are not a plain decimal both give 0 at
    // scale 0, so the result alone does not distinguish them from a real zero.
    const std::vector<Case> cases = {
        {"12.50", false, 1250, 2},
        {"12.50", true, 125, 1},
        {"-0.05", false, -5, 2},
        {"-.5", false, -5, 1},
        {"123.", false, 123, 0},
        {"007.50", false, 750, 2},
        {"100", true, 100, 0},
        {"0.000", true, 0, 0},
        {"", false, 0, 0},
        {"-", false, 0, 0},
        {".", false, 0, 0},
        {"-9223372036854775808", false, kDecimalMin64, 0},
        {"-99999999999999999999", false, kDecimalMin64, 0}, // a negative overflow saturates silently
        {"0.00000000000000000001", false, 1, 20},
        // Not a plain decimal: Zero.
        {"+1", false, 0, 0},
        {"1e5", false, 0, 0},
        {" 1", false, 0, 0},
        {"1,5", false, 0, 0},
        {"1.2.3", false, 0, 0},
        {"12a", false, 0, 0},
        {"1\n", false, 0, 0},
    };
    for (const auto& c : cases)
        ExpectDecimal(CDecimal64(c.text, c.normalize), c.mantissa, c.scale, c.text);

    // The narrow widths saturate at the 32-bit limits and cut to 16 bits without an error.
    ExpectDecimal(CDecimal32("3000000000", false), 2147483647, 0, "32 high");
    ExpectDecimal(CDecimal32("-3000000000", false), -2147483648LL, 0, "32 low");
    ExpectDecimal(CDecimal32("12.5", false), 125, 1, "32");
    // 70000 is within the 32-bit limits, so nothing saturates; keeping the low 16 bits leaves
    // 70000 - 65536 = 4464.
    ExpectDecimal(CDecimal16("70000", false), 4464, 0, "16 cut");
    ExpectDecimal(CDecimal16("-1.25", true), -125, 2, "16");
}

// The limit applies to the digits without the point, not to the value: "0.12345678901234567890" is
// below one and still overflows. Only the positive side throws; a negative overflow saturates, as
// the parsing table above shows.
TEST(Decimal, ParsingRefusesSixtyFourBitOverflow)
{
    // The message is the converted digits: the text with its point removed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"9223372036854775807", "9223372036854775807"}, // the largest value itself is refused
        {"99999999999999999999", "99999999999999999999"},
        {"0.12345678901234567890", "012345678901234567890"},
        {"922337203685477580.7", "9223372036854775807"},
    };
    for (const auto& [text, message] : cases)
    {
        // A try block rather than EXPECT_THROW, because the message is checked as well as the
        // type.
        try
        {
            CDecimal64 d(text, false);
            ADD_FAILURE() << text << " parsed as " << d.ToString();
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
    // One below the maximum is the largest mantissa the parser accepts, wherever the point stands.
    ExpectDecimal(CDecimal64("9223372036854775806", false), kDecimalMax64 - 1, 0, "max-1");
    ExpectDecimal(CDecimal64("92233720368547758.06", false), kDecimalMax64 - 1, 2, "max-1 with a point");
}

TEST(Decimal, ComparesAcrossScales)
{
    struct Case
    {
        CDecimal64 a;
        CDecimal64 b;
        int order; // -1 a < b, 0 equal, 1 a > b
    };
    // The pair 123 and 123.01 guards the direction of alignment: cutting both to the smaller scale
    // would make them equal.
    const std::vector<Case> cases = {
        {{150, 2}, {15, 1}, 0}, {{1, 0}, {1, 1}, 1}, {{1, 1}, {1, 0}, -1},       {{-5, 1}, {0, 0}, -1},
        {{-50, 2}, {-5, 1}, 0}, {{0, 3}, {0, 0}, 0}, {{123, 0}, {12301, 2}, -1},
    };
    // All six operators are checked against the one expected order, so they cannot contradict each
    // other for a pair in the table.
    for (const auto& c : cases)
    {
        const std::string what = c.a.ToString() + " ? " + c.b.ToString();
        EXPECT_EQ(c.a == c.b, c.order == 0) << what;
        EXPECT_EQ(c.a != c.b, c.order != 0) << what;
        EXPECT_EQ(c.a < c.b, c.order < 0) << what;
        EXPECT_EQ(c.a > c.b, c.order > 0) << what;
        EXPECT_EQ(c.a <= c.b, c.order <= 0) << what;
        EXPECT_EQ(c.a >= c.b, c.order >= 0) << what;
    }
    EXPECT_TRUE(CDecimal16(150, 2) == CDecimal16(15, 1));
    // -1 is less than -0.9 although the bare mantissas, -1 and -9, are ordered the other way.
    EXPECT_TRUE(CDecimal32(-1, 0) < CDecimal32(-9, 1));
    EXPECT_TRUE(CDecimal64(-1, 3).IsNegative());
    EXPECT_FALSE(CDecimal64(0, 3).IsNegative());
    EXPECT_TRUE(CDecimal64(0, 3).IsNonNegative());
    EXPECT_TRUE(CDecimal64(1, 3).IsPositive());
}

TEST(Decimal, ScaleChanges)
{
    CDecimal64 d(125, 2);
    // With true as the second argument the change must lose no digit: 1.25 does not fit one place,
    // so the call returns false and leaves the value untouched. With false the extra digit is cut.
    EXPECT_FALSE(d.SetScale(1, true));
    ExpectDecimal(d, 125, 2, "exact keeps");
    EXPECT_TRUE(d.SetScale(1, false));
    ExpectDecimal(d, 12, 1, "truncated");
    CDecimal64 n(-125, 2);
    n.Rescale(1);
    // -1.25 becomes -1.2 and not -1.3: lowering the scale cuts the digits and does not take the
    // floor.
    ExpectDecimal(n, -12, 1, "toward zero");
    ExpectDecimal(CDecimal64(12, 1).WithScale(3), 1200, 3, "raised");
    CDecimal64 e(1200, 3);
    EXPECT_TRUE(e.SetScale(1, true));
    ExpectDecimal(e, 12, 1, "exact");

    // Lowering by 19 places or more leaves nothing of the mantissa, in every width.
    CDecimal64 wide(kDecimalMin64, 25);
    // The refused call must leave the value as it was, because the next line lowers the same
    // object.
    EXPECT_FALSE(wide.SetScale(0, true));
    EXPECT_TRUE(wide.SetScale(0, false));
    ExpectDecimal(wide, 0, 0, "64 beyond the table");
    CDecimal16 narrow(5, 40);
    narrow.Rescale(0);
    ExpectDecimal(narrow, 0, 0, "16 beyond the table");
    // 17 places are fewer than 19, but 10^17 is far beyond 32 bits, so the power cannot be held in
    // the mantissa's own type.
    CDecimal32 narrow32(-7, 17);
    narrow32.Rescale(0);
    ExpectDecimal(narrow32, 0, 0, "32");
    // Raising wraps around in the mantissa's width.
    ExpectDecimal(CDecimal16(5, 0).WithScale(4), static_cast<int16_t>(50000), 4, "16 wraps");

    // Normalize stops at scale 0: -5.0 becomes -5, while 1000 at scale 0 keeps its zeros. A zero
    // loses its scale altogether.
    struct NormCase
    {
        CDecimal64 in;
        int64_t mantissa;
        uint16_t scale;
    };
    for (const auto& c : std::vector<NormCase>{
             {{1200, 3}, 12, 1}, {{0, 5}, 0, 0}, {{-50, 1}, -5, 0}, {{7, 0}, 7, 0}, {{1000, 0}, 1000, 0}})
    {
        CDecimal64 v = c.in;
        ExpectDecimal(v.Normalize(), c.mantissa, c.scale, c.in.ToString());
    }

    // Multiplying by a power of ten uses up the scale first and touches the mantissa only for what
    // is left. For 0.5 times 10^3 one power takes the scale from 1 to 0 and the other two turn 5
    // into 500.
    ExpectDecimal(CDecimal64(5, 1).MultiplyByPow10(3), 500, 0, "x10^3");
    ExpectDecimal(CDecimal64(5, 4).MultiplyByPow10(2), 5, 2, "x10^2");
    ExpectDecimal(CDecimal64(5, 1).MultiplyBy100(), 50, 0, "x100");
    // Dividing by a power of ten only raises the scale, so no digit of the mantissa is lost.
    ExpectDecimal(CDecimal64(5, 0).DivideBy100(), 5, 2, "/100");
    ExpectDecimal(CDecimal64(5, 1).DivideByPow10(3), 5, 4, "/10^3");
}

// The result is not the printed length. In these cases it is the smallest n for which 10^n reaches
// the magnitude of the whole part, so 1 gives 0, 10 gives 1 and 100 gives 2, but 101 gives 3. The
// sign and the decimals do not count.
TEST(Decimal, IntegerDigits)
{
    const std::vector<std::pair<CDecimal64, uint16_t>> cases = {
        {{5, 1}, 0},    {{1, 0}, 0},     {{10, 0}, 1},
        {{100, 0}, 2},  {{101, 0}, 3},   {{0, 0}, 0},
        {{-101, 0}, 3}, {{12345, 2}, 3}, {{kDecimalMin64, 0}, 19},
    };
    for (const auto& [d, digits] : cases)
        EXPECT_EQ(d.IntegerDigits(), digits) << d.ToString();
}

TEST(Decimal, AddSubtractRemainderAlignAndWrap)
{
    // The operands are brought to the larger scale before adding: 1.5 becomes 150 at scale 2, and
    // 150 + 25 = 175.
    ExpectDecimal(CDecimal64(15, 1) + CDecimal64(25, 2), 175, 2, "+");
    ExpectDecimal(CDecimal64(15, 1) - CDecimal64(25, 2), 125, 2, "-");
    // 2^62 + 2^62 is 2^63, one more than the maximum, which wraps to the minimum.
    ExpectDecimal(CDecimal64(int64_t{1} << 62, 0) + CDecimal64(int64_t{1} << 62, 0), kDecimalMin64, 0,
                  "wraps");
    ExpectDecimal(CDecimal64(kDecimalMin64, 0) - CDecimal64(1, 0), kDecimalMax64, 0, "wraps down");
    ExpectDecimal(CDecimal16(32767, 0) + CDecimal16(1, 0), -32768, 0, "16 wraps");
    ExpectDecimal(CDecimal64(-7, 0) % CDecimal64(2, 0), -1, 0, "left sign");
    // Both sides are aligned first: 75 % 20 = 15 at scale 1, which is 1.5.
    ExpectDecimal(CDecimal64(75, 1) % CDecimal64(2, 0), 15, 1, "7.5 % 2");
    // The matching C++ division overflows, and some processors trap on it, so this pair cannot
    // simply be handed to the built-in operator.
    ExpectDecimal(CDecimal64(kDecimalMin64, 0) % CDecimal64(-1, 0), 0, 0, "min % -1");
    // A remainder by zero is reported and gives 0 instead of a crash.
    ExpectDecimal(CDecimal64(7, 1) % CDecimal64(0, 2), 0, 2, "% 0");

    // The accumulator takes over the larger scale as it goes: 1, then 15 at scale 1, then 125 at
    // scale 2.
    CDecimal64 acc(1, 0);
    acc += CDecimal64(5, 1);
    acc -= CDecimal64(25, 2);
    ExpectDecimal(acc, 125, 2, "compound");
}

TEST(Decimal, MultiplyIntegralOrThroughDouble)
{
    // In the integral route mantissas multiply and scales add: 15 * 25 = 375 at scale 1 + 1 = 2.
    ExpectDecimal(CDecimal64(15, 1) * CDecimal64(25, 1), 375, 2, "64");
    ExpectDecimal(CDecimal32(15, 1) * CDecimal32(25, 1), 375, 2, "32");
    ExpectDecimal(CDecimal16(15, 1) * CDecimal16(25, 1), 375, 2, "16 through double");
    // 30 at scale 1 is the product of the operands without their trailing zeros, 15 at scale 1 and
    // 2 at scale 0. The zero that the product itself gains stays.
    ExpectDecimal(CDecimal64(150, 2) * CDecimal64(200, 2), 30, 1, "trailing zeros dropped");
    // The bare product of the mantissas would be 1234567895000000000 at scale 1; the expected
    // scale 0 marks the route through double. The next case has a smaller product and keeps both
    // its zeros and its scale of 6.
    ExpectDecimal(CDecimal64(1234567895, 1) * CDecimal64(1000000000, 0), 123456789500000000, 0, "double");
    ExpectDecimal(CDecimal64(12345678912345, 6) * CDecimal64(1000, 0), 12345678912345000, 6, "integral");
    ExpectDecimal(CDecimal64(15, 1) * 3, 45, 1, "by integer");
    ExpectDecimal(CDecimal16(15, 1) * 3, 45, 1, "16 by integer");
    // A double brings no scale of its own, so the scale comes from the result: 0.75 needs two
    // places.
    ExpectDecimal(CDecimal64(15, 1) * 0.5, 75, 2, "by double");
    ExpectDecimal(CDecimal32(15, 1) * 0.25, 375, 3, "32 by double");
    CDecimal64 m(2, 0);
    m *= CDecimal64(25, 1);
    ExpectDecimal(m, 50, 1, "compound: the product is not normalised");
}

TEST(Decimal, DivideThroughDouble)
{
    // An endless quotient stops at 15 places. This one ends in 4, where rounding to nearest would
    // give 3, so a change of the conversion shows up here first.
    ExpectDecimal(CDecimal64(1, 0) / CDecimal64(3, 0), 333333333333334, 15, "1/3");
    ExpectDecimal(CDecimal64(2, 0) / CDecimal64(3, 0), 666666666666667, 15, "2/3");
    // A quotient that ends keeps only the places it needs: 2.5 is 25 at scale 1.
    ExpectDecimal(CDecimal64(10, 0) / CDecimal64(4, 0), 25, 1, "10/4");
    ExpectDecimal(CDecimal32(1, 0) / CDecimal32(3, 0), 333333333, 9, "32: at most 9 places");
    ExpectDecimal(CDecimal64(10, 0) / 4, 25, 1, "by integer");
    ExpectDecimal(CDecimal64(1, 0) / 0.5, 2, 0, "by double");
    ExpectDecimal(CDecimal32(3, 0) / 1.5, 2, 0, "32 by double");
    // Division by zero: saturated, never undefined.
    ExpectDecimal(CDecimal64(1, 0) / CDecimal64(0, 0), kDecimalMax64, 15, "1/0");
    // Negative saturation stops at the negated maximum, one above the minimum, so that it mirrors
    // the positive case.
    ExpectDecimal(CDecimal64(-1, 0) / CDecimal64(0, 0), -kDecimalMax64, 15, "-1/0");
    ExpectDecimal(CDecimal64(0, 0) / CDecimal64(0, 0), 0, 15, "0/0");
    // Only the absence of an exception is pinned for 16 bits, not the resulting value.
    EXPECT_NO_THROW(CDecimal16(1, 0) / CDecimal16(0, 0));
}

TEST(Decimal, PowAbsDecrement)
{
    ExpectDecimal(CDecimal64(2, 0).Pow(10), 1024, 0, "2^10");
    ExpectDecimal(CDecimal64(4, 0).Pow(0.5), 2, 0, "sqrt");
    ExpectDecimal(CDecimal64(15, 1).Pow(2), 225, 2, "1.5^2");

    const CDecimal64 neg(-5, 1);
    ExpectDecimal(Abs(neg), 5, 1, "copy");
    ExpectDecimal(neg, -5, 1, "original kept");
    CDecimal64 most(kDecimalMin64, 0);
    // 2^63 does not fit in int64_t, so the result is still negative; callers cannot rely on Abs
    // being non-negative for this one mantissa.
    ExpectDecimal(most.Abs(), kDecimalMin64, 0, "most negative stays");
    ExpectDecimal(CDecimal16(-32768, 0).Abs(), -32768, 0, "16 most negative");

    CDecimal64 d(10, 1);
    // The step is one unit of the last place, not one whole: 1.0 becomes 0.9.
    ExpectDecimal(d--, 10, 1, "old value");
    ExpectDecimal(d, 9, 1, "lowered by one unit");
    CDecimal64 low(kDecimalMin64, 0);
    low.Decrement();
    ExpectDecimal(low, kDecimalMax64, 0, "wraps");
}

TEST(Decimal, RoundingModes)
{
    struct Case
    {
        CDecimal64 value;
        RoundingMode mode;
        int64_t mantissa; // of Rounded to one place
    };
    // Up and Down refer to the magnitude: Up moves away from zero and Down toward it, so -1.25
    // gives -1.3 and -1.2. Arithmetic goes to the nearest and takes a tie away from zero, for
    // either sign.
    const std::vector<Case> cases = {
        {{125, 2}, RoundingMode::Arithmetic, 13},
        {{125, 2}, RoundingMode::Up, 13},
        {{125, 2}, RoundingMode::Down, 12},
        {{-125, 2}, RoundingMode::Arithmetic, -13},
        {{-125, 2}, RoundingMode::Up, -13},
        {{-125, 2}, RoundingMode::Down, -12},
        {{121, 2}, RoundingMode::Arithmetic, 12},
        {{121, 2}, RoundingMode::Up, 13},
        {{121, 2}, RoundingMode::Down, 12},
        {{-129, 2}, RoundingMode::Arithmetic, -13},
        {{-129, 2}, RoundingMode::Up, -13},
        {{-129, 2}, RoundingMode::Down, -12},
        {{125, 2}, static_cast<RoundingMode>(7), 13}, // any other value rounds arithmetically
        {{12, 1}, RoundingMode::Up, 12},              // already at the scale
        {{3, 0}, RoundingMode::Up, 30},               // below the scale: only rescaled
    };
    for (const auto& c : cases)
    {
        const std::string what = c.value.ToString() + " " + RoundingModeName(c.mode);
        ExpectDecimal(c.value.Rounded(1, c.mode), c.mantissa, 1, what);
        // The same table runs again in 16 bits; this works because every mantissa in it fits,
        // which a new row has to respect too.
        ExpectDecimal(
            CDecimal16(static_cast<int16_t>(c.value.Mantissa()), c.value.Scale()).Rounded(1, c.mode),
            c.mantissa, 1, "16 " + what);
    }

    // In place the scale is kept; a negative value comes back at the scale of the product with -1.
    ExpectDecimal(CDecimal64(125, 2).Round(1, RoundingMode::Arithmetic), 130, 2, "positive keeps scale");
    // Compared with the positive case above, the value is rounded alike but stored as -13 at scale
    // 1 instead of -130 at scale 2. Code that reads the mantissa after Round has to read the scale
    // too.
    ExpectDecimal(CDecimal64(-125, 2).Round(1, RoundingMode::Arithmetic), -13, 1, "negative");
    ExpectDecimal(CDecimal64(-120, 2).Round(1, RoundingMode::Arithmetic), -12, 1,
                  "negative, nothing to round");
    CDecimal64 twin(-129, 2);
    ExpectDecimal(twin.RoundAndRescale(1, RoundingMode::Down), -12, 1, "in-place twin");

    // The most negative mantissa has a magnitude too; no endless rounding of its absolute value.
    ExpectDecimal(CDecimal64(kDecimalMin64, 2).Rounded(0, RoundingMode::Arithmetic), -92233720368547758, 0,
                  "min");
    // Rounding by more places than the table: defined, the value goes to zero.
    ExpectDecimal(CDecimal64(12345, 25).Rounded(0, RoundingMode::Down), 0, 0, "far below");
    ExpectDecimal(CDecimal64(12345, 25).Rounded(0, RoundingMode::Arithmetic), 0, 0, "far below, arithmetic");
}

TEST(Decimal, RoundingModeNames)
{
    EXPECT_EQ(RoundingModeName(RoundingMode::Arithmetic), "Arithmetic");
    EXPECT_EQ(RoundingModeName(RoundingMode::Up), "Up");
    EXPECT_EQ(RoundingModeName(RoundingMode::Down), "Down");
    EXPECT_EQ(RoundingModeName(static_cast<RoundingMode>(7)), "?");
    // Values below the first mode need the same care as values above the last one.
    EXPECT_EQ(RoundingModeName(static_cast<RoundingMode>(-1)), "?");
}

TEST(Decimal, TextForm)
{
    // The decimals are padded with zeros up to the scale, so -5 at scale 3 is "-0.005"; the sign
    // has to be written on its own there, since the whole part is 0.
    const std::vector<std::pair<CDecimal64, std::string>> cases = {
        {{-5, 3}, "-0.005"},
        {{0, 2}, "0.00"},
        {{12345, 0}, "12345"},
        {{12345, 2}, "123.45"},
        {{100, 2}, "1.00"},
        {{-1, 0}, "-1"},
        {{kDecimalMin64, 2}, "-92233720368547758.08"},
        {{kDecimalMin64, 0}, "-9223372036854775808"},
        {{kDecimalMax64, 19}, "0.9223372036854775807"},
        {{kDecimalMin64, 19}, "-0.9223372036854775808"},
        {{1, 20}, "0.00000000000000000001"},
        {{-12, 22}, "-0.0000000000000000000012"},
    };
    for (const auto& [d, text] : cases)
    {
        EXPECT_EQ(d.ToString(), text);
        // The text parses back to the same mantissa and scale (the largest value itself excepted).
        if (d.Mantissa() != kDecimalMax64)
            ExpectDecimal(CDecimal64(text, false), d.Mantissa(), d.Scale(), text);
    }
    EXPECT_EQ(CDecimal16(-32768, 2).ToString(), "-327.68");
    // Written as a subtraction because 2147483648 does not fit in an int.
    EXPECT_EQ(CDecimal32(-2147483647 - 1, 0).ToString(), "-2147483648");
    // A scale beyond any fixed buffer still gives the whole text.
    const std::string longText = CDecimal64(7, 300).ToString();
    // "0." and 300 decimals make 302 characters: 299 zeros and the 7.
    EXPECT_EQ(longText.size(), 302u);
    EXPECT_EQ(longText.substr(0, 4), "0.00");
    EXPECT_EQ(longText.back(), '7');
    // A zero gives no text at all here, whereas ToString writes "0.00" for the same value.
    EXPECT_EQ(CDecimal64(0, 2).ToStringOrEmpty(), "");
    EXPECT_EQ(CDecimal64(5, 1).ToStringOrEmpty(), "0.5");
}

TEST(Decimal, FromDoubleAndBack)
{
    // The double nearest to 1.005 lies slightly below it, so plain rounding of its exact value
    // would give 100; the conversion has to make up for that error.
    ExpectDecimal(CDecimal64::FromDouble(1.005, 2), 101, 2, "FromDouble");
    // FromDouble takes this tie upward, -1.5 to -1, while FromDoubleRounded below takes -2.5 away
    // from zero to -3.
    ExpectDecimal(CDecimal64::FromDouble(-1.5, 0), -1, 0, "FromDouble half up");
    ExpectDecimal(CDecimal64::FromDoubleRounded(-2.5, 0), -3, 0, "Rounded");
    ExpectDecimal(CDecimal64::FromDoubleRounded(2.675, 2), 268, 2, "Rounded tie");
    // Floor and Ceil forgive an error in the last bits: a double just under 3 counts as 3 and one
    // just over 1 counts as 1. A real fraction such as -2.5 still goes down to -3.
    ExpectDecimal(CDecimal64::FromDoubleFloor(2.9999999999999996, 0), 3, 0, "Floor");
    ExpectDecimal(CDecimal64::FromDoubleFloor(-2.5, 0), -3, 0, "Floor negative");
    ExpectDecimal(CDecimal64::FromDoubleCeil(1.0000000000000002, 0), 1, 0, "Ceil");
    ExpectDecimal(CDecimal32::FromDoubleRounded(2.675, 2), 268, 2, "32 Rounded");
    ExpectDecimal(CDecimal16::FromDouble(700.0, 2), 4464, 2, "16 cut");
    ExpectDecimal(CDecimal16::FromDouble(1.005, 2), 101, 2, "16");

    EXPECT_DOUBLE_EQ(CDecimal64(12345, 2).ToDouble(), 123.45);
    // 10^20 is beyond int64_t, so the divisor cannot come from a 64-bit integer power.
    EXPECT_DOUBLE_EQ(CDecimal64(1, 20).ToDouble(), 1e-20);
    EXPECT_DOUBLE_EQ(CDecimal16(-5, 1).ToDouble(), -0.5);
}
