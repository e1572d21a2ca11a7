#pragma once
// Splitting a data line of the gate's CSV input files into its cells, with double-quote quoting, and
// unquoting one cell. Texts are Windows-1251 bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace TS::Kestrin
{
// Appends the cells of one data line; a delimiter splits only where the count of double quotes met so
// far on the line is even. A line always gives at least one cell.
void SplitCsvLine(char delimiter, std::string_view line, std::vector<std::string>& cells);
// The cells of the line over the vector's earlier ones: the strings already there are reused (no
// allocation once they have grown to the cells' sizes), then the vector is cut to the line's count.
void SplitCsvLineOver(char delimiter, std::string_view line, std::vector<std::string>& cells);
// The cells of the line as views: a cell without a quote is a view into the line, a cell with one is
// unquoted (UnquoteCsvCellInto) into `unquoted`, the storage of the line's unquoted cells (its earlier
// text is overwritten), and viewed there. The same cells as SplitCsvLineOver gives, found 64 bytes at a
// time; the views stay valid while the line and `unquoted` are left as they are.
void SplitCsvLineViews(char delimiter, std::string_view line, std::vector<std::string_view>& cells,
                       std::string& unquoted);
// The same cells written from `cells` on, which has room for line.size() + 1 of them (a line has at most
// that many); answers their count.
std::size_t SplitCsvLineInto(char delimiter, std::string_view line, std::string_view* cells,
                             std::string& unquoted);
// The cell without its quoting: a cell starting with '"' loses its first and last character, then every
// '""' becomes '"'.
std::string UnquoteCsvCell(std::string_view cell);
// The same into `out`, whose earlier text is replaced.
void UnquoteCsvCellInto(std::string_view cell, std::string& out);
} // namespace TS::Kestrin
