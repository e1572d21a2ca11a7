/*
 * Checks reading and writing text files by lines, through real files in a temporary folder and one
 * string stream. Reading drops the line end with the blanks before it and keeps leading blanks;
 * writing ends each line with CR LF, so lines without trailing blanks survive the round trip.
 * Failures are answered with false.
 */
#include "foundation/Files/TextFile.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <sstream>

namespace fu = Library::FileUtils;

TEST(TextFile, ReadLinesDropsLineEndsAndTrailingBlanks)
{
    testsupport::TempDir dir;
    const std::string name = dir.Write("a.txt", "first\r\n  second \t\r\n\r\nlast\t ");
    // The entry already there shows that ReadLines appends. The last line counts although no line
    // end follows it.
    std::vector<std::string> lines{"kept"};
    ASSERT_TRUE(fu::ReadLines(name, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"kept", "first", "  second", "", "last"}));

    std::vector<std::string> none;
    EXPECT_FALSE(fu::ReadLines(dir / "missing.txt", none));
    EXPECT_TRUE(none.empty());
}

TEST(TextFile, ReadLinesJoinsLinesAcrossTheBlocksReadAtOnce)
{
    // Lines longer than the blocks the file is read in, and a file that ends with a block.
    testsupport::TempDir dir;
    const std::string longLine(150'000, 'a');
    // With its line feed a block makes exactly 65536 bytes.
    const std::string block(64 * 1024 - 1, 'b');
    // In the last case the leading line feed and the block fill 65536 bytes, so the blank to be
    // trimmed is the first byte after them. A final line feed adds no empty line.
    const struct
    {
        std::string content;
        std::vector<std::string> lines;
    } cases[] = {
        {longLine + "\r\n" + longLine + "x", {longLine, longLine + "x"}},
        {block + "\n", {block}},
        {block + "\n" + block + "\n", {block, block}},
        {"\n" + block + " \n\n", {"", block, ""}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> lines;
        ASSERT_TRUE(fu::ReadLines(dir.Write("long.txt", c.content), lines));
        EXPECT_EQ(lines, c.lines) << c.content.size();
    }
}

TEST(TextFile, WriteLinesEndsEveryLineWithCrLf)
{
    testsupport::TempDir dir;
    // 26 bytes against the 20 written next: without truncation, six old bytes would remain at the
    // end.
    dir.Write("out.txt", "old content that is longer");
    ASSERT_TRUE(fu::WriteLines(dir / "out.txt", {"[General]", "Key=1", ""}));
    EXPECT_EQ(dir.Read("out.txt"), "[General]\r\nKey=1\r\n\r\n");

    ASSERT_TRUE(fu::WriteLines(dir / "empty.txt", {}));
    EXPECT_TRUE(dir.Exists("empty.txt"));
    EXPECT_EQ(dir.Read("empty.txt"), "");

    EXPECT_FALSE(fu::WriteLines(dir / "no/such/folder.txt", {"x"}));

    // What is written reads back the same.
    std::vector<std::string> back;
    ASSERT_TRUE(fu::ReadLines(dir / "out.txt", back));
    EXPECT_EQ(back, (std::vector<std::string>{"[General]", "Key=1", ""}));
}

// The line is three bytes with its CR LF and may wait in a buffer, so the failure can come as late
// as the flush or close.
TEST(TextFile, WriteLinesReportsAFailedWrite)
{
    // /dev/full accepts the open and refuses every byte.
    EXPECT_FALSE(fu::WriteLines("/dev/full", {"x"}));
}

TEST(TextFile, ReadLineFromAStream)
{
    std::istringstream in("x \t\r\n\ny\r");
    // ReadLine replaces what the string held, unlike ReadLines, which appends to its list.
    std::string line = "stale";
    const char* expected[] = {"x", "", "y"};
    for (const char* e : expected)
    {
        ASSERT_TRUE(fu::ReadLine(in, line));
        EXPECT_EQ(line, e);
    }
    EXPECT_FALSE(fu::ReadLine(in, line));
}

TEST(TextFile, TrimLineEnd)
{
    // Blanks, tabs and carriage returns go from the end; a line feed or vertical tab stops the
    // trimming, so "a\n " keeps its line feed.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"a \t\r", "a"}, {" a", " a"}, {"a\n ", "a\n"}, {"\t \r", ""}, {"", ""}, {"a\v", "a\v"}};
    for (const auto& c : cases)
    {
        std::string line = c.in;
        fu::TrimLineEnd(line);
        EXPECT_EQ(line, c.out) << '"' << c.in << '"';
    }
}
