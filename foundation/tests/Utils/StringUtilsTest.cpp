/*
 * Checks string helpers that work on Windows-1251 bytes, from transliteration and XML entities to
 * case folding, trimming and replacement. Several tests run a table of inputs and expected
 * results, with Cyrillic literals passed through Cp first so that one letter is one byte. Two
 * rules vary between the functions and are pinned here: some stop at a zero byte while others use
 * the whole length, and Cyrillic letters change case with the Russian locale but not without one.
 */
#include "foundation/Utils/StringUtils.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

using namespace Library::Utils;

namespace
{
// Test texts are written in UTF-8 and converted to Windows-1251 by the project's own codec.
std::string Cp(const char* utf8)
{
    return Utf8ToCp1251(utf8);
}
} // namespace

TEST(Transliterate, SpellsCyrillicInLatin)
{
    struct Case
    {
        std::string text;
        const char* latin;
    };
    // The hard and soft signs vanish (подъезд gives podezd), й becomes iy, and a capital spelled
    // with several letters is capital throughout, as Щ in SCHuka. The spelling cannot be reversed,
    // since е and э both give e.
    const Case cases[] = {
        {Cp("Щука и Ёж"), "SCHuka i YOzh"},
        {Cp("подъезд"), "podezd"},
        {Cp("абвгдеёжзийклмнопрстуфхцчшщъыьэюя"), "abvgdeyozhziiyklmnoprstufxcchshschyeyuya"},
        {Cp("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"), "ABVGDEYOZHZIIYKLMNOPRSTUFXCCHSHSCHYEYUYA"},
        {"Latin 123 -_", "Latin 123 -_"},
        {Cp("№ 5 «Ў»"), "\xB9 5 \xAB\xA1\xBB"}, // signs and letters outside the alphabet pass unchanged
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Transliterate(c.text), c.latin) << c.latin;
}

TEST(IsPlainAscii, AHighByteAnywhereInTextsOfEveryLengthIsSeen)
{
    // Lengths around each of the word-wise reads (four, eight, the last word over bytes already read),
    // with 0x80 and 0xFF at every position; a byte of 0x7F is plain.
    for (std::size_t size = 0; size <= 25; ++size)
    {
        const std::string plain(size, '\x7F');
        EXPECT_TRUE(IsPlainAscii(plain)) << size;
        for (std::size_t at = 0; at < size; ++at)
            for (const char high : {'\x80', '\xFF'})
            {
                std::string text = plain;
                text[at] = high;
                EXPECT_FALSE(IsPlainAscii(text)) << size << " " << at;
            }
    }
}

TEST(Transliterate, EveryByteAloneAndInLongTextsAsByByte)
{
    // The spelling of each byte alone, joined, must be the spelling of the whole text: texts of every
    // byte, texts ending in a letter of three, of two and of no Latin letters, short and past the
    // string's inline room, and plain ASCII texts with one letter before, at and past each eight bytes.
    std::string every;
    for (int b = 0; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    const std::string texts[] = {every,
                                 std::string(every.rbegin(), every.rend()),
                                 Cp("Щ"),
                                 Cp("ъ"),
                                 Cp("ьъ"),
                                 Cp("Ёлка") + std::string(40, 'x') + Cp("щ"),
                                 std::string(3, '\0') + Cp("ж"),
                                 Cp("ЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩЩ")};
    std::vector<std::string> all(std::begin(texts), std::end(texts));
    for (std::size_t at = 0; at <= 17; ++at)
    {
        std::string ascii(17, 'a');
        all.push_back(ascii.substr(0, at));
        // The plain prefix was taken above, before this write. Index 17 is past the last
        // character, so that round changes the one at 16 again; it still adds the full 17 plain
        // bytes.
        ascii[at == 17 ? 16 : at] = Cp("ш")[0];
        all.push_back(ascii);
    }
    for (const std::string& text : all)
    {
        std::string joined;
        for (const char c : text)
            joined += Transliterate(std::string(1, c));
        EXPECT_EQ(Transliterate(text), joined) << text;
    }
    for (int b = 0; b < 256; ++b)
    {
        const std::string alone = Transliterate(std::string(1, static_cast<char>(b)));
        // Windows-1251 keeps А to я at 0xC0 to 0xFF, with Ё and ё apart at 0xA8 and 0xB8. The
        // bound of 3 admits both the empty spelling of ъ and the longest, sch.
        const bool letter = b >= 0xC0 || b == 0xA8 || b == 0xB8;
        if (!letter)
            EXPECT_EQ(alone, std::string(1, static_cast<char>(b))) << b;
        else
            EXPECT_LE(alone.size(), 3u) << b;
    }
}

TEST(SystemErrorText, TextWithoutFinalStopAndHexCode)
{
    char buf[1024];
    // The fill leaves no zero byte behind, so a result without its own terminator would show in
    // the comparison.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(SystemErrorText(2, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "No such file or directory (0x2)");
    EXPECT_STREQ(SystemErrorText(13, buf, sizeof buf), "Permission denied (0xd)");

    // Room is needed for the text plus 14 bytes, whatever the code's length.
    const std::size_t len = std::strlen("No such file or directory");
    std::memset(buf, 'z', sizeof buf);
    // The suffix at its longest takes 14 bytes: a space, the bracket and 0x, eight hex digits, the
    // closing bracket and the zero. Code 2 needs only 32 bytes in all, but 25 + 13 = 38 is still
    // refused and 39 accepted.
    EXPECT_STREQ(SystemErrorText(2, buf, len + 13), "");
    EXPECT_STREQ(SystemErrorText(2, buf, len + 14), "No such file or directory (0x2)");

    // Codes without a system text give the empty text.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_STREQ(SystemErrorText(99999, buf, sizeof buf), "");
    std::memset(buf, 'z', sizeof buf);
    EXPECT_STREQ(SystemErrorText(0xFFFFFFFFu, buf, sizeof buf), "");
    EXPECT_EQ(SystemErrorText(2, nullptr, 100), nullptr);
    buf[0] = 'z';
    SystemErrorText(2, buf, 0);
    EXPECT_EQ(buf[0], 'z'); // nothing written into a buffer of size 0
}

TEST(SystemErrorText, LastErrorTextUsesErrno)
{
    // Set immediately before the call, since library calls in between may overwrite errno.
    errno = ENOENT;
    EXPECT_EQ(LastErrorText(), "No such file or directory (0x2)");
    errno = 99999;
    EXPECT_EQ(LastErrorText(), "");
}

TEST(XmlEntities, EscapeAndUnescape)
{
    struct Case
    {
        const char* plain;
        const char* escaped;
    };
    // Each row is checked in both directions. Escaping treats an existing entity as plain text, so
    // unescaping, which decodes once, gives back exactly what was there.
    const Case cases[] = {
        {"a<b&c'd", "a&lt;b&amp;c&apos;d"},
        {"\"x\" > y", "&quot;x&quot; &gt; y"},
        {"&lt;", "&amp;lt;"},
        {"&&", "&amp;&amp;"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(XmlEscape(c.plain), c.escaped);
        EXPECT_EQ(XmlUnescape(c.escaped), c.plain);
    }
    EXPECT_EQ(XmlUnescape("&amp;quot;&quot;"), "&quot;\"");
    EXPECT_EQ(XmlUnescape("&unknown; &amp"), "&unknown; &amp");
    // Character references of the code page's characters; others, and malformed ones, stay.
    EXPECT_EQ(XmlUnescape("&#x41;&#66;&#38;lt;&#x410;"), "AB&lt;\xC0");
    EXPECT_EQ(XmlUnescape("&#x2603; &#; &#x; &#65 &#0;"), "&#x2603; &#; &#x; &#65 &#0;");
    // A well-formed reference of a character the code page lacks is what keeps a text as written.
    EXPECT_TRUE(HoldsForeignCharacterReference("a &#x4E2D; b"));
    EXPECT_TRUE(HoldsForeignCharacterReference("&#20013;"));
    EXPECT_TRUE(HoldsForeignCharacterReference("&#x1F600;"));
    // None counts: two are in the code page, one has its ampersand escaped, and the rest lack
    // digits or the semicolon, or name zero.
    EXPECT_FALSE(HoldsForeignCharacterReference("&#x41;&#x410;&amp;#x4E2D &#; &#x4E2D &#xZZ; &#0;"));
}

TEST(StringCase, AsciiOnlyAndCutAtZeroByte)
{
    const std::string mixed = "AbC " + Cp("Ёж");
    EXPECT_EQ(ToLower(mixed), "abc " + Cp("Ёж"));
    EXPECT_EQ(ToUpper(mixed), "ABC " + Cp("Ёж"));
    // The explicit length puts the zero byte inside the string; without it the literal would
    // already end there and the cut would go untested.
    EXPECT_EQ(ToLower(std::string("AB\0CD", 5)), "ab");
    EXPECT_EQ(ToUpper(std::string("ab\0cd", 5)), "AB");
}

TEST(StringCase, RussianLocaleFoldsWindows1251Letters)
{
    EXPECT_EQ(&RussianLocale(), &RussianLocale());
    EXPECT_EQ(ToUpper(Cp("абв ёж abc Ґ ї №"), RussianLocale()), Cp("АБВ ЁЖ ABC Ґ Ї №"));
    EXPECT_EQ(ToUpper(Cp("ёж abc"), std::locale::classic()), Cp("ёж ABC"));
    // With a locale the conversion goes by the length and continues past a zero byte, unlike the
    // overload without one.
    EXPECT_EQ(ToUpper(std::string("a\0b", 3), RussianLocale()), std::string("A\0B", 3));

    const std::string ya = Cp("я");
    // The two-argument overloads take a char and ask the locale's ctype facet, so a high byte
    // needs no cast to unsigned char as it would with the C functions.
    EXPECT_TRUE(std::islower(ya[0], RussianLocale()));
    EXPECT_TRUE(std::isalpha(ya[0], RussianLocale()));
    EXPECT_EQ(std::toupper(ya[0], RussianLocale()), Cp("Я")[0]);
    EXPECT_EQ(std::tolower(Cp("Ё")[0], RussianLocale()), Cp("ё")[0]);
    EXPECT_TRUE(std::isdigit('7', RussianLocale()));
    EXPECT_FALSE(std::isalpha(Cp("№")[0], RussianLocale()));
}

TEST(StringComparison, EqualsNoCaseAndStartsWith)
{
    EXPECT_TRUE(EqualsNoCase("abc", "ABC"));
    EXPECT_FALSE(EqualsNoCase(Cp("абв"), Cp("АБВ"))); // only Latin letters fold
    EXPECT_TRUE(EqualsNoCase(Cp("абв"), Cp("абв")));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
    EXPECT_TRUE(EqualsNoCase("", ""));
    EXPECT_TRUE(EqualsNoCase(std::string("ab\0x", 4), "AB")); // compared as C strings

    struct Case
    {
        std::string text;
        std::string prefix;
        bool caseSensitive;
        bool expected;
    };
    // Only ASCII folds here too, so Ё does not match ё even without case. The last row differs
    // after a zero byte and must fail: unlike EqualsNoCase, this goes by the whole length.
    const Case cases[] = {
        {"Hello", "He", true, true},
        {"Hello", "he", true, false},
        {"Hello", "he", false, true},
        {"Hello", "HELLO", false, true},
        {"He", "Hello", false, false},
        {"Hello", "", true, true},
        {"", "", false, true},
        {"abc", "abd", false, false},
        {Cp("Ёж"), Cp("ё"), false, false},
        {std::string("a\0b", 3), std::string("a\0c", 3), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartsWith(c.text, c.prefix, c.caseSensitive), c.expected)
            << c.text << " / " << c.prefix << " / " << c.caseSensitive;
}

TEST(StringTrim, BothEndsOneEndAndSets)
{
    struct Case
    {
        std::string result;
        const char* expected;
    };
    // A char argument trims that one character, a string any of its characters, so an empty set
    // trims nothing. Inner spaces stay, as in "a b".
    const Case cases[] = {
        {Trim("xxaxx", 'x'), "a"},
        {Trim("xxx", 'x'), ""},
        {Trim("", 'x'), ""},
        {Trim("axa", 'x'), "axa"},
        {Trim(" \t a b \r\n", " \t\r\n"), "a b"},
        {Trim("\t\t", " \t"), ""},
        {Trim("abc", ""), "abc"},
        {TrimLeft("  a ", ' '), "a "},
        {TrimRight("  a ", ' '), "  a"},
        {TrimLeft("   ", ' '), ""},
        {TrimRight("   ", ' '), ""},
        {TrimRight("", ' '), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected);
}

TEST(StringReplace, ReplaceAllNeverRescansInsertedText)
{
    struct Case
    {
        std::string text;
        std::string from;
        std::string to;
        const char* expected;
    };
    // Replacing a by aa turns three letters into six; scanning the inserted text again would not
    // end. An empty search text changes nothing.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},    {"a.b.c", ".", "::", "a::b::c"}, {"abc", "x", "y", "abc"},
        {"abab", "ab", "", ""},          {"abc", "", "z", "abc"},         {"", "a", "b", ""},
        {"aXbXc", "X", "XX", "aXXbXXc"},
    };
    // A copy, because ReplaceAll edits its argument in place and the table is const.
    for (auto c : cases)
    {
        ReplaceAll(c.text, c.from, c.to);
        EXPECT_EQ(c.text, c.expected) << c.from << " -> " << c.to;
    }
}

TEST(StringReplace, ReplaceFirstWithAndWithoutCase)
{
    struct Case
    {
        std::string text;
        std::string what;
        std::string with;
        bool caseSensitive;
        std::string expected;
    };
    // Case decides which match is first: HELLO without case takes the leading Hello, while Hello
    // with case skips hello and takes the second word. An empty search text, or one longer than
    // the text, changes nothing.
    const Case cases[] = {
        {"Hello hello", "HELLO", "X", false, "X hello"},
        {"Hello hello", "HELLO", "X", true, "Hello hello"},
        {"hello Hello", "Hello", "X", true, "hello X"},
        {"abc", "abcd", "X", false, "abc"},
        {"abc", "", "X", false, "abc"},
        {"xxABC", "abc", "", false, "xx"},
        {Cp("Ёж ёж"), Cp("ёж"), "X", false, Cp("Ёж X")}, // Cyrillic letters match only exactly
    };
    for (auto c : cases)
    {
        ReplaceFirst(c.text, c.what, c.with, c.caseSensitive);
        EXPECT_EQ(c.text, c.expected) << c.what;
    }
}

TEST(StringConstants, OneObjectEach)
{
    EXPECT_TRUE(EmptyString().empty());
    // Compares addresses, not contents: repeated calls must return a reference to the same object.
    EXPECT_EQ(&EmptyString(), &EmptyString());
    EXPECT_EQ(MaskedValue(), "***");
    EXPECT_EQ(&MaskedValue(), &MaskedValue());
}
