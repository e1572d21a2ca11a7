/*
 * Tests conversion between Windows-1251, UTF-16 and UTF-8, letter case in the code page, and
 * CMBString, which offers one text in both a byte form and a wide form. The tests separate two
 * outcomes: a character that Windows-1251 lacks turns into a question mark, while malformed UTF-8,
 * or UTF-16 that cannot be encoded as UTF-8, raises std::range_error.
 */
#include "foundation/Utils/CodePage.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace Library::Utils;

namespace
{
// "Привет" in Windows-1251.
const std::string PrivetCp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
// The comparisons need this literal compiled as UTF-8, with two bytes for each of the six letters.
const std::string PrivetUtf8 = "Привет";

// Runs the call and returns the message of its range_error, so one comparison checks both type and
// text. A normal return gives a text no test expects, and another exception type passes through
// and fails the test.
std::string RangeErrorText(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::range_error& e)
    {
        return e.what();
    }
    return "no exception";
}
} // namespace

TEST(CodePageTable, EveryByteMapsToADistinctUnitAndBack)
{
    // 256 distinct units mean that no two bytes share a character, without which the way back
    // would be ambiguous.
    std::set<char16_t> units;
    for (int b = 0; b < 256; ++b)
    {
        const char byte = static_cast<char>(b);
        const char16_t unit = Cp1251ToUnicode(byte);
        units.insert(unit);
        EXPECT_EQ(UnicodeToCp1251(unit), byte) << "byte " << b;
    }
    EXPECT_EQ(units.size(), 256u);

    struct Case
    {
        unsigned char byte;
        char16_t unit;
    };
    // The run from 0xC0 to 0xFF lies at a fixed distance of 0x350 from Unicode: 0xC0 gives 0x0410
    // and 0xFF gives 0x044F. Bytes such as 0x88 and 0xB9 follow no such offset. 0x98 has no
    // character in the code page and maps to the same number, which keeps the round trip complete.
    const Case known[] = {{0x41, u'A'},   {0x80, 0x0402}, {0x88, 0x20AC}, {0x98, 0x0098}, {0xA8, 0x0401},
                          {0xB8, 0x0451}, {0xB9, 0x2116}, {0xC0, 0x0410}, {0xDF, 0x042F}, {0xE0, 0x0430},
                          {0xFF, 0x044F}, {0xA0, 0x00A0}, {0xB5, 0x00B5}, {0x00, 0x0000}};
    for (const auto& k : known)
        EXPECT_EQ(Cp1251ToUnicode(static_cast<char>(k.byte)), k.unit) << "byte " << int(k.byte);
}

TEST(CodePageTable, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    EXPECT_EQ(UnicodeToCp1251(u'\u00E9'), '?'); // é
    EXPECT_EQ(UnicodeToCp1251(u'\u65E5'), '?'); // CJK
    EXPECT_EQ(UnicodeToCp1251(u'\uFFFD'), '?');
    // A surrogate pair is one character and gives one '?'; a lone surrogate gives one too.
    EXPECT_EQ(Utf16ToCp1251(u"a\U0001F600b"), "a?b");
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(Utf16ToCp1251(lone), "x?y");
}

TEST(CodePageCase, FoldsLatinAndCyrillicLetters)
{
    // Counts the bytes that the upper-case function changes, so a letter missing from the table or
    // a sign folded by mistake alters the total.
    int lowerCount = 0;
    for (int b = 0; b < 256; ++b)
    {
        const char c = static_cast<char>(b);
        const char up = Cp1251ToUpper(c);
        if (up != c)
        {
            ++lowerCount;
            EXPECT_EQ(Cp1251ToLower(up), c) << "byte " << b;
        }
    }
    // 26 Latin, 32 Russian, ё and the 14 other Cyrillic lower-case letters of the code page.
    EXPECT_EQ(lowerCount, 26 + 32 + 1 + 14);

    struct Case
    {
        unsigned char lower;
        unsigned char upper;
    };
    // The distance between the cases varies: 0x20 for 0xE0, 0x10 for 0x90, 2 for 0x83 and 1 for
    // 0xB3. A single offset therefore cannot do the folding.
    const Case pairs[] = {{'a', 'A'},   {'z', 'Z'},   {0xE0, 0xC0}, {0xFF, 0xDF}, {0xB8, 0xA8},
                          {0x90, 0x80}, {0x83, 0x81}, {0xBC, 0xA3}, {0xB4, 0xA5}, {0xB3, 0xB2}};
    for (const auto& p : pairs)
    {
        EXPECT_EQ(Cp1251ToUpper(static_cast<char>(p.lower)), static_cast<char>(p.upper)) << int(p.lower);
        EXPECT_EQ(Cp1251ToLower(static_cast<char>(p.upper)), static_cast<char>(p.lower)) << int(p.upper);
    }
    // Signs and µ (no upper case in the code page) stay as they are.
    for (const int b : {0xB5, 0xB9, 0x98, 0xA0, int('1'), int('@')})
    {
        EXPECT_EQ(Cp1251ToUpper(static_cast<char>(b)), static_cast<char>(b));
        EXPECT_EQ(Cp1251ToLower(static_cast<char>(b)), static_cast<char>(b));
    }
}

TEST(CMBString, FromStdStringKeepsTextAndDerivesWideForm)
{
    EXPECT_TRUE(CMBString::FromStdString("").Empty());

    const CMBString s = CMBString::FromStdString(PrivetCp1251);
    EXPECT_EQ(s.MultiByte(), PrivetCp1251);
    EXPECT_EQ(s.Wide(), u"Привет");
    EXPECT_EQ(s.Wide().size(), 6u);
    const std::string utf8 = WideToUtf8(s);
    EXPECT_EQ(utf8.size(), 12u);
    EXPECT_EQ(utf8, PrivetUtf8);

    // Embedded zero bytes are characters like any other.
    const std::string withZero("a\0b", 3);
    // The explicit length of 3 matters, since a plain literal would end at the zero and compare
    // just "a".
    EXPECT_EQ(CMBString::FromStdString(withZero).Wide(), std::u16string(u"a\0b", 3));

    EXPECT_EQ(WideToUtf8(Cp1251ToUtf8("\xB9 \x88")), "№ €");
}

TEST(CMBString, FromUtfStringDerivesWindows1251)
{
    const CMBString s = CMBString::FromUtfString(PrivetUtf8);
    EXPECT_EQ(s.MultiByte(), PrivetCp1251);
    EXPECT_EQ(s.Wide(), u"Привет");

    // A character the code page lacks is replaced, which is no failure.
    const CMBString cjk = CMBString::FromUtfString("a日b");
    // Only the byte form loses the character; the wide form still holds the original text.
    EXPECT_EQ(cjk.MultiByte(), "a?b");
    EXPECT_EQ(cjk.Wide(), u"a日b");

    EXPECT_TRUE(CMBString::FromUtfString("").Empty());
    // The literal is split because a hex escape takes in as many hex digits as follow, so the 1
    // would become part of \xB9.
    EXPECT_EQ(Utf8ToCp1251("Ёж №1"), "\xA8\xE6 \xB9"
                                     "1");
    // The three bytes decode to U+FEFF, which the code page lacks, hence the question mark.
    EXPECT_EQ(Utf8ToCp1251("\xEF\xBB\xBF"), "?"); // a byte-order mark is no special case here
}

TEST(CMBString, MalformedUtf8RaisesBadConversion)
{
    // Overlong forms are refused although they would decode to a value: 0xC0 0xAF carries the bits
    // of 0x2F, which must be written as one byte. F4 90 80 80 would give 0x110000, one past the
    // last code point. In the last row 0xCF announces one continuation byte, but 0xF0 is not one.
    const char* bad[] = {
        "\xC3",             // cut lead byte
        "a\xE2\x82",        // cut three-byte sequence
        "\x80",             // stray continuation byte
        "\xC0\xAF",         // overlong '/'
        "\xC1\xBF",         // overlong
        "\xE0\x80\xAF",     // overlong three-byte
        "\xF0\x80\x80\xAF", // overlong four-byte
        "\xED\xA0\x80",     // encoded high surrogate
        "\xED\xBF\xBF",     // encoded low surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF5\x80\x80\x80", // invalid lead byte
        "\xFF",
        "\xE2\x28\xA1", // bad continuation byte
        "\xCF\xF0\xE8", // Windows-1251 text passed as UTF-8
    };
    for (const char* text : bad)
    {
        // The three functions that read UTF-8 must refuse the same input with the same message.
        EXPECT_EQ(RangeErrorText([&] { (void)CMBString::FromUtfString(text); }), "bad conversion") << text;
        EXPECT_EQ(RangeErrorText([&] { (void)Utf8ToUtf16(text); }), "bad conversion") << text;
        EXPECT_EQ(RangeErrorText([&] { (void)Utf8ToCp1251(text); }), "bad conversion") << text;
    }
}

TEST(CodePageUtf, BoundaryCodePointsRoundTrip)
{
    // These are the edges of each encoded length: U+0080 and U+07FF, U+0800 and U+FFFF, U+10000
    // and U+10FFFF, then U+E000, the first code point after the surrogates.
    const char* good[] = {"\xC2\x80",         "\xDF\xBF",         "\xE0\xA0\x80", "\xEF\xBF\xBF",
                          "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "\xEE\x80\x80"};
    for (const char* text : good)
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);

    // U+10FFFF less 0x10000 is 0xFFFFF; its upper and lower ten bits, both 0x3FF, are added to
    // 0xD800 and 0xDC00.
    EXPECT_EQ(Utf8ToUtf16("\xF4\x8F\xBF\xBF"), (std::u16string{0xDBFF, 0xDFFF}));
    EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(CodePageUtf, UnpairedSurrogatesCannotBeEncoded)
{
    // Covers a high surrogate at the end, a low one without a partner, a high one before a letter,
    // and a pair in the wrong order. Conversion to Windows-1251 replaces a lone surrogate, but
    // here it is an error.
    const std::u16string bad[] = {{0xD800}, {u'a', 0xDC00}, {0xD800, u'a'}, {0xDC00, 0xD800}};
    for (const auto& text : bad)
        EXPECT_EQ(RangeErrorText([&] { (void)Utf16ToUtf8(text); }), "bad conversion");
}
