#include "foundation/Files/FileEncodingDetect.h"

#include "foundation/Files/FileUtils.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using TS::FileUtils::FileEncodingDetect;
using Encoding = FileEncodingDetect::Encoding;

namespace
{
class FileEncodingDetectTest : public ::testing::Test
{
protected:
    void SetUp() override { Library::FileUtils::SetModuleDirectoryOverride(dir.Path()); }
    void TearDown() override { Library::FileUtils::SetModuleDirectoryOverride(""); }

    // Writes the bytes into the temporary folder and detects them through a fresh object; the bytes
    // handed over in memory are told the same.
    Encoding DetectFile(const std::string& content)
    {
        const std::string name = dir.Write("input-" + std::to_string(++files) + ".txt", content);
        FileEncodingDetect detector;
        EXPECT_TRUE(detector.Load(name));
        EXPECT_EQ(FileEncodingDetect().Detect(content), detector.Detect());
        return detector.Detect();
    }

    testsupport::TempDir dir;
    int files = 0;
};

// UTF-16 text of ASCII letters in the given byte order: 0 bytes at odd (LE) or even (BE) indices.
std::string Utf16Ascii(const std::string& text, bool littleEndian)
{
    std::string out;
    for (char c : text)
    {
        if (littleEndian)
            out += std::string(1, c) + '\0';
        else
            out += std::string(1, '\0') + c;
    }
    return out;
}

// `count` bytes of 'x', with zero bytes at the first `oddZeros` odd and `evenZeros` even indices.
std::string WithZeros(std::size_t count, std::size_t evenZeros, std::size_t oddZeros)
{
    std::string out(count, 'x');
    for (std::size_t i = 0; i < evenZeros; ++i)
        out[2 * i] = '\0';
    for (std::size_t i = 0; i < oddZeros; ++i)
        out[2 * i + 1] = '\0';
    return out;
}
} // namespace

TEST_F(FileEncodingDetectTest, ClassifiesByMarkAndContent)
{
    struct Case
    {
        const char* name;
        std::string content;
        Encoding expected;
    };
    const std::vector<Case> cases = {
        {"empty file", "", Encoding::Ascii},
        {"7-bit text", "price range\r\nline 2\n", Encoding::Ascii},
        {"Windows-1251 Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2 world", Encoding::Ansi},
        {"lone lead byte at the end", "abc\xC3", Encoding::Ascii},
        {"cut sequence after a continuation byte", "ab\xE2\x82", Encoding::Utf8NoBom},
        {"UTF-8 Cyrillic without mark", "\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x82\xAC \xF0\x9F\x98\x80",
         Encoding::Utf8NoBom},
        {"UTF-8 with mark", "\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8", Encoding::Utf8Bom},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", Encoding::Utf8Bom},
        {"overlong lead C0", "\xC0\x80 text", Encoding::Ansi},
        {"lead F5", "\xF5\x80\x80\x80", Encoding::Ansi},
        {"UTF-16 LE mark", "\xFF\xFE" + Utf16Ascii("ab", true), Encoding::Utf16LeBom},
        {"UTF-16 LE mark alone", "\xFF\xFE", Encoding::Utf16LeBom},
        {"UTF-16 BE mark", "\xFE\xFF" + Utf16Ascii("ab", false), Encoding::Utf16BeBom},
        // Cyrillic letters keep the zero ratio low; the line break decides.
        {"UTF-16 LE Cyrillic with a line break", std::string("\x1F\x04\x40\x04\x38\x04\n\0", 8),
         Encoding::Utf16LeNoBom},
        {"UTF-16 BE Cyrillic with a line break", std::string("\x04\x1F\x04\x40\x04\x38\0\r", 8),
         Encoding::Utf16BeNoBom},
        {"UTF-16 LE letters by zero ratio", Utf16Ascii("ABCDEF", true), Encoding::Utf16LeNoBom},
        {"UTF-16 BE letters by zero ratio", Utf16Ascii("ABCDEF", false), Encoding::Utf16BeNoBom},
        {"UTF-16 LE of odd length", std::string("A\0B\0C", 5), Encoding::Utf16LeNoBom},
        {"breaks of both byte orders", std::string("\n\0\0\nab", 6), Encoding::None},
        {"binary", std::string("\x01\x00\xFF\x80\x00\x00\x37", 7), Encoding::None},
        {"text with a zero byte", std::string("abc\0", 4), Encoding::None},
        {"odd zeros at exactly 70 percent", WithZeros(20, 0, 7), Encoding::None},
        {"odd zeros above 70 percent", WithZeros(20, 0, 8), Encoding::Utf16LeNoBom},
        {"even zeros at exactly 10 percent", WithZeros(20, 1, 10), Encoding::None},
        {"even zeros above 70 percent", WithZeros(20, 8, 0), Encoding::Utf16BeNoBom},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DetectFile(c.content), c.expected) << c.name;
}

// Long 7-bit runs are read in blocks of 64 and 16 bytes and in words: a byte that decides must count
// wherever it stands in the run, at the start, inside a block or a word, at their ends or in the last
// few bytes.
TEST_F(FileEncodingDetectTest, ADecidingByteCountsAtEveryOffsetOfALongText)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        Encoding expected;
    };
    const std::vector<Case> cases = {
        {"UTF-8 letter", "\xD0\x9F", Encoding::Utf8NoBom},
        {"continuation byte without a lead", "\x80", Encoding::Ansi},
        {"invalid UTF-8 lead", "\xFF", Encoding::Ansi},
    };
    constexpr std::size_t length = 64 * 2 + 16 + 8 + 5;
    for (const Case& c : cases)
        for (std::size_t at = 0; at + c.bytes.size() <= length; ++at)
        {
            std::string text(length, 'x');
            text.replace(at, c.bytes.size(), c.bytes);
            EXPECT_EQ(DetectFile(text), c.expected) << c.name << " at " << at;
        }
    // One zero byte: whatever the verdict, it is the same at every offset of one parity.
    for (const std::size_t parity : {0u, 1u})
    {
        std::string first(length, 'x');
        first[parity] = '\0';
        const Encoding expected = DetectFile(first);
        for (std::size_t at = parity; at < length; at += 2)
        {
            std::string text(length, 'x');
            text[at] = '\0';
            EXPECT_EQ(DetectFile(text), expected) << "zero byte at " << at;
        }
    }
}

TEST_F(FileEncodingDetectTest, LoadResolvesRelativeNamesAndKeepsBytesOnFailure)
{
    dir.Write("rel.txt", "\xEF\xBB\xBFtext");
    FileEncodingDetect detector;
    EXPECT_EQ(detector.Detect(), Encoding::Ascii); // nothing loaded: an empty text
    ASSERT_TRUE(detector.Load("rel.txt"));
    EXPECT_EQ(detector.Detect(), Encoding::Utf8Bom);
    EXPECT_FALSE(detector.Load("missing.txt"));
    EXPECT_FALSE(detector.Load(dir / "no-folder/missing.txt"));
    EXPECT_EQ(detector.Detect(), Encoding::Utf8Bom);
}

TEST(FileEncodingDetectToUtf8, ConvertsAndRefusesUnpairedSurrogates)
{
    EXPECT_EQ(FileEncodingDetect::ToUtf8(u""), "");
    EXPECT_EQ(FileEncodingDetect::ToUtf8(u"\uFEFFA\u0436\u20AC\U0001F600"),
              "\xEF\xBB\xBF"
              "A\xD0\xB6\xE2\x82\xAC\xF0\x9F\x98\x80");
    for (const std::u16string& bad :
         {std::u16string(1, char16_t(0xD83D)), std::u16string(u"a") + char16_t(0xDE00),
          std::u16string(1, char16_t(0xD83D)) + u"b"})
    {
        try
        {
            (void)FileEncodingDetect::ToUtf8(bad);
            ADD_FAILURE() << "no exception";
        }
        catch (const std::range_error& e)
        {
            EXPECT_STREQ(e.what(), "bad conversion");
        }
    }
}
