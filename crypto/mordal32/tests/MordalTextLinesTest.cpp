/*
 * Checks mordal::CopyTextLines, which turns text with LF or CR LF ends into CR LF lines of at most
 * 1023 characters and reports the byte count and MD5 digest of what it wrote. Input and output are
 * memory streams; a table covers the line rules, and two more tests cover chunk borders and a full
 * output.
 */
#include "Md5.h"
#include "MordalTesting.h"
#include "TextLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct TextCase
{
    const char* name;
    std::string in;
    std::string out;
};

// The stream works directly on the string's characters, so the string has to outlive it. The
// capacity equals the length and vDummyRealloc gives no growth.
vStream* TextLinesInput(const std::string& text)
{
    return vMemStream(const_cast<char*>(text.data()), static_cast<uint32_t>(text.size()),
                      static_cast<uint32_t>(text.size()), vDummyRealloc);
}

} // namespace

TEST(MordalTextLines, LinesBecomeCrLfLines)
{
    const std::string longLine(1500, 'x');
    // The literals with byte 26 are split because a hex escape takes in every hex digit after it,
    // and the c and d of "cd" are hex digits.
    const std::vector<TextCase> cases = {
        {"empty text", "", ""},
        {"last line without an end gains CR LF", "one\ntwo", "one\r\ntwo\r\n"},
        {"LF and CR LF ends alike", "one\r\ntwo\n", "one\r\ntwo\r\n"},
        {"lone CR inside a line is kept", "a\rb\n", "a\rb\r\n"},
        {"CR at the very end stays in the line", "a\r", "a\r\r\n"},
        {"empty lines stay", "\n\r\n\n", "\r\n\r\n\r\n"},
        {"line of 1023 characters kept whole", std::string(1023, 'y') + "\nz",
         std::string(1023, 'y') + "\r\nz\r\n"},
        {"longer line keeps its first 1023", longLine + "\nnext\n", std::string(1023, 'x') + "\r\nnext\r\n"},
        {"long last line without an end", longLine, std::string(1023, 'x') + "\r\n"},
        {"byte 26 inside a line ends the line",
         std::string("ab\x1A"
                     "cd\n"),
         "ab\r\ncd\r\n"},
        {"byte 26 first on a line ends the text",
         std::string("ab\n\x1A"
                     "cd\n"),
         "ab\r\n"},
    };
    for (const TextCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        vStream* in = TextLinesInput(c.in);
        vStream* out = vTempMemStream();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
        MD5_CTX digest;
        MD5Init(&digest);
        // A starting value no case produces shows that the count is set, not added to, even for
        // empty text.
        uint32_t written = 12345;
        EXPECT_EQ(mordal::CopyTextLines(in, out, &digest, &written), V_OK);
        EXPECT_EQ(mordal_testing::ReadAll(out), c.out);
        EXPECT_EQ(written, c.out.size());
        EXPECT_EQ(mordal_testing::FinalHex(digest), mordal_testing::Md5Hex(c.out))
            << "the digest covers what is written";
        in->close(in);
        out->close(out);
    }
}

TEST(MordalTextLines, LinesSpanningReadChunks)
{
    // Lines and CR LF pairs that fall across the reader's 512-byte chunks come out whole.
    std::string text;
    std::string expected;
    // Lengths run from 0 to 599, so some lines are longer than a chunk but none reaches the 1023
    // limit. Even lines end in CR LF, odd ones in LF alone.
    for (int i = 0; i < 200; ++i)
    {
        const std::string line(static_cast<std::size_t>(i * 7 % 600), static_cast<char>('a' + i % 26));
        text += line + (i % 2 == 0 ? "\r\n" : "\n");
        expected += line + "\r\n";
    }
    vStream* in = TextLinesInput(text);
    vStream* out = vTempMemStream();
    uint32_t written = 0;
    EXPECT_EQ(mordal::CopyTextLines(in, out, nullptr, &written), V_OK);
    EXPECT_EQ(mordal_testing::ReadAll(out), expected);
    EXPECT_EQ(written, expected.size());
    in->close(in);
    out->close(out);
}

TEST(MordalTextLines, FullOutputIsReported)
{
    // A fixed output buffer that cannot take the converted text: the write failure is the result.
    const std::string text = "a line\nanother line\n";
    // "a line" and its CR LF fill the eight bytes exactly, so the second line is the one refused.
    char small[8];
    vStream* in = TextLinesInput(text);
    vStream* out = vMemStream(small, sizeof small, 0, vDummyRealloc);
    uint32_t written = 0;
    EXPECT_EQ(mordal::CopyTextLines(in, out, nullptr, &written), V_NO_MEMORY);
    EXPECT_EQ(written, 8u) << "the first line went";
    in->close(in);
    out->close(out);
}
