// The shared cell rules of the CSV input files.

#include "Loaders/CsvCells.h"

#include "AsciiDigits.h"

#include "foundation/Utils/StringUtils.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace TS::Kestrin
{
namespace
{
constexpr char Quote = '"';

// White space as the C library's isspace sees it in the "C" locale.
bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Sign and magnitude of the leading integer; the magnitude saturates at 2^64 - 1.
struct LeadingDigits
{
    bool negative = false;
    uint64_t magnitude = 0;
    bool overflow = false;
};

LeadingDigits ReadLeadingDigits(std::string_view cell)
{
    LeadingDigits result;
    std::size_t i = 0;
    while (i < cell.size() && IsCSpace(cell[i]))
        ++i;
    if (i < cell.size() && (cell[i] == '+' || cell[i] == '-'))
    {
        result.negative = cell[i] == '-';
        ++i;
    }
    for (; i < cell.size() && IsDigit(cell[i]); ++i)
    {
        const uint64_t digit = static_cast<uint64_t>(cell[i] - '0');
        if (result.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
        {
            result.overflow = true;
            result.magnitude = std::numeric_limits<uint64_t>::max();
        }
        else if (!result.overflow)
            result.magnitude = result.magnitude * 10 + digit;
    }
    return result;
}
// Longest cell read as a plain decimal: its digits fit a double's range whatever they are.
constexpr std::size_t PlainDecimalLength = 64;
// Powers of ten a double holds exactly.
constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Digits whose value is below 2^53 whatever they are: a double holds them exactly.
constexpr std::size_t ExactDigits = 15;

// The whole cell when it is an optional minus, digits and at most one decimal point (or comma, when it
// stands for the point) with digits after it: the form of nearly every number of the files. std::from_chars
// reads it as the C library's strtod does (both round correctly); 64 characters without an exponent cannot
// leave the double range. Any other cell gives none and takes the general way. Up to 15 digits with up to
// 22 of them after the point, the digits as an integer divided by the power of ten is that same correctly
// rounded value (both operands are exact doubles and the division rounds once).
std::optional<double> PlainDecimal(std::string_view cell, bool commaIsPoint)
{
    if (cell.empty() || cell.size() > PlainDecimalLength)
        return std::nullopt;
    char text[PlainDecimalLength];
    const bool negative = cell.front() == '-';
    std::size_t i = negative ? 1 : 0;
    text[0] = cell.front();
    uint64_t digits = 0;
    std::size_t digitsBefore = 0;
    for (; i < cell.size() && IsDigit(cell[i]); ++i, ++digitsBefore)
    {
        text[i] = cell[i];
        digits = digits * 10 + static_cast<uint64_t>(cell[i] - '0');
    }
    std::size_t digitsAfter = 0;
    if (i < cell.size())
    {
        if (cell[i] != '.' && (cell[i] != ',' || !commaIsPoint))
            return std::nullopt;
        text[i++] = '.';
        for (; i < cell.size() && IsDigit(cell[i]); ++i, ++digitsAfter)
        {
            text[i] = cell[i];
            digits = digits * 10 + static_cast<uint64_t>(cell[i] - '0');
        }
        if (i != cell.size() || (digitsAfter == 0 && digitsBefore == 0))
            return std::nullopt;
    }
    else if (digitsBefore == 0)
        return std::nullopt;
    if (digitsBefore + digitsAfter <= ExactDigits && digitsAfter < std::size(ExactPowersOfTen))
    {
        const double magnitude = static_cast<double>(digits) / ExactPowersOfTen[digitsAfter];
        return negative ? -magnitude : magnitude;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text, text + cell.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text + cell.size())
        return std::nullopt;
    return value;
}
} // namespace

void ReadCsvHeader(char delimiter, const std::string& line, CsvColumnMap& columns)
{
    uint32_t index = 0;
    std::size_t start = 0;
    for (;;)
    {
        std::size_t end = line.find(delimiter, start);
        const bool last = end == std::string::npos;
        if (last)
            end = line.size();
        columns[Library::Utils::ToUpper(line.substr(start, end - start))] = index++;
        if (last || end + 1 >= line.size())
            return;
        start = end + 1;
    }
}

void SplitCsvLine(char delimiter, std::string_view line, std::vector<std::string>& cells)
{
    std::vector<std::string> split;
    SplitCsvLineOver(delimiter, line, split);
    cells.insert(cells.end(), std::make_move_iterator(split.begin()), std::make_move_iterator(split.end()));
}

void SplitCsvLineOver(char delimiter, std::string_view line, std::vector<std::string>& cells)
{
    const char* const text = line.data();
    const std::size_t size = line.size();
    std::size_t count = 0;
    std::size_t quotes = 0; // met so far on the whole line
    std::size_t start = 0;
    for (;;)
    {
        // The cell runs to the next delimiter outside quotes; a cell without a quote is taken as it stands.
        std::size_t end = start;
        bool quoted = false;
        for (; end < size; ++end)
        {
            if (text[end] == Quote)
            {
                ++quotes;
                quoted = true;
            }
            else if (text[end] == delimiter && quotes % 2 == 0)
                break;
        }
        std::string& cell = count < cells.size() ? cells[count] : cells.emplace_back();
        ++count;
        if (quoted)
            UnquoteCsvCellInto(std::string_view(text + start, end - start), cell);
        else
        {
            cell.clear();
            cell.append(text + start, end - start);
        }
        if (end == size)
            break;
        start = end + 1;
    }
    cells.resize(count);
}

std::string UnquoteCsvCell(std::string_view cell)
{
    std::string result;
    UnquoteCsvCellInto(cell, result);
    return result;
}

void UnquoteCsvCellInto(std::string_view cell, std::string& out)
{
    out.clear();
    if (cell.empty())
        return;
    if (cell.front() == Quote && cell.size() >= 2)
        cell = cell.substr(1, cell.size() - 2);
    if (cell.find(Quote) == std::string_view::npos)
    {
        out.assign(cell);
        return;
    }
    for (std::size_t i = 0; i < cell.size(); ++i)
    {
        out.push_back(cell[i]);
        if (cell[i] == Quote && i + 1 < cell.size() && cell[i + 1] == Quote)
            ++i;
    }
}

void NormalizeDecimalComma(std::string& text)
{
    for (char& c : text)
        if (c == ',')
            c = '.';
}

int32_t ParseTimeOfDay(std::string_view text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return 0;
    for (const std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u})
        if (!IsDigit(text[i]))
            return 0;
    const int32_t hour = (text[0] - '0') * 10 + (text[1] - '0');
    const int32_t minute = (text[3] - '0') * 10 + (text[4] - '0');
    const int32_t second = (text[6] - '0') * 10 + (text[7] - '0');
    if (hour > 23 || minute > 59 || second > 59)
        return 0;
    return hour * 10000 + minute * 100 + second;
}

std::optional<double> LeadingDouble(std::string_view text)
{
    if (const std::optional<double> plain = PlainDecimal(text, false))
        return plain;
    return LeadingDouble(std::string(text));
}

std::optional<double> LeadingDouble(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return 0.0;
    // A text read as infinity or not-a-number has no value either: scaled and rounded later, it would
    // give none.
    if (errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double CsvDecimalCell(std::string_view cell)
{
    if (const std::optional<double> plain = PlainDecimal(cell, true))
        return *plain;
    std::string text(cell);
    NormalizeDecimalComma(text);
    const std::optional<double> value = LeadingDouble(text);
    if (!value)
        throw CCsvRangeError(text);
    return *value;
}

int64_t CsvLeadingInteger(std::string_view cell)
{
    const LeadingDigits digits = ReadLeadingDigits(cell);
    constexpr uint64_t maxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (digits.negative)
        return digits.magnitude > maxPositive ? std::numeric_limits<int64_t>::min()
                                              : -static_cast<int64_t>(digits.magnitude);
    return digits.magnitude > maxPositive ? std::numeric_limits<int64_t>::max()
                                          : static_cast<int64_t>(digits.magnitude);
}

int32_t CsvIntegerCell(std::string_view cell)
{
    const int64_t value = CsvLeadingInteger(cell);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

uint32_t CsvUnsignedCell(std::string_view cell)
{
    const LeadingDigits digits = ReadLeadingDigits(cell);
    if (digits.overflow || digits.magnitude > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    const auto magnitude = static_cast<uint32_t>(digits.magnitude);
    return digits.negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

int64_t RoundHalfUpCell(double value, const std::string& cellText)
{
    const double rounded = std::floor(value + 0.5 + 0.00000001);
    // 2^63 as a double: every finite value below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (!(rounded < limit && rounded >= -limit))
        throw CCsvRangeError(cellText);
    return static_cast<int64_t>(rounded);
}

int32_t CheckedInt32(int64_t value, const std::string& cellText)
{
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        throw CCsvRangeError(cellText);
    return static_cast<int32_t>(value);
}
} // namespace TS::Kestrin
