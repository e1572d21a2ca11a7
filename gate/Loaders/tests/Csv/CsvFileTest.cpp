// A CSV file read a block at a time: lines that cross the end of a block, or are longer than a block,
// come out whole, with their physical line numbers; every line end and file end gives the lines, cells
// and numbers a line-by-line stream read gives.

#include "Loaders/Csv/CsvFile.h"

#include "foundation/Files/TextFile.h"
#include "foundation/Utils/Rounding.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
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

// What a stream read line by line (the text file reader's ReadLine) gives: the header, then each
// non-empty line's number and cells, then the number of the last line read.
struct StreamRead
{
    CsvColumnMap columns;
    std::vector<std::pair<uint64_t, std::vector<std::string>>> rows;
    uint64_t lastLine = 0;
};

StreamRead ReadByStream(const std::string& text, char delimiter)
{
    StreamRead read;
    std::istringstream stream(text);
    std::string line;
    if (Library::FileUtils::ReadLine(stream, line))
        read.lastLine = 1;
    ReadCsvHeader(delimiter, line, read.columns);
    while (Library::FileUtils::ReadLine(stream, line))
    {
        ++read.lastLine;
        if (line.empty())
            continue;
        std::vector<std::string> cells;
        SplitCsvLine(delimiter, line, cells);
        read.rows.emplace_back(read.lastLine, cells);
    }
    return read;
}

// Every line end and file end, and files across the reader's blocks.
std::vector<std::string> LineEndTexts()
{
    std::vector<std::string> texts = {
        "",
        "A;B",
        "A;B\n",
        "A;B \t\r\n",
        "\n\n",
        "A;B\n1;2",
        "A;B\r\n1;2\r\n",
        "A;B\n\n\r\n \t\n1;2\n\n",
        "A;B\n1\r2;3\r\n",   // a carriage return inside a line stays
        "A;B\n\"1\n2\";3\n", // a line ends at its line feed, quoted or not
        "A;B\n1;2\r",        // the last line: a carriage return and no line feed
        "A;B\n\r",           // the last line is a lone carriage return: counted, empty
        "A;B\n;\n;;;\n",
        std::string("A;B\n\0;1\n2;\0\n", 12), // zero bytes are bytes of the cells
        "A;B\n\"x;\"\"y\"\";z\";w \r\n",
    };
    // Across the reader's blocks: rows that straddle a block's end, a CR LF split by it, and one line
    // longer than two blocks.
    const std::size_t block = CCsvFile::ReadBlockSize;
    std::string straddling = "A;B\r\n";
    for (int i = 0; straddling.size() < 2 * block + 100; ++i)
        straddling += std::to_string(i) + ";\"q;" + std::to_string(i * 7) + "\"\r\n";
    texts.push_back(straddling);
    std::string crlfSplit = "A;B\n" + std::string(block - 5, 'x') + "\r\n1;2\r\n";
    texts.push_back(crlfSplit);
    texts.push_back("A;B\n1;" + std::string(2 * block + 17, 'y') + "\n2;3");
    return texts;
}

TEST(CsvFileBlocks, EveryLineAndFileEndGivesWhatAStreamReadGives)
{
    const std::vector<std::string> texts = LineEndTexts();
    testsupport::TempDir dir("csv-ends");
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        SCOPED_TRACE("file " + std::to_string(i));
        const StreamRead expected = ReadByStream(texts[i], ';');
        CCsvFile file;
        ASSERT_TRUE(file.Open(dir.Write("f" + std::to_string(i) + ".csv", texts[i]), ';'));
        EXPECT_EQ(file.Columns(), expected.columns);
        CCsvRow row(file.Columns());
        std::size_t read = 0;
        while (file.NextRow(row))
        {
            ASSERT_LT(read, expected.rows.size());
            EXPECT_EQ(file.LineNumber(), expected.rows[read].first);
            EXPECT_EQ(std::vector<std::string>(row.Cells().begin(), row.Cells().end()),
                      expected.rows[read].second);
            ++read;
        }
        EXPECT_EQ(read, expected.rows.size());
        EXPECT_EQ(file.LineNumber(), expected.lastLine);
    }
}
// Chunks of whole lines taken after the header, their lines cut as the rows' lines and counted, give the
// rows and line numbers a stream read gives, for chunks of one line up to half a block.
TEST(CsvFileBlocks, ChunksOfWholeLinesGiveWhatAStreamReadGives)
{
    const std::vector<std::string> texts = LineEndTexts();
    testsupport::TempDir dir("csv-chunks");
    for (std::size_t i = 0; i < texts.size(); ++i)
    {
        const StreamRead expected = ReadByStream(texts[i], ';');
        const std::string path = dir.Write("f" + std::to_string(i) + ".csv", texts[i]);
        for (const std::size_t size :
             {std::size_t{1}, std::size_t{7}, std::size_t{4096}, CCsvFile::ReadBlockSize / 2})
        {
            SCOPED_TRACE("file " + std::to_string(i) + ", chunks of " + std::to_string(size));
            CCsvFile file;
            ASSERT_TRUE(file.Open(path, ';'));
            EXPECT_EQ(file.Columns(), expected.columns);
            uint64_t line = file.LineNumber();
            std::size_t read = 0;
            std::string chunk;
            while (file.NextLines(chunk, size))
            {
                ASSERT_FALSE(chunk.empty());
                std::string_view rest = chunk;
                std::string_view text;
                while (NextCsvLine(rest, text))
                {
                    ++line;
                    if (text.empty())
                        continue;
                    ASSERT_LT(read, expected.rows.size());
                    EXPECT_EQ(line, expected.rows[read].first);
                    std::vector<std::string> cells;
                    SplitCsvLine(';', text, cells);
                    EXPECT_EQ(cells, expected.rows[read].second);
                    ++read;
                }
            }
            EXPECT_EQ(read, expected.rows.size());
            EXPECT_EQ(line, expected.lastLine);
        }
    }
}

// A row scales a decimal by a power of ten from its digits where it can: the value, or the refusal with
// its column and text, must be what the scaling of its double gives, for every kind of cell.
TEST(CsvRowNumbers, ScalingByAPowerOfTenIsTheScalingOfTheDouble)
{
    const std::vector<std::string> cells = {"",
                                            "0",
                                            "-0",
                                            "125,25",
                                            "0,01",
                                            "0.5",
                                            "-0,5",
                                            ",005",
                                            "-,005",
                                            "2147483,647",
                                            "-2147483648",
                                            "2147483648",
                                            "214748364,75",
                                            "-214748364,85",
                                            "1e3",
                                            "1,5e-2",
                                            "abc",
                                            "12abc",
                                            " 7",
                                            "1e30",
                                            "-1e300",
                                            "112589990684262",
                                            "-112589990684263",
                                            "999999999999999",
                                            "9999999999999999999",
                                            "92233720368547758,07",
                                            "1,1234567890123456789",
                                            "0,49999999",
                                            "0,499999995",
                                            "-0,50000001"};
    CsvColumnMap columns;
    ReadCsvHeader(';', "A", columns);
    const CCsvColumn column(columns, "A");
    CCsvRow row(columns);
    // Each call's value, or the text of what it threw.
    const auto outcome = [](const auto& call) -> std::string
    {
        try
        {
            return std::to_string(call());
        }
        catch (const CCsvCellError& error)
        {
            return "refused " + error.Column() + " [" + error.what() + "]";
        }
    };
    for (const std::string& cell : cells)
    {
        row.Split(';', cell);
        for (uint16_t scale = 0; scale <= 19; ++scale)
        {
            SCOPED_TRACE("cell [" + cell + "] at scale " + std::to_string(scale));
            const double factor = Library::Utils::Pow10(scale);
            EXPECT_EQ(outcome([&] { return row.ScaledHalfUpPow10(column, scale); }),
                      outcome([&] { return row.ScaledHalfUp(column, factor); }));
            EXPECT_EQ(outcome([&] { return row.ScaledHalfUp32Pow10(column, scale); }),
                      outcome([&] { return row.ScaledHalfUp32(column, factor); }));
        }
    }
    // An absent column is 0 at any scale.
    EXPECT_EQ(row.ScaledHalfUpPow10(CCsvColumn(columns, "B"), 4), 0);
}

} // namespace
