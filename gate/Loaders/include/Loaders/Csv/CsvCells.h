#pragma once
// The cell rules every CSV input file of the gate shares: the header's column map, the decimal comma, the
// conversions of a cell to a time of day, a double and an integer, and a data line's cells (split by
// CsvLineSplit.h) looked up by column with the conversions that name the column of a number it cannot
// hold. Texts are Windows-1251 bytes.

#include "Loaders/Csv/CsvLineSplit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace TS::Kestrin
{
// Column name (upper-cased) to its 0-based index; iterated in ascending byte order.
using CsvColumnMap = std::map<std::string, uint32_t, std::less<>>;

// Fills the map from the header line: names split at the delimiter without quote handling, upper-cased
// (ASCII letters only), not trimmed; a repeated name takes the later index.
void ReadCsvHeader(char delimiter, const std::string& line, CsvColumnMap& columns);
// Replaces every comma of the text by a point.
void NormalizeDecimalComma(std::string& text);
// HH:MM:SS (hour 00-23, minute and second 00-59) as HHMMSS; any other text gives 0.
int32_t ParseTimeOfDay(std::string_view text);

// A cell whose number lies outside the range its column can hold. The text is the cell text.
class CCsvRangeError : public std::out_of_range
{
public:
    explicit CCsvRangeError(const std::string& cellText) : std::out_of_range(cellText) {}
};

// The longest leading decimal floating-point number of the text as the C library reads it (leading white
// space skipped); 0 when the text starts with none; empty when the number lies outside the range of a
// finite double (an overflow or underflow, infinity, not-a-number).
std::optional<double> LeadingDouble(const std::string& text);
// The same for a text that is not zero-terminated (copied only when it is not a plain decimal number).
std::optional<double> LeadingDouble(std::string_view text);
// The cell as a double: commas become points, then the longest leading decimal floating-point number is
// taken (leading white space skipped); no number gives 0.0. Overflow or underflow of the double range
// throws CCsvRangeError with the cell text after the comma replacement.
double CsvDecimalCell(std::string_view cell);
// The digits of a plain decimal cell: an optional minus, digits and at most one point or comma with
// digits after it, 15 digits at most (their value below 2^53).
struct CsvDecimalDigits
{
    bool negative = false;
    uint64_t digits = 0;   // every digit of the cell, as one integer
    uint16_t decimals = 0; // the digits after the point
    // The cell's value, the one CsvDecimalCell gives for it.
    double Value() const;
    // The value times 10^scale when that is a whole number below 2^50 in magnitude (no more decimals than
    // the scale): exactly what RoundHalfUpCell gives for Value() * Pow10(scale). None otherwise.
    std::optional<int64_t> Scaled(uint16_t scale) const;
};

namespace CsvDecimalScaling
{
// Below 2^50 the two roundings of a product of digits and a power of ten stay within a quarter of the
// whole number, which the half and the nudge of RoundHalfUpCell then keep; 10^15 is the largest power
// of ten below it.
inline constexpr std::size_t Shifts = 16;
inline constexpr std::array<uint64_t, Shifts> Powers = []
{
    std::array<uint64_t, Shifts> powers{};
    uint64_t power = 1;
    for (uint64_t& entry : powers)
    {
        entry = power;
        power *= 10;
    }
    return powers;
}();
// The most digits whose product with each power stays below 2^50.
inline constexpr std::array<uint64_t, Shifts> MostDigits = []
{
    std::array<uint64_t, Shifts> most{};
    for (std::size_t shift = 0; shift < Shifts; ++shift)
        most[shift] = ((uint64_t{1} << 50) - 1) / Powers[shift];
    return most;
}();
} // namespace CsvDecimalScaling

inline std::optional<int64_t> CsvDecimalDigits::Scaled(uint16_t scale) const
{
    if (decimals > scale || std::size_t{scale} - decimals >= CsvDecimalScaling::Shifts)
        return std::nullopt;
    const std::size_t shift = std::size_t{scale} - decimals;
    if (digits > CsvDecimalScaling::MostDigits[shift])
        return std::nullopt;
    const auto magnitude = static_cast<int64_t>(digits * CsvDecimalScaling::Powers[shift]);
    return negative ? -magnitude : magnitude;
}
// The digits of the cell when it is such a plain decimal; none otherwise.
std::optional<CsvDecimalDigits> CsvPlainDecimalDigits(std::string_view cell);
// The leading base-10 integer of the cell (leading white space and a sign allowed; no digits give 0),
// saturated at the limits of a signed 64-bit number.
int64_t CsvLeadingInteger(std::string_view cell);
// The same as a signed 32-bit number, saturated at its limits (as the C library's atol reads it on the
// gate's original platform).
int32_t CsvIntegerCell(std::string_view cell);
// The same as an unsigned 32-bit number: a negative value wraps as the C library's strtoul does, a value
// beyond 32 bits saturates.
uint32_t CsvUnsignedCell(std::string_view cell);
// Half-up rounding of the gate's loaders: floor(value + 0.5 + 0.00000001); a result beyond the signed
// 64-bit range throws CCsvRangeError with the cell text.
int64_t RoundHalfUpCell(double value, std::string_view cellText);
// A rounded value that must fit a signed 32-bit number; beyond it throws CCsvRangeError with the text.
int32_t CheckedInt32(int64_t value, std::string_view cellText);

// A number of a cell that its column cannot hold: the column name and the cell text.
class CCsvCellError : public CCsvRangeError
{
public:
    CCsvCellError(std::string column, std::string_view cellText)
        : CCsvRangeError(std::string(cellText)), m_column(std::move(column))
    {
    }
    const std::string& Column() const { return m_column; }

private:
    std::string m_column;
};

// A column of one file looked up once in its column map: the name (for messages) and the index, none
// when the header does not name it. The name must outlive the column.
class CCsvColumn
{
public:
    static constexpr uint32_t Absent = UINT32_MAX;

    // A column no header names.
    CCsvColumn() = default;
    CCsvColumn(const CsvColumnMap& columns, std::string_view name);

    std::string_view Name() const { return m_name; }
    // The 0-based index, or Absent.
    uint32_t Index() const { return m_index; }

private:
    std::string_view m_name;
    uint32_t m_index = Absent;
};

// The cells of one data line, looked up by column (resolved once per file with CCsvColumn, or by name
// through the file's column map). The cells are views into the line or into the row's own storage for
// unquoted cells: valid until the row is split again.
class CCsvRow
{
public:
    explicit CCsvRow(const CsvColumnMap& columns) : m_columns(&columns) {}

    // The column is in the header and this row has a cell at its index.
    bool Has(const CCsvColumn& column) const { return Find(column) != nullptr; }
    bool Has(std::string_view column) const { return Find(column) != nullptr; }
    // The cell, or null when the column is absent from the row.
    const std::string_view* Find(const CCsvColumn& column) const
    {
        return column.Index() < m_count ? &m_cells[column.Index()] : nullptr;
    }
    const std::string_view* Find(std::string_view column) const
    {
        return Find(CCsvColumn(*m_columns, column));
    }
    // The cell text; empty when the column is absent.
    std::string_view Text(const CCsvColumn& column) const
    {
        const std::string_view* cell = Find(column);
        return cell != nullptr ? *cell : std::string_view();
    }
    std::string_view Text(std::string_view column) const { return Text(CCsvColumn(*m_columns, column)); }
    // Decimal cell (CsvDecimalCell); 0.0 when absent. A number out of range throws CCsvCellError.
    double Decimal(const CCsvColumn& column) const;
    double Decimal(std::string_view column) const { return Decimal(CCsvColumn(*m_columns, column)); }
    // Decimal cell times the factor, rounded half up; one beyond 64 bits throws CCsvCellError.
    int64_t ScaledHalfUp(const CCsvColumn& column, double factor) const;
    int64_t ScaledHalfUp(std::string_view column, double factor) const
    {
        return ScaledHalfUp(CCsvColumn(*m_columns, column), factor);
    }
    // The same for a decimal already read from the column's cell (Decimal).
    int64_t ScaledHalfUp(const CCsvColumn& column, double decimal, double factor) const;
    // The same, refused (CCsvCellError) beyond the signed 32-bit range.
    int32_t ScaledHalfUp32(const CCsvColumn& column, double factor) const;
    // ScaledHalfUp and ScaledHalfUp32 with the factor 10^scale (Library::Utils::Pow10), a plain decimal
    // cell taken from its digits where they give the value exactly.
    int64_t ScaledHalfUpPow10(const CCsvColumn& column, uint16_t scale) const;
    int32_t ScaledHalfUp32Pow10(const CCsvColumn& column, uint16_t scale) const;
    int32_t ScaledHalfUp32(std::string_view column, double factor) const
    {
        return ScaledHalfUp32(CCsvColumn(*m_columns, column), factor);
    }
    // Decimal cell in units that must stay below 2^63 once multiplied by the factor (the hundredths or
    // the scaled price it is kept as); beyond it throws CCsvCellError. 0.0 when absent.
    double Units(const CCsvColumn& column, double factor) const;
    double Units(std::string_view column, double factor) const
    {
        return Units(CCsvColumn(*m_columns, column), factor);
    }
    // The digits read from the column's cell (CsvPlainDecimalDigits) refused (CCsvCellError) as Units
    // refuses their value beyond the limit.
    void CheckUnitsDigits(const CCsvColumn& column, const CsvDecimalDigits& digits, double factor) const;
    // Integer cells (CsvLeadingInteger, CsvUnsignedCell); 0 when absent. An integer beyond the signed
    // 32-bit range throws CCsvCellError.
    int32_t Integer(const CCsvColumn& column) const;
    int32_t Integer(std::string_view column) const { return Integer(CCsvColumn(*m_columns, column)); }
    uint32_t Unsigned(const CCsvColumn& column) const;
    uint32_t Unsigned(std::string_view column) const { return Unsigned(CCsvColumn(*m_columns, column)); }

    // Replaces the cells by those of the line (SplitCsvLineViews); the line must outlive them.
    void Split(char delimiter, std::string_view line)
    {
        if (m_cells.size() < line.size() + 1)
            m_cells.resize(line.size() + 1);
        m_count = SplitCsvLineInto(delimiter, line, m_cells.data(), m_unquoted);
    }
    std::span<const std::string_view> Cells() const { return {m_cells.data(), m_count}; }

private:
    const CsvColumnMap* m_columns;
    // Room for the cells of the longest line split so far; the first m_count are this line's.
    std::vector<std::string_view> m_cells;
    std::size_t m_count = 0;
    std::string m_unquoted; // the unquoted cells' text
};
} // namespace TS::Kestrin
