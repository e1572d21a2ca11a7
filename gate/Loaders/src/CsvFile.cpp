// Reading one CSV input file: header, rows with their line numbers, cells by column name.

#include "Loaders/CsvFile.h"

#include "GateLog.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Files/TextFile.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace TS::Kestrin
{
namespace
{
const std::string& EmptyText()
{
    // Text hands out a reference, so an absent cell needs a string that outlives the call; one
    // static instance serves every caller.
    static const std::string empty;
    return empty;
}
} // namespace

// ReadCsvHeader stores the header's names in upper case. When a name repeats there, its last
// column wins, as the later index overwrites the earlier one.
CCsvColumn::CCsvColumn(const CsvColumnMap& columns, std::string_view name) : m_name(name)
{
    const auto found = columns.find(name);
    if (found != columns.end())
        m_index = found->second;
}

// An absent cell and an empty one look the same to the caller. The reference may point into the
// row's own cells, which the next NextRow overwrites.
const std::string& CCsvRow::Text(const CCsvColumn& column) const
{
    const std::string* cell = Find(column);
    return cell != nullptr ? *cell : EmptyText();
}

double CCsvRow::Decimal(const CCsvColumn& column) const
{
    const std::string* cell = Find(column);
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

// Halves go towards positive infinity: a cell of 12.345 with factor 100 gives 1235, and -2.5 with
// factor 1 gives -2.
int64_t CCsvRow::ScaledHalfUp(const CCsvColumn& column, double factor) const
{
    const double value = Decimal(column) * factor;
    try
    {
        return RoundHalfUpCell(value, Text(column));
    }
    catch (const CCsvRangeError& error)
    {
        throw CCsvCellError(std::string(column.Name()), error.what());
    }
}

int32_t CCsvRow::ScaledHalfUp32(const CCsvColumn& column, double factor) const
{
    // The 32-bit range is checked after rounding: with factor 1, 2147483647.4 still fits, while
    // 2147483647.5 becomes 2147483648 and throws.
    const int64_t value = ScaledHalfUp(column, factor);
    try
    {
        return CheckedInt32(value, Text(column));
    }
    catch (const CCsvRangeError& error)
    {
        throw CCsvCellError(std::string(column.Name()), error.what());
    }
}

double CCsvRow::Units(const CCsvColumn& column, double factor) const
{
    const double value = Decimal(column);
    // 2^63: a kept value at or beyond it has no 64-bit mantissa.
    if (std::fabs(value * factor) >= 9223372036854775808.0)
        throw CCsvCellError(std::string(column.Name()), Text(column));
    // The factor serves only the range check; the value goes back unscaled.
    return value;
}

// An out-of-range number is clamped, not thrown: 3000000000 gives 2147483647.
int32_t CCsvRow::Integer(const CCsvColumn& column) const
{
    const std::string* cell = Find(column);
    return cell != nullptr ? CsvIntegerCell(*cell) : 0;
}

// A minus sign wraps modulo 2^32, so -1 gives 4294967295; a magnitude above 32 bits gives that
// maximum too.
uint32_t CCsvRow::Unsigned(const CCsvColumn& column) const
{
    const std::string* cell = Find(column);
    return cell != nullptr ? CsvUnsignedCell(*cell) : 0;
}

bool CCsvFile::Open(const std::string& path, char delimiter)
{
    m_path = path;
    m_delimiter = delimiter;
    m_columns.clear();
    m_line = 0;
    if (!Library::FileUtils::FileExists(path) || Library::FileUtils::DirectoryExists(path))
        return false;
    // Binary: the bytes arrive as they are; the carriage returns of CR LF go with the line-end cut.
    // Read in large blocks; the buffer must be set before the file is opened.
    if (!m_buffer)
        m_buffer = std::make_unique<char[]>(ReadBlockSize);
    m_stream.rdbuf()->pubsetbuf(m_buffer.get(), ReadBlockSize);
    m_stream.open(path, std::ios::in | std::ios::binary);
    if (!m_stream.is_open())
        return false;
    std::string header;
    // Without a readable header line the open still succeeds, and the line number stays 0.
    if (Library::FileUtils::ReadLine(m_stream, header))
        m_line = 1;
    ReadCsvHeader(m_delimiter, header, m_columns);
    return true;
}

bool CCsvFile::NextRow(CCsvRow& row)
{
    while (Library::FileUtils::ReadLine(m_stream, m_text))
    {
        // Counted before the empty-line test, so that messages give the line's true place in the
        // file.
        ++m_line;
        if (m_text.empty())
            continue;
        // The row's strings are reused from row to row, which saves allocations; a handler that
        // needs a cell later must copy it.
        SplitCsvLineOver(m_delimiter, m_text, row.Cells());
        return true;
    }
    return false;
}

std::size_t CCsvFile::HeaderWidth() const
{
    std::size_t width = 0;
    // The highest index counts, not the map's size: a header A;B;A leaves two entries, A at 2 and
    // B at 1, yet the width is 3.
    for (const auto& [name, index] : m_columns)
        width = std::max<std::size_t>(width, std::size_t{index} + 1);
    return width;
}

void WarnRowSkipped(const CCsvFile& file, const std::string& what)
{
    Log::Warning(Syslog::Warning::WarningFreeText, "File [" + file.Path() + "] line " +
                                                       std::to_string(file.LineNumber()) + ": " + what +
                                                       "; the row is skipped.");
}

// Only a CCsvCellError costs just its row; any other exception from the handler ends the loop, and
// the short-row summary is then not written.
uint64_t ForEachCsvRow(CCsvFile& file, const std::function<CsvRowResult(const CCsvRow&)>& handler)
{
    uint64_t accepted = 0;
    uint64_t shortRows = 0;
    uint64_t firstShortLine = 0;
    CCsvRow row(file.Columns());
    const std::size_t width = file.HeaderWidth();
    while (file.NextRow(row))
    {
        // The counter rises only for short rows, and its old value 0 marks the first one. The row
        // still goes to the handler.
        if (row.Cells().size() < width && shortRows++ == 0)
            firstShortLine = file.LineNumber();
        try
        {
            // What the handler changed before a cell error stays changed, so it should read its
            // cells first.
            if (handler(row) == CsvRowResult::Accepted)
                ++accepted;
        }
        catch (const CCsvCellError& error)
        {
            WarnRowSkipped(file, std::string("the number [") + error.what() + "] of column [" +
                                     error.Column() + "] is out of range");
        }
    }
    // Short rows are common in files written by hand: one line for the whole file.
    if (shortRows != 0)
        Log::Warning(Syslog::Warning::WarningFreeTextNormal,
                     "File [" + file.Path() + "]: " + std::to_string(shortRows) +
                         " rows have fewer cells than the header's " + std::to_string(width) +
                         " columns (the first at line " + std::to_string(firstShortLine) +
                         "); their missing columns are taken as absent.");
    return accepted;
}
} // namespace TS::Kestrin
