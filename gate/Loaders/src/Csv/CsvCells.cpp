// The shared cell rules of the CSV input files.

#include "Loaders/Csv/CsvCells.h"

#include "Kestrin/AsciiDigits.h"

#include "foundation/Utils/Rounding.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace TS::Kestrin
{
namespace
{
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
    // 19 digits stay below 2^64: only the digits after them need the overflow test.
    const std::size_t unchecked = std::min(cell.size(), i + 19);
    for (; i < unchecked && IsDigit(cell[i]); ++i)
        result.magnitude = result.magnitude * 10 + static_cast<uint64_t>(cell[i] - '0');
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
struct PlainForm
{
    bool negative = false;
    uint64_t digits = 0;    // the digits read as one integer (wrapped beyond 19 of them)
    std::size_t point = 0;  // the decimal point's place, the size for none
    std::size_t before = 0; // digits before the point
    std::size_t after = 0;  // digits after it
};

// The cell's form when it is a plain decimal (see PlainDecimal); false otherwise.
[[gnu::always_inline]] inline bool ReadPlainForm(std::string_view cell, bool commaIsPoint, PlainForm& form)
{
    const std::size_t size = cell.size();
    if (size == 0 || size > PlainDecimalLength)
        return false;
    const char* const text = cell.data();
    const bool negative = text[0] == '-';
    const char* const end = text + size;
    uint64_t digits = 0;
    // The digits from `from` on into `digits`; answers the first byte that is not one.
    const auto readDigits = [&digits, end](const char* from)
    {
        for (; from != end; ++from)
        {
            const unsigned digit = static_cast<unsigned char>(*from) - unsigned{'0'};
            if (digit > 9)
                break;
            digits = digits * 10 + digit;
        }
        return from;
    };
    const char* const mark = readDigits(text + (negative ? 1 : 0));
    std::size_t point = size;
    if (mark != end)
    {
        if (*mark != '.' && (*mark != ',' || !commaIsPoint))
            return false;
        if (readDigits(mark + 1) != end)
            return false;
        point = static_cast<std::size_t>(mark - text);
    }
    form.negative = negative;
    form.digits = digits;
    form.point = point;
    form.before = point - (negative ? 1 : 0);
    form.after = point == size ? 0 : size - point - 1;
    return form.before + form.after != 0;
}

// The form holds its value exactly in `digits` and a power of ten a double holds exactly.
bool IsExactForm(const PlainForm& form)
{
    return form.before + form.after <= ExactDigits && form.after < std::size(ExactPowersOfTen);
}

// The value of an exact form: one correctly rounded division, as strtod rounds the text.
double ExactFormValue(bool negative, uint64_t digits, std::size_t after)
{
    const double magnitude = static_cast<double>(digits) / ExactPowersOfTen[after];
    return negative ? -magnitude : magnitude;
}

[[gnu::always_inline]] inline std::optional<double> PlainDecimal(std::string_view cell, bool commaIsPoint)
{
    PlainForm form;
    if (!ReadPlainForm(cell, commaIsPoint, form))
        return std::nullopt;
    if (IsExactForm(form))
        return ExactFormValue(form.negative, form.digits, form.after);
    const std::size_t size = cell.size();
    const char* const text = cell.data();
    const std::size_t point = form.point;
    // Longer numbers: the cell with a point for its comma, read by std::from_chars.
    char copy[PlainDecimalLength];
    std::memcpy(copy, text, size);
    if (point != size)
        copy[point] = '.';
    double value = 0.0;
    const auto [end, error] = std::from_chars(copy, copy + size, value, std::chars_format::fixed);
    if (error != std::errc() || end != copy + size)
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

double CsvDecimalDigits::Value() const
{
    return ExactFormValue(negative, digits, decimals);
}

std::optional<CsvDecimalDigits> CsvPlainDecimalDigits(std::string_view cell)
{
    PlainForm form;
    if (!ReadPlainForm(cell, true, form) || !IsExactForm(form))
        return std::nullopt;
    return CsvDecimalDigits{form.negative, form.digits, static_cast<uint16_t>(form.after)};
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
    // Most cells are a few digits alone: up to 9 of them fit 32 bits whatever they are.
    if (!cell.empty() && cell.size() <= 9)
    {
        uint32_t value = 0;
        std::size_t i = 0;
        for (; i < cell.size(); ++i)
        {
            const unsigned digit = static_cast<unsigned char>(cell[i]) - unsigned{'0'};
            if (digit > 9)
                break;
            value = value * 10 + digit;
        }
        if (i == cell.size())
            return value;
    }
    const LeadingDigits digits = ReadLeadingDigits(cell);
    if (digits.overflow || digits.magnitude > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    const auto magnitude = static_cast<uint32_t>(digits.magnitude);
    return digits.negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

int64_t RoundHalfUpCell(double value, std::string_view cellText)
{
    const double rounded = std::floor(value + 0.5 + 0.00000001);
    // 2^63 as a double: every finite value below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    if (!(rounded < limit && rounded >= -limit))
        throw CCsvRangeError(std::string(cellText));
    return static_cast<int64_t>(rounded);
}

int32_t CheckedInt32(int64_t value, std::string_view cellText)
{
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        throw CCsvRangeError(std::string(cellText));
    return static_cast<int32_t>(value);
}

CCsvColumn::CCsvColumn(const CsvColumnMap& columns, std::string_view name) : m_name(name)
{
    const auto found = columns.find(name);
    if (found != columns.end())
        m_index = found->second;
}

double CCsvRow::Decimal(const CCsvColumn& column) const
{
    const std::string_view* cell = Find(column);
    if (cell == nullptr)
        return 0.0;
    try
    {
        return CsvDecimalCell(*cell);
    }
    catch (const CCsvRangeError&)
    {
        // The message shows the cell as the file writes it.
        throw CCsvCellError(std::string(column.Name()), *cell);
    }
}

int64_t CCsvRow::ScaledHalfUp(const CCsvColumn& column, double factor) const
{
    return ScaledHalfUp(column, Decimal(column), factor);
}

int64_t CCsvRow::ScaledHalfUp(const CCsvColumn& column, double decimal, double factor) const
{
    try
    {
        return RoundHalfUpCell(decimal * factor, Text(column));
    }
    catch (const CCsvRangeError& error)
    {
        throw CCsvCellError(std::string(column.Name()), error.what());
    }
}

namespace
{
// The 64-bit value read from the column's cell, in 32 bits; one beyond them refuses the row.
int32_t CellInt32(const CCsvRow& row, const CCsvColumn& column, int64_t value)
{
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(value);
    try
    {
        return CheckedInt32(value, row.Text(column));
    }
    catch (const CCsvRangeError& error)
    {
        throw CCsvCellError(std::string(column.Name()), error.what());
    }
}
} // namespace

int32_t CCsvRow::ScaledHalfUp32(const CCsvColumn& column, double factor) const
{
    return CellInt32(*this, column, ScaledHalfUp(column, factor));
}

namespace
{
// Units' limit: 2^63, a kept value at or beyond it has no 64-bit mantissa.
void CheckUnits(const CCsvRow& row, const CCsvColumn& column, double value, double factor)
{
    if (std::fabs(value * factor) >= 9223372036854775808.0)
        throw CCsvCellError(std::string(column.Name()), row.Text(column));
}
} // namespace

int64_t CCsvRow::ScaledHalfUpPow10(const CCsvColumn& column, uint16_t scale) const
{
    if (const std::string_view* cell = Find(column))
        if (const std::optional<CsvDecimalDigits> digits = CsvPlainDecimalDigits(*cell))
            if (const std::optional<int64_t> scaled = digits->Scaled(scale))
                return *scaled;
    return ScaledHalfUp(column, Library::Utils::Pow10(scale));
}

int32_t CCsvRow::ScaledHalfUp32Pow10(const CCsvColumn& column, uint16_t scale) const
{
    return CellInt32(*this, column, ScaledHalfUpPow10(column, scale));
}

double CCsvRow::Units(const CCsvColumn& column, double factor) const
{
    const double value = Decimal(column);
    CheckUnits(*this, column, value, factor);
    return value;
}

void CCsvRow::CheckUnitsDigits(const CCsvColumn& column, const CsvDecimalDigits& digits, double factor) const
{
    CheckUnits(*this, column, digits.Value(), factor);
}

int32_t CCsvRow::Integer(const CCsvColumn& column) const
{
    const std::string_view* cell = Find(column);
    if (cell == nullptr)
        return 0;
    // A number beyond 32 bits refuses its row: held as the nearest bound it would go out as another number.
    const int64_t value = CsvLeadingInteger(*cell);
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        throw CCsvCellError(std::string(column.Name()), *cell);
    return static_cast<int32_t>(value);
}

uint32_t CCsvRow::Unsigned(const CCsvColumn& column) const
{
    const std::string_view* cell = Find(column);
    return cell != nullptr ? CsvUnsignedCell(*cell) : 0;
}
} // namespace TS::Kestrin
