// Feeds arbitrary bytes to the CSV cell rules as one file: the first line is the header, every other line
// a data row. Each step must hold its invariants and never read out of bounds: the header map's indices
// stay below the count of names, a row's cell count is one more than its delimiters outside quotes (its
// cells the same whether split 32 bytes at a time or byte by byte), an unquoted cell is never longer than
// its source, times of day are valid HHMMSS or 0, and a decimal cell is finite or refused with the range
// error; a plain decimal's digits give the value and the scaled values of its double.
#include "Loaders/Csv/CsvCells.h"
#include "Loaders/Csv/CsvFile.h"

#include "foundation/Utils/Rounding.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace TS::Kestrin;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::size_t DelimitersOutsideQuotes(std::string_view line, char delimiter)
{
    std::size_t quotes = 0;
    std::size_t count = 0;
    for (const char c : line)
    {
        if (c == '"')
            ++quotes;
        else if (c == delimiter && quotes % 2 == 0)
            ++count;
    }
    return count;
}

void CheckCell(const std::string& cell)
{
    const int32_t time = ParseTimeOfDay(cell);
    Check(time >= 0 && time <= 235959 && time % 100 < 60 && time / 100 % 100 < 60);
    try
    {
        Check(std::isfinite(CsvDecimalCell(cell)));
    }
    catch (const CCsvRangeError&)
    {
    }
    // A plain decimal's digits give the double the general read gives, and scaled the rounding of it.
    if (const std::optional<CsvDecimalDigits> digits = CsvPlainDecimalDigits(cell))
    {
        const double value = digits->Value();
        const double read = CsvDecimalCell(cell);
        Check(std::memcmp(&value, &read, sizeof value) == 0);
        for (uint16_t scale = 0; scale <= 18; ++scale)
            if (const std::optional<int64_t> scaled = digits->Scaled(scale))
                Check(*scaled == RoundHalfUpCell(read * Library::Utils::Pow10(scale), cell));
    }
    (void)CsvIntegerCell(cell);
    (void)CsvUnsignedCell(cell);
    Check(UnquoteCsvCell(cell).size() <= cell.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the delimiter, as the settings would.
    const char delimiter = static_cast<char>(data[0]);
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    CsvColumnMap columns;
    ReadCsvHeader(delimiter, std::string(lines.front()), columns);
    Check(!columns.empty());
    for (const auto& [name, index] : columns)
        Check(index <= lines.front().size());
    CCsvRow row(columns);
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        row.Split(delimiter, lines[i]);
        if (delimiter != '"')
            Check(row.Cells().size() == DelimitersOutsideQuotes(lines[i], delimiter) + 1);
        // The block splitter gives the cells of the byte-by-byte one.
        std::vector<std::string> general;
        SplitCsvLine(delimiter, lines[i], general);
        Check(general.size() == row.Cells().size());
        for (std::size_t c = 0; c < general.size(); ++c)
            Check(general[c] == row.Cells()[c]);
        for (const std::string& cell : general)
            CheckCell(cell);
        for (const auto& [name, index] : columns)
        {
            Check(row.Has(name) == (index < row.Cells().size()));
            try
            {
                (void)row.ScaledHalfUp32(name, 100.0);
            }
            catch (const CCsvCellError& error)
            {
                Check(error.Column() == name);
            }
        }
    }
    return 0;
}
