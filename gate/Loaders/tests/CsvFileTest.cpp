// A CSV file read a block at a time: lines that cross the end of a block, or are longer than a block,
// come out whole, with their physical line numbers.

#include "Loaders/CsvFile.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace TS::Kestrin;

TEST(CsvFileBlocks, LinesAcrossAndBeyondBlocksComeOutWhole)
{
    // Rows of growing length cross many 1 MiB block ends at different places; one row is longer than
    // a block; empty lines, blanks before the line end and CR LF mix in; the last line has no line feed.
    testsupport::TempDir dir("csv-blocks");
    std::string text = "CODE;NAME\r\n";
    std::vector<std::pair<uint64_t, std::string>> expected; // line number, NAME cell
    uint64_t line = 1;
    for (int i = 0; text.size() < 3u * 1024 * 1024; ++i)
    {
        const std::string name(static_cast<std::size_t>(i % 997) + 1, static_cast<char>('a' + i % 26));
        text += "S" + std::to_string(i) + ";\"" + name + "\"" + (i % 3 == 0 ? " \t\r\n" : "\n");
        expected.emplace_back(++line, name);
        if (i % 101 == 0)
        {
            text += "\r\n";
            ++line;
        }
        if (i == 1500)
        {
            const std::string huge(1536 * 1024, 'h');
            text += "HUGE;" + huge + "\n";
            expected.emplace_back(++line, huge);
        }
    }
    text += "LAST;end";
    expected.emplace_back(++line, "end");
    const std::string path = dir.Write("blocks.csv", text);

    CCsvFile file;
    ASSERT_TRUE(file.Open(path, ';'));
    CCsvRow row(file.Columns());
    const CCsvColumn name(file.Columns(), "NAME");
    std::size_t read = 0;
    while (file.NextRow(row))
    {
        ASSERT_LT(read, expected.size());
        ASSERT_EQ(file.LineNumber(), expected[read].first);
        ASSERT_EQ(row.Cells().size(), 2u) << "line " << file.LineNumber();
        ASSERT_EQ(row.Text(name), expected[read].second) << "line " << file.LineNumber();
        ++read;
    }
    EXPECT_EQ(read, expected.size());
}
} // namespace
