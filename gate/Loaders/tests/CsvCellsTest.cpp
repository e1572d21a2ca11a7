// The cell rules of the CSV input files, as tables of cases. '~' in a case stands for the double quote.

#include "Loaders/CsvCells.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace TS::Kestrin;

std::string Q(std::string text)
{
    for (char& c : text)
        if (c == '~')
            c = '"';
    return text;
}

struct HeaderCase
{
    const char* line;
    CsvColumnMap expected;
};

TEST(CsvHeader, NamesAreUpperCasedUntrimmedAndTheLastRepeatWins)
{
    const std::vector<HeaderCase> cases = {
        {"code;Lotsize;CODE", {{"CODE", 2}, {"LOTSIZE", 1}}},
        {"A;B;", {{"A", 0}, {"B", 1}}},
        {"A;;B", {{"A", 0}, {"", 1}, {"B", 2}}},
        {"", {{"", 0}}},
        {" code ;x", {{" CODE ", 0}, {"X", 1}}},
        {"~CODE~;a;b", {{Q("~CODE~"), 0}, {"A", 1}, {"B", 2}}},
        // Only ASCII letters change: the Cyrillic bytes of "код" stay as they are.
        {"\xea\xee\xe4;sec_code", {{"\xea\xee\xe4", 0}, {"SEC_CODE", 1}}},
    };
    for (const HeaderCase& c : cases)
    {
        CsvColumnMap columns;
        ReadCsvHeader(';', Q(c.line), columns);
        EXPECT_EQ(columns, c.expected) << "header [" << c.line << "]";
    }
}

TEST(CsvHeader, DelimiterIsTheGivenCharacterAndQuotesDoNotProtectIt)
{
    CsvColumnMap columns;
    ReadCsvHeader(',', Q("~a,b~,c;d"), columns);
    EXPECT_EQ(columns, (CsvColumnMap{{Q("~A"), 0}, {Q("B~"), 1}, {"C;D", 2}}));
}

struct SplitCase
{
    const char* line;
    std::vector<std::string> cells;
};

TEST(CsvSplit, DelimitersSplitOnlyOutsideQuotes)
{
    const std::vector<SplitCase> cases = {
        {"x;~a;b~;y", {"x", "a;b", "y"}},
        {"1;2;", {"1", "2", ""}},
        {"", {""}},
        {";", {"", ""}},
        {"one", {"one"}},
        {"~a~~;b~;c", {"a~;b", "c"}},
        // The quote count runs over the whole line: after an odd quote the rest is one cell.
        {"a~b;c;d", {"a~b;c;d"}},
        {"~x~;~y;z", {"x", "y;"}},
        {"12,5;1.5;,", {"12,5", "1.5", ","}},
    };
    for (const SplitCase& c : cases)
    {
        std::vector<std::string> cells;
        SplitCsvLine(';', Q(c.line), cells);
        std::vector<std::string> expected;
        for (const std::string& cell : c.cells)
            expected.push_back(Q(cell));
        EXPECT_EQ(cells, expected) << "line [" << c.line << "]";
    }
}

// The row loop splits every line over the previous line's cells: whatever came before, a line gives
// the cells a fresh split gives, with no cell of an earlier, longer line left over.
TEST(CsvSplit, OverEarlierCellsGivesTheCellsOfAFreshSplit)
{
    const std::vector<const char*> lines = {
        "a;b;c;d;e", "x",   "~a long quoted cell, ~~with~~ quotes~;y;z", "", "1;2;", "~q;r~;s",
        "a~b;c;d",   ";;;",
    };
    std::vector<std::string> reused;
    for (const bool backwards : {false, true})
        for (std::size_t n = 0; n < lines.size(); ++n)
        {
            const std::string line = Q(lines[backwards ? lines.size() - 1 - n : n]);
            std::vector<std::string> fresh;
            SplitCsvLine(';', line, fresh);
            SplitCsvLineOver(';', line, reused);
            EXPECT_EQ(reused, fresh) << "line [" << line << "]";
        }
}

// The row reader splits a line 32 bytes at a time into views. Over lines whose delimiters, quotes and
// quoted cells fall on every side of a block's end (the cases above, then lines made of pieces), with
// several delimiters, the quote among them, it gives the cells the byte-by-byte split gives; its unquoted
// cells share storage that one line's cells all see and the next line reuses.
TEST(CsvSplit, BlockSplitGivesTheCellsOfTheByteSplit)
{
    std::vector<std::string> lines;
    for (const char* line : {"x;~a;b~;y", "1;2;", "", ";", "one", "~a~~;b~;c", "a~b;c;d", "~x~;~y;z", ";;;"})
        lines.push_back(Q(line));
    const std::vector<std::string> pieces = {"a",
                                             ";",
                                             "~",
                                             "~~",
                                             "bc",
                                             ";~x;y~;",
                                             "0123456789abcdef",
                                             "~quoted ~~ cell;~",
                                             "\xd1\xe1",
                                             " ",
                                             ",",
                                             std::string(1, '\0')};
    uint32_t state = 12345; // a fixed pseudo-random walk over the pieces
    const auto next = [&state]
    {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int n = 0; n < 3000; ++n)
    {
        std::string line;
        for (uint32_t count = next() % 24; count > 0; --count)
            line += Q(pieces[next() % pieces.size()]);
        lines.push_back(line);
    }
    // A quote or a delimiter at each offset around the first block ends.
    for (std::size_t at = 0; at < 100; ++at)
        for (const char mark : {'"', ';'})
        {
            std::string line(100, 'v');
            line[at] = mark;
            line[99 - at / 2] = mark == '"' ? ';' : '"';
            lines.push_back(line);
        }
    std::vector<std::string_view> views;
    std::string unquoted;
    for (const char delimiter : {';', ',', '"', '\0', ' '})
        for (const std::string& line : lines)
        {
            std::vector<std::string> general;
            SplitCsvLineOver(delimiter, line, general);
            SplitCsvLineViews(delimiter, line, views, unquoted);
            ASSERT_EQ(std::vector<std::string>(views.begin(), views.end()), general)
                << "delimiter [" << delimiter << "] line [" << line << "]";
        }
}

TEST(CsvSplit, AppendsToTheCellsItIsGivenAndAQuoteDelimiterNeverSplits)
{
    std::vector<std::string> cells{"kept"};
    SplitCsvLine(';', "a;b", cells);
    EXPECT_EQ(cells, (std::vector<std::string>{"kept", "a", "b"}));
    cells.clear();
    SplitCsvLine('"', Q("a~b~c"), cells);
    EXPECT_EQ(cells, (std::vector<std::string>{Q("a~b~c")}));
}

TEST(CsvUnquote, QuotedAndPlainCells)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"~say~~hi~~~", "say~hi~"},
        {"a~~b", "a~b"},
        {"~abc", "ab"},
        {"", ""},
        {"~", "~"},
        {"~~", ""},
        {"~~~~", "~"},
        {"plain", "plain"},
        {"~a~", "a"},
        {"~~~~~~", "~~"},
    };
    for (const auto& [cell, expected] : cases)
        EXPECT_EQ(UnquoteCsvCell(Q(cell)), Q(expected)) << "cell [" << cell << "]";
}

TEST(CsvDecimal, CommaOrPointAndTheLeadingNumber)
{
    const std::vector<std::pair<const char*, double>> cases = {
        {"1,5", 1.5},      {"1.5", 1.5},    {"abc", 0.0},   {"", 0.0},       {"  -2,25", -2.25},
        {"12,5abc", 12.5}, {"1e3", 1000.0}, {"1,2,3", 1.2}, {"+0,01", 0.01}, {"1 000,5", 1.0},
    };
    for (const auto& [cell, expected] : cases)
        EXPECT_DOUBLE_EQ(CsvDecimalCell(cell), expected) << "cell [" << cell << "]";
}

// Digits with a point or comma are read without the C library; the value must be the one strtod gives,
// bit for bit, also where rounding is close and where the cell is too long for the short way.
TEST(CsvDecimal, PlainNumbersAreTheValuesStrtodGives)
{
    const std::string longDigits(64, '7');
    const std::string longerDigits(65, '3');
    const std::vector<std::string> cells = {
        "0,1",
        "0.30000000000000004440892098500626",
        "9007199254740993",
        "-0",
        "1.",
        ",5",
        "-,5",
        "123456789012345678901234567890,123456789",
        "2,2250738585072011",
        "0,000000000000000000000000000000000000000000000000000000001",
        longDigits,
        longerDigits,
        "1,7976931348623157",
        "00012,5000",
        // Up to 15 digits the digits are divided by the power of ten; past them a division would round
        // twice and miss.
        "-0,0",
        "100,25",
        "123456789012345",
        "0,000000000000001",
        "99999999999999,9",
        "95142426273599,37",
        "43591.010316006538",
        "76,54519064075202004",
    };
    for (const std::string& cell : cells)
    {
        std::string text = cell;
        NormalizeDecimalComma(text);
        const double expected = std::strtod(text.c_str(), nullptr);
        const double read = CsvDecimalCell(cell);
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0)
            << "cell [" << cell << "]: " << read << " instead of " << expected;
        // The XML attributes' numbers: no comma rule, a view that is not zero-terminated.
        const std::string attribute = cell + "|";
        const double leading = LeadingDouble(std::string_view(attribute).substr(0, cell.size())).value();
        const double expectedLeading = std::strtod(cell.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&leading, &expectedLeading, sizeof leading), 0)
            << "text [" << cell << "]: " << leading << " instead of " << expectedLeading;
    }
    // Forms the short way leaves alone still take the leading number.
    for (const auto& [cell, expected] : std::vector<std::pair<const char*, double>>{
             {"-", 0.0}, {",", 0.0}, {"1,2,", 1.2}, {"5-", 5.0}, {"-5,", -5.0}, {"1,5 ", 1.5}})
        EXPECT_DOUBLE_EQ(CsvDecimalCell(cell), expected) << "cell [" << cell << "]";
}

TEST(CsvDecimal, OutOfTheDoubleRangeThrowsWithTheCellText)
{
    for (const char* cell : {"1e999", "-1e999", "1e-999", "1,5e999", "inf", "nan"})
    {
        try
        {
            CsvDecimalCell(cell);
            ADD_FAILURE() << "no exception for [" << cell << "]";
        }
        catch (const std::out_of_range& error)
        {
            std::string text = cell;
            NormalizeDecimalComma(text);
            EXPECT_EQ(std::string(error.what()), text);
        }
    }
}

TEST(CsvTimeOfDay, OnlyStrictHhMmSs)
{
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"09:30:15", 93015}, {"00:00:00", 0}, {"23:59:59", 235959}, {"9:30:15", 0},
        {"24:00:00", 0},     {"12:60:00", 0}, {"12:00:60", 0},      {"", 0},
        {"12:00:00 ", 0},    {"12-00-00", 0}, {"1a:00:00", 0},      {"10:00:00", 100000},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseTimeOfDay(text), expected) << "text [" << text << "]";
}

TEST(CsvInteger, LeadingDigitsLikeTheCLibrary)
{
    constexpr int32_t max32 = std::numeric_limits<int32_t>::max();
    constexpr int32_t min32 = std::numeric_limits<int32_t>::min();
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"", 0},
        {"abc", 0},
        {"12,5", 12},
        {"99999999999", max32},
        {"-99999999999", min32},
        {"- 5", 0},
    };
    for (const auto& [cell, expected] : cases)
        EXPECT_EQ(CsvIntegerCell(cell), expected) << "cell [" << cell << "]";

    // Up to 9 digits alone are read on their own; longer cells, signs and blanks take the general way.
    const std::vector<std::pair<const char*, uint32_t>> unsignedCases = {
        {"10", 10u},
        {"-1", 4294967295u},
        {"4294967296", 4294967295u},
        {"x", 0u},
        {" 7", 7u},
        {"0", 0u},
        {"999999999", 999999999u},
        {"000000001", 1u},
        {"0000000001", 1u},
        {"4294967295", 4294967295u},
        {"12x", 12u},
        {"123456789 ", 123456789u},
        {"+5", 5u},
        {"", 0u},
    };
    for (const auto& [cell, expected] : unsignedCases)
        EXPECT_EQ(CsvUnsignedCell(cell), expected) << "cell [" << cell << "]";
}

// The first 19 digits are read without the overflow test: around and beyond 2^63 and 2^64, with leading
// zeros making the digits long, the leading integer is the one strtoll reads, saturated alike.
TEST(CsvInteger, SixtyFourBitCellsAsStrtollReadsThem)
{
    for (const char* cell :
         {"9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
          "18446744073709551615", "18446744073709551616", "99999999999999999999", "1234567890123456789",
          "12345678901234567890", "0000000000000000000000001", "-00000000000000000009223372036854775807x",
          " +184467440737095516150", "7"})
        EXPECT_EQ(CsvLeadingInteger(cell), std::strtoll(cell, nullptr, 10)) << "cell [" << cell << "]";
}

TEST(CsvRounding, HalfUpWithTheNudgeAndRangeChecks)
{
    EXPECT_EQ(RoundHalfUpCell(0.5, "0,5"), 1);
    EXPECT_EQ(RoundHalfUpCell(-0.5, "-0,5"), 0);
    EXPECT_EQ(RoundHalfUpCell(1.0149999999, "x"), 1);
    EXPECT_EQ(RoundHalfUpCell(101.5 * 100, "101,5"), 10150);
    EXPECT_THROW(RoundHalfUpCell(1e30, "1e30"), CCsvRangeError);
    EXPECT_EQ(CheckedInt32(2147483647, "x"), 2147483647);
    EXPECT_THROW(CheckedInt32(2147483648LL, "21474836,48"), CCsvRangeError);
}
} // namespace
