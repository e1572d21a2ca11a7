// Reading one CSV input file: header, rows with their line numbers, cells by column name.

#include "Loaders/Csv/CsvFile.h"

#include "Kestrin/GateLog.h"

#include "foundation/Files/FileEncodingDetect.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/CodePage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace TS::Kestrin
{
// Starts over on a file: the read position, line count and UTF-8 state are reset, while the stop
// flag is left as it was set. The header line is consumed here, so the first NextRow begins after
// it. A missing path, a directory or a failed open gives false; a file with no line at all still
// gives true, with an empty header.
bool CCsvFile::Open(const std::string& path, char delimiter)
{
    m_path = path;
    m_delimiter = delimiter;
    m_columns.clear();
    m_line = 0;
    m_next = 0;
    m_end = 0;
    m_atEnd = false;
    m_utf8 = false;
    m_badUtf8Reported = false;
    if (!Library::FileUtils::FileExists(path) || Library::FileUtils::DirectoryExists(path))
        return false;
    // The bytes arrive as they are; the carriage returns of CR LF go with the line-end cut.
    if (m_file.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist) != 0)
        return false;
    // Needed before the first NextLine: Refill reads into whatever room the buffer has, and no
    // room would look like the end of the file.
    m_buffer.resize(ReadBlockSize);
    std::string_view header;
    if (NextLine(header))
        m_line = 1;
    // A file saved with the UTF-8 mark (as editors save it) is UTF-8 throughout: its mark is not part of
    // the first column's name, and its lines are read into Windows-1251.
    using Detect = TS::FileUtils::FileEncodingDetect;
    if (Detect::MarkOf(header) == Detect::Encoding::Utf8Bom)
    {
        header.remove_prefix(Detect::MarkLength(Detect::Encoding::Utf8Bom));
        m_utf8 = true;
        header = ToCp1251(header, 1);
    }
    m_headerEmpty = header.empty();
    ReadCsvHeader(m_delimiter, std::string(header), m_columns);
    return true;
}

bool CCsvFile::NamesAnyColumn(std::span<const std::string_view> known) const
{
    // An empty header names nothing: the checks of the columns a file must have speak for it.
    if (m_headerEmpty || std::any_of(known.begin(), known.end(),
                                     [this](std::string_view name) { return m_columns.count(name) != 0; }))
        return true;
    std::string names;
    for (const std::string_view name : known)
        names += (names.empty() ? "" : ", ") + std::string(name);
    Log::Error(Syslog::Error::ErrorFreeText, "File [" + m_path +
                                                 "] line 1: the header names none of the columns " + names +
                                                 "; the file is not read.");
    return false;
}

// Gives a view into m_converted, which the next conversion overwrites, or the given line itself
// when it does not convert. A lineNumber of 0 stands for an unknown line and is left out of the
// warning, which is given once per file.
std::string_view CCsvFile::ToCp1251(std::string_view line, uint64_t lineNumber)
{
    // Converting a copy leaves the source bytes whole for the catch below to answer with.
    m_converted.assign(line);
    try
    {
        m_converted.resize(Library::Utils::Utf8ToCp1251InPlace(m_converted.data(), m_converted.size()));
        return m_converted;
    }
    catch (const std::range_error& error)
    {
        if (!m_badUtf8Reported)
            Log::Warning(Syslog::Warning::WarningFreeText,
                         "File [" + m_path + "]" +
                             (lineNumber != 0 ? " line " + std::to_string(lineNumber) : std::string()) +
                             " holds no UTF-8 text although the file begins with the UTF-8 mark (" +
                             error.what() +
                             "); its bytes, and those of such later lines, are taken as they are.");
        m_badUtf8Reported = true;
        return line;
    }
}

bool CCsvFile::NextRow(CCsvRow& row)
{
    std::string_view line;
    while (NextLine(line))
    {
        if (m_stop != nullptr && m_stop->load(std::memory_order_relaxed) != 0)
            return false;
        ++m_line;
        if (line.empty())
            continue;
        row.Split(m_delimiter, line);
        return true;
    }
    return false;
}

// Cuts the next line out of the buffer without copying it; the view holds until the next read.
// With "ab\ncd" unread, the feed at 2 gives a length of 2 and moves m_next on by 3, to the "c".
bool CCsvFile::NextLine(std::string_view& line)
{
    for (;;)
    {
        const char* const begin = m_buffer.data() + m_next;
        std::size_t length = m_end - m_next;
        if (const void* feed = std::memchr(begin, '\n', length))
        {
            length = static_cast<std::size_t>(static_cast<const char*>(feed) - begin);
            m_next += length + 1;
        }
        else if (!m_atEnd)
        {
            // Refill moves the unread bytes and may reallocate the buffer, so begin and length
            // must be worked out again.
            Refill();
            continue;
        }
        else if (length != 0) // the last line has no line feed
            m_next = m_end;
        else
            return false;
        line = std::string_view(begin, CsvLineLength(begin, length));
        if (m_utf8)
            line = ToCp1251(line, m_line + 1);
        return true;
    }
}

// Gives a block of whole lines of about size bytes. m_line is not advanced, which is why ToCp1251
// gets 0 here. Only the block at the end of the file can lack its last line feed. With size 10 and
// 25 unread bytes with feeds at 3, 8 and 20, the block is the first 9 bytes.
bool CCsvFile::NextLines(std::string& lines, std::size_t size)
{
    if (m_stop != nullptr && m_stop->load(std::memory_order_relaxed) != 0)
        return false;
    for (;;)
    {
        const char* const begin = m_buffer.data() + m_next;
        const std::size_t unread = m_end - m_next;
        if (unread < size && !m_atEnd)
        {
            Refill();
            continue;
        }
        if (unread == 0)
            return false;
        std::size_t take = unread;
        if (unread > size || !m_atEnd)
        {
            // Up to the last line feed within the size, else up to the first one after it.
            const void* feed = memrchr(begin, '\n', std::min(unread, size));
            if (feed == nullptr && unread > size)
                feed = std::memchr(begin + size, '\n', unread - size);
            if (feed != nullptr)
                take = static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1;
            else if (!m_atEnd)
            {
                // A line longer than the bytes read: more of it first.
                Refill();
                continue;
            }
        }
        lines.assign(begin, take);
        m_next += take;
        // The text is converted as one piece, so a single bad sequence leaves the whole block
        // unconverted. The new string is made before the assignment because the view may point
        // into lines itself.
        if (m_utf8)
            lines = std::string(ToCp1251(lines, 0));
        return true;
    }
}

// Moves the unread bytes to the front and reads more behind them, which makes pointers into the
// buffer stale. With a buffer of 1000 bytes, 400 unread ones leave 600 to read; 700 double it to
// 2000 and leave 1300.
void CCsvFile::Refill()
{
    const std::size_t unread = m_end - m_next;
    if (m_next != 0 && unread != 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_next, unread);
    m_next = 0;
    m_end = unread;
    // A line longer than half the buffer doubles it: every read then fills at least half of it.
    if (unread > m_buffer.size() / 2)
        m_buffer.resize(m_buffer.size() * 2);
    const std::size_t wanted = m_buffer.size() - m_end;
    int error = 0;
    const std::size_t read = m_file.Read(m_buffer.data() + m_end, wanted, &error);
    m_end += read;
    // A short read is the end of the file (or a read error, which ends it as well).
    if (error != 0 || read < wanted || read == 0)
        m_atEnd = true;
}

// The highest column index plus one, not the number of names: indexes 0 and 4 give 5. No columns
// give 0.
std::size_t CCsvFile::HeaderWidth() const
{
    std::size_t width = 0;
    for (const auto& [name, index] : m_columns)
        width = std::max<std::size_t>(width, std::size_t{index} + 1);
    return width;
}

namespace
{
void WarnLineSkipped(const CCsvFile& file, uint64_t line, const std::string& what)
{
    Log::Warning(Syslog::Warning::WarningFreeText, "File [" + file.Path() + "] line " + std::to_string(line) +
                                                       ": " + what + "; the row is skipped.");
}
} // namespace

bool OpenCsvInput(CCsvFile& file, const std::string& path, char delimiter, uint32_t columnMessage,
                  std::span<const std::string_view> known, const std::string& namedBy)
{
    if (!file.Open(path, delimiter))
    {
        Log::Error(Syslog::Error::UnableOpenFile, path, namedBy);
        return false;
    }
    for (const auto& [name, index] : file.Columns())
        Log::Info(columnMessage, name, index);
    return file.NamesAnyColumn(known);
}

std::string InputFileNote(const std::string& settingsPath, const std::string& section, const std::string& key)
{
    return " It is named by [" + section + "] " + key + " in " + settingsPath + ".";
}

// Names the line read last, so it must be called before the next NextRow.
void WarnRowSkipped(const CCsvFile& file, const std::string& what)
{
    WarnLineSkipped(file, file.LineNumber(), what);
}

void WarnCellOutOfRange(const CCsvFile& file, uint64_t line, const CCsvCellError& error)
{
    WarnLineSkipped(file, line,
                    std::string("the number [") + error.what() + "] of column [" + error.Column() +
                        "] is out of range");
}

void WarnShortRows(const CCsvFile& file, uint64_t shortRows, std::size_t width, uint64_t firstShortLine)
{
    Log::Warning(Syslog::Warning::WarningFreeTextNormal,
                 "File [" + file.Path() + "]: " + std::to_string(shortRows) +
                     " rows have fewer cells than the header's " + std::to_string(width) +
                     " columns (the first at line " + std::to_string(firstShortLine) +
                     "); their missing columns are taken as absent.");
}

// Every row is counted, but only the first ListedRows errors of a column are kept, which bounds
// the memory for a file that is wrong throughout.
void CCsvRangeTally::Add(uint64_t line, const CCsvCellError& error)
{
    auto column = std::find_if(m_columns.begin(), m_columns.end(),
                               [&error](const Column& c) { return c.name == error.Column(); });
    if (column == m_columns.end())
        column = m_columns.insert(m_columns.end(), Column{error.Column(), 0, {}});
    ++column->count;
    if (column->firstRows.size() < ListedRows)
        column->firstRows.emplace_back(line, error);
}

void CCsvRangeTally::Report() const
{
    for (const Column& column : m_columns)
    {
        if (column.count == 1)
        {
            WarnCellOutOfRange(m_file, column.firstRows.front().first, column.firstRows.front().second);
            continue;
        }
        std::string rows;
        for (const auto& [line, error] : column.firstRows)
            rows += (rows.empty() ? "line " : ", line ") + std::to_string(line) + " [" + error.what() + "]";
        Log::Warning(Syslog::Warning::WarningFreeTextNormal,
                     "File [" + m_file.Path() + "]: the numbers of column [" + column.name +
                         "] are out of range in " + std::to_string(column.count) + " rows (the first at " +
                         rows + "); each such row is skipped.");
    }
}

// Hands each row to the handler and answers how many it accepted. An out-of-range cell costs only
// its row; any other exception leaves the loop and skips the reports after it. One row object is
// split anew for each line, so the handler must not keep a reference to it.
uint64_t ForEachCsvRow(CCsvFile& file, const std::function<CsvRowResult(const CCsvRow&)>& handler)
{
    CCsvRangeTally outOfRange(file);
    uint64_t accepted = 0;
    uint64_t shortRows = 0;
    uint64_t firstShortLine = 0;
    CCsvRow row(file.Columns());
    const std::size_t width = file.HeaderWidth();
    while (file.NextRow(row))
    {
        if (row.Cells().size() < width && shortRows++ == 0)
            firstShortLine = file.LineNumber();
        try
        {
            if (handler(row) == CsvRowResult::Accepted)
                ++accepted;
        }
        catch (const CCsvCellError& error)
        {
            outOfRange.Add(file.LineNumber(), error);
        }
    }
    // Short rows are common in files written by hand: one line for the whole file; so is a column
    // whose every number is too big for it.
    if (shortRows != 0)
        WarnShortRows(file, shortRows, width, firstShortLine);
    outOfRange.Report();
    return accepted;
}
} // namespace TS::Kestrin
