#pragma once
// One CSV input file of the gate, read a block at a time into one buffer: the header's column map, then
// one row per non-empty data line with the physical line number, its cells viewed in the buffer (a
// CCsvRow of CsvCells.h, whose cells are looked up by column name with the conversions of the cell
// rules), and the warnings of skipped rows.

#include "Loaders/Csv/CsvCells.h"
#include "platform/FileHandle.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TS::Kestrin
{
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

    Platform::FileHandle m_file;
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

// Opens the file (CCsvFile::Open) and checks its header: the error "unable to open" when it cannot be
// opened, followed by `namedBy` (what names the file, see InputFileNote); otherwise each column is logged
// with the info message `columnMessage` (its name and index), then CCsvFile::NamesAnyColumn. False when
// the file is not to be read.
bool OpenCsvInput(CCsvFile& file, const std::string& path, char delimiter, uint32_t columnMessage,
                  std::span<const std::string_view> known, const std::string& namedBy = {});

// " It is named by [<section>] <key> in <settings file>.": which setting names an input file, for the
// messages about the file.
std::string InputFileNote(const std::string& settingsPath, const std::string& section,
                          const std::string& key);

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

// The numbers of a file that their columns cannot hold, counted by column: Report gives one warning for
// each column, after the file's rows, as the short rows get theirs: WarnCellOutOfRange's for a column
// with one such row, else one with the count and the first rows (line and text).
class CCsvRangeTally
{
public:
    explicit CCsvRangeTally(const CCsvFile& file) : m_file(file) {}
    void Add(uint64_t line, const CCsvCellError& error);
    void Report() const;

private:
    static constexpr std::size_t ListedRows = 5;
    struct Column
    {
        std::string name;
        uint64_t count = 0;
        std::vector<std::pair<uint64_t, CCsvCellError>> firstRows; // at most ListedRows
    };
    const CCsvFile& m_file;
    std::vector<Column> m_columns; // in the order they were first met
};

// Runs the handler over every row of an open file. Rows with fewer cells than the header has columns
// (their missing columns count as absent) get one warning for the file, with their count and the
// line of the first. A number that its column
// cannot hold rejects only its row; after the rows, one warning for each such column names the file, the
// column, and the line and text of its row, or the count and the first rows (CCsvRangeTally); the rows
// before and after stay. Answers the count of rows the handler accepted.
uint64_t ForEachCsvRow(CCsvFile& file, const std::function<CsvRowResult(const CCsvRow&)>& handler);
} // namespace TS::Kestrin
