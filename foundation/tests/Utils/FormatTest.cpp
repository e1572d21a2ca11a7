/*
 * Pins down the text helpers of Library::Utils: bounded printf-style formatting, number-to-text
 * conversion, numeric and version checks, and splitting and joining of lists. Several tests run a
 * table of inputs with expected results and stream the input into the assertion, so a failing row
 * names itself. Output buffers and token lists start out holding junk such as '#' or "stale",
 * which exposes a helper that writes too far or adds to old content. Split and Tokenize must agree
 * on skipping empty fields, while SplitEx is the variant that keeps them. The tests share no state
 * and can run in any order.
 */
#include "foundation/Utils/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

using namespace Library::Utils;

namespace
{
using Tokens = std::vector<std::string>;
} // namespace

TEST(FormatBuf, CutsLongTextAfter2047CharactersAndTerminates)
{
    const std::string longText(3000, 'x');
    // The 16 spare bytes give an overlong write a place to land inside the array, where the '#'
    // fill makes it visible.
    char buf[FormatBufSize + 16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(FormatBuf(buf, "%s", longText.c_str()), buf);
    EXPECT_EQ(std::strlen(buf), 2047u);
    EXPECT_EQ(buf[2047], '\0');
    EXPECT_EQ(buf[2048], '#'); // nothing written past the 2048 bytes

    // The buffer still holds the long run of 'x' here, so the short result reads correctly only if
    // its own terminator is written right behind it.
    EXPECT_STREQ(FormatBuf(buf, "%d-%s", 7, "ab"), "7-ab");
    EXPECT_STREQ(FormatBuf(buf, "%s", ""), "");
}

TEST(FormatExceptionF, KeepsFormattedMessageCutAt2047)
{
    try
    {
        throw ExceptionF("bad value '%s' at %d", "abc", 12);
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "bad value 'abc' at 12");
    }
    const std::string longText(5000, 'y');
    const ExceptionF big("%s", longText.c_str());
    EXPECT_EQ(std::strlen(big.what()), 2047u);
    const ExceptionF copy = big; // copies keep their own text
    EXPECT_STREQ(copy.what(), big.what());
}

TEST(FormatNumbersToText, PlainDecimalDigits)
{
    // The minimum of a signed type has no positive counterpart (32768 does not fit int16_t), so a
    // conversion that negates first and then prints digits would break on these rows.
    EXPECT_EQ(Int16ToString(std::numeric_limits<int16_t>::min()), "-32768");
    EXPECT_EQ(Int32ToString(-42), "-42");
    EXPECT_EQ(Int32ToString(std::numeric_limits<int32_t>::min()), "-2147483648");
    EXPECT_EQ(UInt32ToString(4294967295u), "4294967295");
    EXPECT_EQ(Int64ToString(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(UInt64ToString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(Int64ToString(1234567), "1234567"); // no grouping
    EXPECT_EQ(StringToString("abc"), "abc");
}

TEST(FormatNumbersToText, DoubleFixedDecimalsFromExactValue)
{
    struct Case
    {
        double value;
        uint16_t decimals;
        const char* text;
    };
    // Digits come from the stored binary value, not from the shortest decimal form: 0.1 with 20
    // decimals shows the tail 555. -0.125 is stored exactly, so two decimals are a true tie
    // between -0.12 and -0.13, and the even digit wins.
    const Case cases[] = {
        {1.005, 2, "1.00"}, // the nearest double lies just below 1.005
        {2.5, 0, "2"},      // exact tie rounds to even, as the C library does
        {3.5, 0, "4"},
        {-0.125, 2, "-0.12"},
        {12.0, 3, "12.000"},
        {-1.5, 1, "-1.5"},
        {1e20, 1, "100000000000000000000.0"},
        {0.1, 20, "0.10000000000000000555"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleToString(c.value, c.decimals), c.text) << c.value << " / " << c.decimals;

    // The largest double with many decimals fits: 309 integer digits, the point, the decimals.
    const std::string huge = DoubleToString(std::numeric_limits<double>::max(), 500);
    EXPECT_EQ(huge.size(), 309u + 1 + 500);
    // One sign plus 309 digits; with 0 decimals no point is written.
    EXPECT_EQ(DoubleToString(-std::numeric_limits<double>::max(), 0).size(), 310u);
}

TEST(FormatNumbersToText, MantissaAtScale)
{
    struct Case
    {
        int64_t mantissa;
        uint16_t scale;
        const char* text;
    };
    // The text is mantissa / 10^scale with exactly scale decimals and at least one integer digit,
    // so -5 at scale 3 is padded to -0.005. The smallest int64_t is spelled as a subtraction
    // because 9223372036854775808 does not fit a signed 64-bit literal.
    const Case cases[] = {
        {12345, 0, "12345"},
        {-5, 3, "-0.005"},
        {0, 2, "0.00"},
        {-9223372036854775807LL - 1, 2, "-92233720368547758.08"},
        {-9223372036854775807LL - 1, 0, "-9223372036854775808"},
        {9223372036854775807LL, 19, "0.9223372036854775807"},
        {123, 20, "0.00000000000000000123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MantissaToString(c.mantissa, c.scale), c.text) << c.mantissa << " / " << c.scale;
    // A scale wider than any fixed buffer still gives the whole text.
    const std::string wide = MantissaToString(-7, 1000);
    // 1003 is the sign, "0." and 1000 decimals: 999 zeros and then the 7.
    EXPECT_EQ(wide.size(), 1003u);
    EXPECT_EQ(wide.substr(0, 4), "-0.0");
    EXPECT_EQ(wide.back(), '7');
}

TEST(FormatIsNumeric, PatternsPerKind)
{
    struct Case
    {
        int kind;
        const char* text;
        bool accepted;
    };
    // Kind 0 takes digits only, kind 1 allows one leading sign, kind 2 allows a leading minus and
    // one point, and kind 3 is kind 2 without the minus. In kinds 2 and 3 every part is optional,
    // so "", "-" (kind 2) and "." can pass: acceptance does not promise a digit to convert. Other
    // kinds reject the text. The whole text must match, which is why "12\n" fails.
    const Case cases[] = {
        {0, "007", true}, {0, "+7", false}, {0, "", false},      {0, "1.5", false}, {0, "12\n", false},
        {1, "+7", true},  {1, "-7", true},  {1, "7", true},      {1, "+", false},   {1, "--7", false},
        {1, "", false},   {2, "-.5", true}, {2, "12.", true},    {2, "", true},     {2, "-", true},
        {2, ".", true},   {2, "+1", false}, {2, "1.2.3", false}, {2, "1-", false},  {2, "--1", false},
        {3, "1.5", true}, {3, "", true},    {3, "-1", false},    {3, "1e5", false}, {4, "1", false},
        {-1, "1", false}, {4, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsNumeric(c.text, c.kind), c.accepted) << "kind " << c.kind << " '" << c.text << "'";
}

TEST(FormatIsNumeric, VeryLongInputsAreMatchedWithoutDeepRecursion)
{
    // A matcher that recurses once per character could exhaust the stack at this length.
    const std::string digits(1'000'000, '7');
    EXPECT_TRUE(IsNumeric(digits, 0));
    EXPECT_TRUE(IsNumeric("-" + digits + "." + digits, 2));
    // The bad character stands last, so the long run of digits comes before the mismatch.
    EXPECT_FALSE(IsNumeric(digits + "x", 1));
    EXPECT_TRUE(IsVersionString(digits + ".0." + digits));
}

TEST(FormatVersion, CheckFormatAndParse)
{
    struct Case
    {
        const char* text;
        bool valid;
    };
    // A valid text is exactly three non-empty digit groups joined by two points, with no blanks.
    // The size of a number is not checked, so a valid text may still be cut by ParseVersion.
    const Case checks[] = {{"13.0.0", true},  {"0.0.0", true},   {"13.0", false},      {"13.0.0.1", false},
                           {"1.a.0", false},  {"", false},       {"1..0", false},      {".1.2.3", false},
                           {"1.2.3.", false}, {" 1.2.3", false}, {"255.255.255", true}};
    for (const auto& c : checks)
        EXPECT_EQ(IsVersionString(c.text), c.valid) << c.text;

    EXPECT_EQ(VersionToString({13, 0, 0}), "13.0.0");
    EXPECT_EQ(VersionToString({255, 1, 254}), "255.1.254");

    struct Parse
    {
        const char* text;
        Version version;
    };
    // Parsing is more lenient than IsVersionString and never rejects a row here. 300 is 256 + 44,
    // so its low 8 bits give 44. A sign is not a digit, so "-1" and "+2" stop at once and read as
    // 0, and a fourth piece is ignored.
    const Parse parses[] = {
        {"300.2.1", {44, 2, 1}}, // cut to the low 8 bits
        {"13.0.0", {13, 0, 0}},
        {"13", {13, 0, 0}}, // short texts: missing pieces count as 0
        {"13.7", {13, 7, 0}},
        {"", {0, 0, 0}},
        {"...", {0, 0, 0}},
        {" 1. 2x.3", {1, 2, 3}}, // blanks skipped, reading stops at the first non-digit
        {"1.2.3.4", {1, 2, 3}},
        {"99999999999999999999999999.1.1", {255, 1, 1}}, // saturates, then cut
        {"-1.+2.3", {0, 0, 3}},
    };
    for (const auto& p : parses)
        EXPECT_EQ(ParseVersion(p.text), p.version) << p.text;

    // The first differing part decides: 2 < 3 settles it although the last parts are 3 and 0. The
    // outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_LT((Version{1, 2, 3}), (Version{1, 3, 0}));
    EXPECT_GT((Version{2, 0, 0}), (Version{1, 255, 255}));
}

TEST(FormatSplit, SkipsEmptyFieldsExceptOneAfterTrailingRun)
{
    struct Case
    {
        const char* text;
        Tokens tokens;
    };
    // The rows fit one rule: a token uses up the separator behind it, further separators before
    // the next token are skipped, and a rest made only of separators gives one empty token. So
    // "a,," leaves "," after the "a" and yields "", while the final comma of ",a,,b," leaves
    // nothing.
    const Case cases[] = {
        {"a,b", {"a", "b"}},
        {",a,,b,", {"a", "b"}},
        {"a,,,", {"a", ""}},
        {"a,,", {"a", ""}},
        {",", {""}},
        {",,,", {""}},
        {"", {}},
        {"abc", {"abc"}},
        {" a , b ", {" a ", " b "}},
    };
    for (const auto& c : cases)
    {
        // The old element must be gone afterwards, since Split replaces the list rather than
        // appending.
        Tokens out = {"stale"};
        Split(',', c.text, out);
        EXPECT_EQ(out, c.tokens) << "'" << c.text << "'";

        Tokens seen;
        Tokenize(',', c.text, [&](const std::string& t) { seen.push_back(t); });
        EXPECT_EQ(seen, c.tokens) << "'" << c.text << "'";
    }
}

TEST(FormatSplit, EmptyCallbackThrowsOnlyWhenATokenIsProduced)
{
    // Calling an empty std::function throws bad_function_call, so the quiet run on "" shows that
    // no token was delivered.
    const std::function<void(const std::string&)> none;
    EXPECT_NO_THROW(Tokenize(',', "", none));
    EXPECT_THROW(Tokenize(',', "a", none), std::bad_function_call);
}

TEST(FormatSplit, SetsCollapseDuplicatesAndHonourTheClearFlag)
{
    std::set<std::string> set = {"old"};
    SplitToSet('|', "b|a|b", set, false);
    EXPECT_EQ(set, (std::set<std::string>{"a", "b", "old"}));
    SplitToSet('|', "c", set, true);
    EXPECT_EQ(set, (std::set<std::string>{"c"}));

    // Trimming has to come before insertion, otherwise " b " and "b" would remain two elements.
    SplitTrimmedToSet(';', " b ; a ;b", set, true);
    EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
    SplitTrimmedToSet(';', "a;   ;b", set, true); // a blank-only token is the empty text
    EXPECT_EQ(set, (std::set<std::string>{"", "a", "b"}));
    // The trailing run yields an empty token, but "" is already in the set, so only "x" is new.
    SplitTrimmedToSet(';', "x;;", set, false);
    EXPECT_EQ(set, (std::set<std::string>{"", "a", "b", "x"}));
}

TEST(FormatSplitEx, KeepsEmptyFields)
{
    struct Case
    {
        const char* text;
        bool keep;
        Tokens fields;
    };
    // A non-empty text with n separators has n + 1 fields, and the flag only decides whether an
    // empty last one is reported: ",," gives two or three. Empty text has no fields even with the
    // flag set.
    const Case cases[] = {
        {"a,,b,", false, {"a", "", "b"}},
        {"a,,b,", true, {"a", "", "b", ""}},
        {",,", false, {"", ""}},
        {",,", true, {"", "", ""}},
        {",a", false, {"", "a"}},
        {"a", true, {"a"}},
        {"", true, {}},
        {",", true, {"", ""}},
    };
    for (const auto& c : cases)
    {
        Tokens out = {"stale"};
        SplitEx(',', c.text, out, c.keep);
        EXPECT_EQ(out, c.fields) << "'" << c.text << "' keep=" << c.keep;
    }
}

TEST(FormatJoin, AllItemsOrOnlyNonEmpty)
{
    EXPECT_EQ(Join({"a", "", "b"}, "|"), "a||b");
    EXPECT_EQ(JoinNonEmpty({"a", "", "b"}, "|"), "a|b");
    // A skipped leading item must not leave its separator behind, as in "|a".
    EXPECT_EQ(JoinNonEmpty({"", "a"}, "|"), "a");
    EXPECT_EQ(JoinNonEmpty({"", ""}, "|"), "");
    EXPECT_EQ(Join({}, ", "), "");
    EXPECT_EQ(Join({"x"}, ", "), "x");
    // Join counts empty items too, so two of them still get one separator between them.
    EXPECT_EQ(Join({"", ""}, "--"), "--");
}
