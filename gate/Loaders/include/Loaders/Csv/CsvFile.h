#pragma once
// One CSV input file of the gate, read a block at a time into one buffer: the header's column map, then
// one row per non-empty data line with the physical line number, its cells viewed in the buffer, and the
// look-up of a row's cells by column name with the conversions of the cell rules.

#include "Loaders/Csv/CsvCells.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TS::Kestrin
{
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

class CCsvFile
{
public:
    // Opens the file (full path) and reads its header line into the column map. False when the file
    // does not exist or cannot be opened; an empty file gives the map of the empty header line. A file
    // that begins with the UTF-8 mark is read as UTF-8: its lines come in Windows-1251.
    bool Open(const std::string& path, char delimiter);
    // True when the header names one of the columns at least (or is empty); otherwise the error "File
    // [<path>] line 1: the header names none of the columns <known>; the file is not read." is logged.
    bool NamesAnyColumn(std::span<const std::string_view> known) const;
    // Once the flag is non-zero the file reads as ended (a stop during the load); none: never.
    void StopWhen(const std::atomic<uint32_t>* flag) { m_stop = flag; }
    // The next non-empty data line split into the row's cells (its earlier cells replaced); false at the end
    // of the file. Lines end at a line feed; trailing blanks, tabs and carriage returns are cut. The
    // row's cells stay valid until the next call.
    bool NextRow(CCsvRow& row);
    // Physical number of the last line read, the header being line 1 and empty lines counted.
    uint64_t LineNumber() const { return m_line; }
    const CsvColumnMap& Columns() const { return m_columns; }
    // The number of cells the header line gives its columns (the highest index plus one).
    std::size_t HeaderWidth() const;
    const std::string& Path() const { return m_path; }
    char Delimiter() const { return m_delimiter; }
    // The size of the blocks the file is read in (a longer line grows the buffer).
    static constexpr std::size_t ReadBlockSize = 1 << 20;
    // The next whole lines of the file, with their line feeds, copied into `lines` (its earlier text
    // replaced): as many as end within `size` bytes, at least one, and at the end of the file the last
    // line without a line feed. False at the end of the file. LineNumber does not move: the lines are
    // counted by whoever reads them (NextCsvLine). The size is at most half a block.
    bool NextLines(std::string& lines, std::size_t size);
    // The file has no more than `size` bytes left to read, all of them already in the buffer.
    bool RestIsBelow(std::size_t size) const { return m_atEnd && m_end - m_next < size; }

private:
    // The next line without its line feed and trailing blanks, tabs and carriage returns, viewed in the
    // buffer until the next call; false at the end of the file.
    bool NextLine(std::string_view& line);
    // Moves the unread bytes to the front of the buffer (growing it when they fill more than half of it)
    // and reads more after them; a read that ends the file marks its end.
    void Refill();
    // The line (or lines) of a UTF-8 file in Windows-1251, held until the next call; text that is no
    // UTF-8 is taken as it is, with one warning for the file naming the line (0: lines read in a block).
    std::string_view ToCp1251(std::string_view line, uint64_t lineNumber);

    std::ifstream m_stream;
    std::string m_path;
    std::vector<char> m_buffer; // bytes read from the file and not yet taken as lines
    std::size_t m_next = 0;     // the first unread byte of the buffer
    std::size_t m_end = 0;      // the end of the bytes read into the buffer
    bool m_atEnd = false;       // the file has no more bytes
    CsvColumnMap m_columns;
    uint64_t m_line = 0;
    char m_delimiter = ';';
    bool m_headerEmpty = true;      // the header line has no text
    bool m_utf8 = false;            // the file began with the UTF-8 mark
    bool m_badUtf8Reported = false; // a line that is no UTF-8 was reported
    std::string m_converted;        // the last line of a UTF-8 file, converted
    const std::atomic<uint32_t>* m_stop = nullptr;
};

// The length of the line without its trailing blanks, tabs and carriage returns (the line-end cut of the
// text files, Library::FileUtils::TrimLineEnd).
inline std::size_t CsvLineLength(const char* line, std::size_t length)
{
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == '\t' || line[length - 1] == '\r'))
        --length;
    return length;
}

// The next line of the text, cut from its front: up to its line feed (or the text's end) without the feed
// and the line's trailing blanks, tabs and carriage returns, as CCsvFile::NextRow takes its lines. False
// when the text is empty.
inline bool NextCsvLine(std::string_view& text, std::string_view& line)
{
    if (text.empty())
        return false;
    std::size_t length = text.size();
    std::size_t next = length;
    if (const void* feed = std::memchr(text.data(), '\n', text.size()))
    {
        length = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
        next = length + 1;
    }
    line = std::string_view(text.data(), CsvLineLength(text.data(), length));
    text.remove_prefix(next);
    return true;
}

// What a row handler did with one row.
enum class CsvRowResult
{
    Accepted,
    Rejected,
};

// Warning "File [<path>] line <n>: <what>; the row is skipped." for the row last read.
void WarnRowSkipped(const CCsvFile& file, const std::string& what);
// The same for the line: a number of a cell its column cannot hold.
void WarnCellOutOfRange(const CCsvFile& file, uint64_t line, const CCsvCellError& error);
// The one warning of a file for its rows with fewer cells than the header's `width` columns.
void WarnShortRows(const CCsvFile& file, uint64_t shortRows, std::size_t width, uint64_t firstShortLine);

// Runs the handler over every row of an open file. Rows with fewer cells than the header has columns
// (their missing columns count as absent) get one warning for the file, with their count and the
// line of the first. A number that its column
// cannot hold rejects only its row: a warning naming the file, the line, the column and the text; the
// rows before and after stay. Answers the count of rows the handler accepted.
uint64_t ForEachCsvRow(CCsvFile& file, const std::function<CsvRowResult(const CCsvRow&)>& handler);
} // namespace TS::Kestrin
