// The cell rules of the CSV input files, as tables of cases. '~' in a case stands for the double quote.

#include "Loaders/Csv/CsvCells.h"

#include "foundation/Utils/Rounding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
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

// The row reader splits a line 64 bytes at a time into views. Over lines whose delimiters, quotes and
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
    // A quote or a delimiter at each offset of lines ending on each side of a block's end, the last
    // block read apart.
    for (const std::size_t size : {31u, 32u, 33u, 63u, 64u, 65u, 100u, 127u, 128u, 129u, 200u})
        for (std::size_t at = 0; at < size; ++at)
            for (const char mark : {'"', ';'})
            {
                std::string line(size, 'v');
                line[at] = mark;
                line[size - 1 - at / 2] = mark == '"' ? ';' : '"';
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

// Long cells are unquoted eight bytes at a time: quotes, doubled or not, at every offset of cells of up
// to 40 bytes, with the outer quotes or without, give what the rule gives read byte by byte.
TEST(CsvUnquote, LongCellsAreUnquotedAsByteByByte)
{
    const auto byteByByte = [](std::string_view cell)
    {
        if (!cell.empty() && cell.front() == '"' && cell.size() >= 2)
            cell = cell.substr(1, cell.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < cell.size(); ++i)
        {
            out += cell[i];
            if (cell[i] == '"' && i + 1 < cell.size() && cell[i + 1] == '"')
                ++i;
        }
        return out;
    };
    std::vector<std::string> cells;
    for (std::size_t size = 1; size <= 40; ++size)
        for (std::size_t at = 0; at < size; ++at)
            for (const char* mark : {"~", "~~", "~~~"})
            {
                const std::string body = std::string(at, 'a') + mark + std::string(size - at, '\xd1');
                cells.push_back(Q(body));
                cells.push_back(Q("~" + body + "~"));
                cells.push_back(Q("~" + body + "~~" + body + "~"));
            }
    for (const std::string& cell : cells)
        EXPECT_EQ(UnquoteCsvCell(cell), byteByByte(cell)) << "cell [" << cell << "]";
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

// The digits of a plain decimal are what the general read takes the cell for: the same double bit for
// bit, the sign, every digit and the count after the mark; anything else has none.
TEST(CsvDecimal, PlainDigitsAreTheCellTheDecimalReadTakes)
{
    struct Case
    {
        const char* cell;
        bool negative;
        uint64_t digits;
        uint16_t decimals;
    };
    const Case plain[] = {
        {"0", false, 0, 0},
        {"-0", true, 0, 0},
        {"-0,000", true, 0, 3},
        {",5", false, 5, 1},
        {"-.05", true, 5, 2},
        {"12,", false, 12, 0},
        {"12,3400", false, 123400, 4},
        {"0,00000000000001", false, 1, 14},
        {"999999999999999", false, 999999999999999, 0},
        {"-99999999999999,9", true, 999999999999999, 1},
        {"00012,5000", false, 125000, 4},
    };
    for (const Case& c : plain)
    {
        const std::optional<CsvDecimalDigits> digits = CsvPlainDecimalDigits(c.cell);
        ASSERT_TRUE(digits.has_value()) << "cell [" << c.cell << "]";
        EXPECT_EQ(digits->negative, c.negative) << "cell [" << c.cell << "]";
        EXPECT_EQ(digits->digits, c.digits) << "cell [" << c.cell << "]";
        EXPECT_EQ(digits->decimals, c.decimals) << "cell [" << c.cell << "]";
    }
    for (const char* cell : {"", "-", ",", "1,2,3", "1e3", "+1", " 1", "1 ", "1,5abc", "1000000000000000",
                             "0,0000000000000001", "-1234567890123456", "inf", "nan"})
        EXPECT_FALSE(CsvPlainDecimalDigits(cell).has_value()) << "cell [" << cell << "]";
    // Every digit count and place of the mark, both marks and signs.
    for (const char digit : {'1', '5', '9'})
    {
        std::string text;
        for (std::size_t count = 1; count <= 15; ++count)
        {
            text += digit;
            for (std::size_t after = 0; after <= count; ++after)
                for (const char* sign : {"", "-"})
                {
                    std::string cell = sign + text;
                    if (after != 0)
                        cell.insert(cell.size() - after, after % 2 == 0 ? "," : ".");
                    const std::optional<CsvDecimalDigits> digits = CsvPlainDecimalDigits(cell);
                    ASSERT_TRUE(digits.has_value()) << "cell [" << cell << "]";
                    const double value = digits->Value();
                    const double read = CsvDecimalCell(cell);
                    EXPECT_EQ(std::memcmp(&value, &read, sizeof value), 0) << "cell [" << cell << "]";
                    EXPECT_EQ(digits->decimals, after) << "cell [" << cell << "]";
                }
        }
    }
}

// A plain decimal scaled from its digits is what rounding its double gives, at every scale; where the
// digits cannot give it exactly (more decimals than the scale, 2^50 and beyond) they give nothing.
TEST(CsvDecimal, ScaledDigitsAreTheRoundedDouble)
{
    std::vector<std::string> cells = {"0",
                                      "-0",
                                      "-0,00",
                                      "125,25",
                                      "0,01",
                                      "0,5",
                                      "-0,5",
                                      ",005",
                                      "-,005",
                                      "1,",
                                      "2147483647",
                                      "-2147483648",
                                      "112589990684262",
                                      "112589990684263",
                                      "-112589990684262",
                                      "-112589990684263",
                                      "1125899906842,62",
                                      "11258999068426,3",
                                      "999999999999999",
                                      "99999999999999,9",
                                      "0,00000000000001"};
    for (const char digit : {'1', '4', '5', '9'})
    {
        std::string text;
        for (std::size_t count = 1; count <= 15; ++count)
        {
            text += digit;
            for (std::size_t after = 0; after <= count; ++after)
            {
                std::string cell = text;
                if (after != 0)
                    cell.insert(cell.size() - after, after % 2 == 0 ? "," : ".");
                cells.push_back(cell);
                cells.push_back("-" + cell);
            }
        }
    }
    std::size_t exact = 0;
    for (const std::string& cell : cells)
    {
        const std::optional<CsvDecimalDigits> digits = CsvPlainDecimalDigits(cell);
        ASSERT_TRUE(digits.has_value()) << "cell [" << cell << "]";
        for (uint16_t scale = 0; scale <= 22; ++scale)
        {
            const std::optional<int64_t> scaled = digits->Scaled(scale);
            // Whole and below 2^50.
            const uint32_t shift = scale - digits->decimals;
            const bool below = digits->decimals <= scale && shift <= 15 &&
                               digits->digits <= ((uint64_t{1} << 50) - 1) / Library::Utils::Pow10Int(shift);
            EXPECT_EQ(scaled.has_value(), below) << "cell [" << cell << "] at scale " << scale;
            if (!scaled)
                continue;
            ++exact;
            EXPECT_EQ(*scaled, RoundHalfUpCell(CsvDecimalCell(cell) * Library::Utils::Pow10(scale), cell))
                << "cell [" << cell << "] at scale " << scale;
        }
    }
    EXPECT_GT(exact, cells.size() * 5);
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
