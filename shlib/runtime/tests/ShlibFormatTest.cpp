/*
 * Checks the text helpers that work in caller-supplied buffers: bounded formatting and copying,
 * replacement, blank tests and trims. Sizes passed to them count the terminator, so a buffer of n
 * bytes holds n - 1 characters. Replacement and line-end removal also exist for std::string, and
 * both forms are tried.
 */
#include "shlib/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace shlib;

TEST(ShlibFormatToBuffer, FormatsAndCutsToTheBuffer)
{
    char buffer[16];
    FormatToBuffer(buffer, sizeof buffer, "id %ld of %s", 42L, "x");
    EXPECT_STREQ(buffer, "id 42 of x");
    // Size 6 leaves room for five characters and the terminator, although the array itself is
    // larger.
    FormatToBuffer(buffer, 6, "%s", "abcdefgh");
    EXPECT_STREQ(buffer, "abcde");
    FormatToBuffer(buffer, 1, "%s", "abc");
    EXPECT_STREQ(buffer, "");
}

TEST(ShlibFormatToBuffer, DoesNothingWithoutBufferOrFormat)
{
    char buffer[8] = "keep";
    FormatToBuffer(buffer, 0, "%s", "x");
    EXPECT_STREQ(buffer, "keep");
    FormatToBuffer(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "keep");
    // An empty result is written as an empty text, while an empty format, tried next, leaves the
    // buffer as it was.
    FormatToBuffer(buffer, sizeof buffer, "%s", "");
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "keep");
    const char* empty = "";
    FormatToBuffer(buffer, sizeof buffer, empty);
    EXPECT_STREQ(buffer, "keep");
    FormatToBuffer(nullptr, 10, "%s", "x"); // no crash
}

TEST(ShlibFormatToBuffer, ScratchHoldsAtMost4095Characters)
{
    const std::string long5000(5000, 'a');
    // At 6000 bytes the buffer could take all 5000 characters, so the cut at 4095 comes from the
    // scratch space and not from the size passed in.
    std::string buffer(6000, 'z');
    FormatToBuffer(buffer.data(), buffer.size(), "%s", long5000.c_str());
    EXPECT_EQ(std::strlen(buffer.c_str()), 4095u);
    EXPECT_EQ(buffer[4094], 'a');
    EXPECT_EQ(buffer[4095], '\0');
}

TEST(ShlibReplaceText, ReplacesLeftToRightContinuingAfterEachReplacement)
{
    struct Case
    {
        std::string text, what, by, result;
    };
    const Case cases[] = {
        {"a#b#c", "#", "\"", "a\"b\"c"},
        {"aaa", "a", "aa", "aaaaaa"}, // continues after the replacement: no
                                      // endless loop
        {"abab", "ab", "", ""},
        {"xyz", "q", "r", "xyz"},
        {"%%s%%", "%%", "%", "%s%"},
    };
    for (const auto& c : cases)
    {
        // Each row runs through both overloads, on a growing string and on a fixed buffer, and
        // must give the same text.
        std::string text = c.text;
        ReplaceText(text, c.what, c.by);
        EXPECT_EQ(text, c.result) << c.text;

        char buffer[32];
        std::strcpy(buffer, c.text.c_str());
        EXPECT_TRUE(ReplaceText(buffer, sizeof buffer, c.what.c_str(), c.by.c_str()));
        EXPECT_STREQ(buffer, c.result.c_str());
    }
    // The array is full: four characters and the terminator. Replacing even one "a" by "bb" needs
    // six bytes, so the call fails and must leave the text whole, not half replaced.
    char small[5] = "aaaa";
    EXPECT_FALSE(ReplaceText(small, sizeof small, "a", "bb"));
    EXPECT_STREQ(small, "aaaa");
    // An empty search text is refused, as it would match at every position.
    EXPECT_FALSE(ReplaceText(small, sizeof small, "", "b"));
}

TEST(ShlibReplaceChar, TurnsFilterSeparatorsIntoNuls)
{
    // The two bars at the end become the double NUL that closes a filter list. memcmp is needed
    // because a string comparison would stop at the first NUL; it covers all 32 bytes, the
    // literal's own terminator included.
    char filters[] = "Key files|*.txk|All files|*.*||";
    ReplaceChar(filters, '|', '\0');
    const char expected[] = "Key files\0*.txk\0All files\0*.*\0\0";
    EXPECT_EQ(std::memcmp(filters, expected, sizeof expected), 0);
    ReplaceChar(nullptr, 'a', 'b'); // no crash
}

TEST(ShlibBlankTests, EmptyAndWhiteSpace)
{
    EXPECT_TRUE(IsEmptyText(nullptr));
    EXPECT_TRUE(IsEmptyText(""));
    EXPECT_FALSE(IsEmptyText(" "));
    EXPECT_TRUE(IsBlankText(nullptr));
    EXPECT_TRUE(IsBlankText(""));
    EXPECT_TRUE(IsBlankText(" \t\r\n"));
    EXPECT_FALSE(IsBlankText("  x "));
}

TEST(ShlibTrims, EachTrimRemovesItsCharacters)
{
    struct Case
    {
        const char* name;
        // This pointer type picks the char* overload of DropLineEnd, which also exists for
        // std::string.
        void (*trim)(char*);
        std::string text, result;
    };
    // High bytes such as 0xC0 are negative where char is signed, so a plain comparison with the
    // blank would wrongly trim them as control characters.
    const Case cases[] = {
        {"trailing", TrimTrailingBlanks, "  ab \t ", "  ab"},
        {"trailing none", TrimTrailingBlanks, "ab", "ab"},
        {"leading", TrimLeadingBlanks, " \t ab  ", "ab  "},
        {"leading all", TrimLeadingBlanks, "   ", ""},
        {"message end", TrimMessageEnd, "  Error text. \r\n", "Error text"},
        {"message end dots", TrimMessageEnd, "Done...\n\n", "Done"},
        {"message end keeps inner", TrimMessageEnd, "a. b.", "a. b"},
        {"control", TrimControlAndBlanks, "\x01\t host \r\n\x1f", "host"},
        {"control keeps high bytes", TrimControlAndBlanks, "\xC0\xC1 ", "\xC0\xC1"},
        {"line end", DropLineEnd, "text\r\n", "text"},
        {"line end once", DropLineEnd, "text\r\n\r\n", "text\r\n"},
        {"line end lone cr", DropLineEnd, "text\r", "text"},
        {"line end lf", DropLineEnd, "text\n", "text"},
    };
    for (const auto& c : cases)
    {
        std::string text = c.text;
        c.trim(text.data());
        // The trim moves the terminator inside the string's storage but not its size, hence the
        // comparison through c_str().
        EXPECT_EQ(std::string(text.c_str()), c.result) << c.name;
    }
    std::string text = "x\r\n";
    DropLineEnd(text);
    EXPECT_EQ(text, "x");
}

TEST(ShlibCopyText, CutsAndTerminates)
{
    char buffer[4] = "zzz";
    CopyText(buffer, sizeof buffer, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    CopyText(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "");
}
