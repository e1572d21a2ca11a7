// The shared cell rules of the CSV input files.

#include "Loaders/Csv/CsvCells.h"

#include "Kestrin/AsciiDigits.h"

#include "foundation/Utils/Rounding.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The byte in every byte of a word.
constexpr uint64_t EveryByte(unsigned char byte)
{
    return 0x0101010101010101u * byte;
}

// The high bit of every byte of the word that is zero.
constexpr uint64_t ZeroBytes(uint64_t word)
{
    return ~(((word & EveryByte(0x7F)) + EveryByte(0x7F)) | word) & EveryByte(0x80);
}

// The cell without its quoting (the rule of UnquoteCsvCellInto) written from `out` on, where there is
// room for the cell; answers the end of what it wrote. The bytes between its end and the cell's room may
// be overwritten.
char* WriteUnquoted(std::string_view cell, char* out)
{
    if (cell.empty())
        return out;
    if (cell.front() == Quote && cell.size() >= 2)
        cell = cell.substr(1, cell.size() - 2);
    const char* from = cell.data();
    const char* const end = from + cell.size();
    if constexpr (std::endian::native == std::endian::little)
    {
        // Eight bytes at a time, up to and with the first quote among them: the output never runs ahead
        // of the input, so that eight bytes written stay within the cell's room.
        while (end - from >= 8)
        {
            uint64_t word = 0;
            std::memcpy(&word, from, sizeof word);
            std::memcpy(out, &word, sizeof word);
            const uint64_t quotes = ZeroBytes(word ^ EveryByte(Quote));
            if (quotes == 0)
            {
                from += sizeof word;
                out += sizeof word;
                continue;
            }
            const auto through = static_cast<std::size_t>(__builtin_ctzll(quotes)) / 8 + 1;
            from += through;
            out += through;
            if (from != end && *from == Quote)
                ++from;
        }
    }
    while (from != end)
    {
        const char c = *from++;
        *out++ = c;
        if (c == Quote && from != end && *from == Quote)
            ++from;
    }
    return out;
}

// Bytes a block of the line splitter looks at together: one bit of a mask each.
constexpr std::size_t MarkBlock = 64;

// A bit per byte of the block (64 readable bytes) that is the delimiter, and one per byte that is a
// quote; a quote is never a delimiter.
struct BlockMarks
{
    uint64_t delimiters;
    uint64_t quotes;
};

[[gnu::always_inline]] inline BlockMarks MarksOf(const char* block, char delimiter)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8(Quote);
    const __m128i split = _mm_set1_epi8(delimiter);
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32));
    const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48));
    // The bits of the four parts' hits, the first part's lowest.
    const auto maskOf = [](__m128i h0, __m128i h1, __m128i h2, __m128i h3)
    {
        const auto part = [](__m128i hits)
        { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(hits))); };
        return part(h0) | part(h1) << 16 | part(h2) << 32 | part(h3) << 48;
    };
    const uint64_t quotes = maskOf(_mm_cmpeq_epi8(b0, quote), _mm_cmpeq_epi8(b1, quote),
                                   _mm_cmpeq_epi8(b2, quote), _mm_cmpeq_epi8(b3, quote));
    const uint64_t delimiters = maskOf(_mm_cmpeq_epi8(b0, split), _mm_cmpeq_epi8(b1, split),
                                       _mm_cmpeq_epi8(b2, split), _mm_cmpeq_epi8(b3, split));
#else
    uint64_t quotes = 0;
    uint64_t delimiters = 0;
    for (std::size_t i = 0; i < MarkBlock; ++i)
    {
        quotes |= static_cast<uint64_t>(block[i] == Quote) << i;
        delimiters |= static_cast<uint64_t>(block[i] == delimiter) << i;
    }
#endif
    return {delimiters & ~quotes, quotes};
}

// The marks of the line's last `left` bytes (fewer than a block), as bits 0 to left - 1: read as the
// block ending at the line's end when the line has that many bytes, else from a copy.
[[gnu::always_inline]] inline BlockMarks TailMarksOf(const char* text, std::size_t size, std::size_t left,
                                                     char delimiter)
{
    if (size >= MarkBlock)
    {
        const BlockMarks marks = MarksOf(text + size - MarkBlock, delimiter);
        const auto shift = static_cast<unsigned>(MarkBlock - left);
        return {marks.delimiters >> shift, marks.quotes >> shift};
    }
    char tail[MarkBlock] = {};
    std::memcpy(tail, text + size - left, left);
    const BlockMarks marks = MarksOf(tail, delimiter);
    const uint64_t inLine = (uint64_t{1} << left) - 1;
    return {marks.delimiters & inLine, marks.quotes & inLine};
}

// Every bit from a set bit of the mask up to the next set bit, that one excluded: the bytes of the
// block met after an odd count of its quotes.
uint64_t PrefixXor(uint64_t mask)
{
    mask ^= mask << 1;
    mask ^= mask << 2;
    mask ^= mask << 4;
    mask ^= mask << 8;
    mask ^= mask << 16;
    mask ^= mask << 32;
    return mask;
}

// The cells of one line as SplitCsvLineInto gives them, written one at a time.
class LineCells
{
public:
    LineCells(std::string_view line, std::string_view* cells, std::string& unquoted)
        : m_text(line.data()), m_size(line.size()), m_next(cells), m_unquoted(unquoted)
    {
    }

    // The cell from the byte after the last cell's delimiter up to `end`; unquoted when it has a quote.
    [[gnu::always_inline]] void Add(std::size_t end, bool quoted)
    {
        const std::string_view cell(m_text + m_start, end - m_start);
        m_start = end + 1;
        if (!quoted)
        {
            *m_next++ = cell;
            return;
        }
        AddUnquoted(cell);
    }
    // The cells ending at the delimiters of the block from `at` (a bit each), the first of them quoted
    // as told and the others without a quote; false for no delimiter.
    [[gnu::always_inline]] bool AddRun(std::size_t at, uint64_t delimiters, bool firstQuoted)
    {
        if (delimiters == 0)
            return false;
        Add(at + static_cast<unsigned>(__builtin_ctzll(delimiters)), firstQuoted);
        // The others in locals, which the cells' stores cannot be taken to change.
        const char* const block = m_text + at;
        const char* start = m_text + m_start;
        std::string_view* next = m_next;
        for (delimiters &= delimiters - 1; delimiters != 0; delimiters &= delimiters - 1)
        {
            const char* const end = block + static_cast<unsigned>(__builtin_ctzll(delimiters));
            *next++ = std::string_view(start, static_cast<std::size_t>(end - start));
            start = end + 1;
        }
        m_next = next;
        m_start = static_cast<std::size_t>(start - m_text);
        return true;
    }
    std::string_view* Next() const { return m_next; }

private:
    void AddUnquoted(std::string_view cell)
    {
        // Unquoting never lengthens a cell: room for the whole line, made before the first unquoted cell
        // of the line, keeps every view into it valid.
        if (m_written == nullptr)
        {
            if (m_unquoted.size() < m_size)
                m_unquoted.resize(m_size);
            m_written = m_unquoted.data();
        }
        char* const out = m_written;
        m_written = WriteUnquoted(cell, out);
        *m_next++ = std::string_view(out, static_cast<std::size_t>(m_written - out));
    }

    const char* m_text;
    std::size_t m_size;
    std::string_view* m_next;
    std::string& m_unquoted;
    std::size_t m_start = 0;   // the first byte of the cell being read
    char* m_written = nullptr; // the end of the line's unquoted cells in m_unquoted, once it has room
};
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

std::size_t SplitCsvLineInto(char delimiter, std::string_view line, std::string_view* cells,
                             std::string& unquoted)
{
    LineCells split(line, cells, unquoted);
    const char* const text = line.data();
    const std::size_t size = line.size();
    uint64_t open = 0;    // all ones after an odd count of quotes on the line
    bool pending = false; // the cell being read has a quote in the blocks before
    for (std::size_t at = 0; at < size; at += MarkBlock)
    {
        const std::size_t left = size - at;
        const BlockMarks marks =
            left >= MarkBlock ? MarksOf(text + at, delimiter) : TailMarksOf(text, size, left, delimiter);
        const uint64_t quotes = marks.quotes;
        if ((quotes | open) == 0)
        {
            // No quote counts here: every delimiter splits, and only the first cell may have one.
            if (split.AddRun(at, marks.delimiters, pending))
                pending = false;
            continue;
        }
        // A delimiter splits only after an even count of quotes.
        const uint64_t inside = PrefixXor(quotes) ^ open;
        const uint64_t delimiters = marks.delimiters & ~inside;
        open = (inside >> 63) != 0 ? ~uint64_t{0} : 0;
        if (quotes == 0)
            continue; // inside quotes the whole block: no delimiter splits
        // Before the block's first quote the block is as one without quotes; the cell that ends at the
        // first delimiter after its last quote has a quote, and those after it none.
        const uint64_t beforeFirst = (uint64_t{1} << __builtin_ctzll(quotes)) - 1;
        const uint64_t beforeLast = (uint64_t{1} << (63 - __builtin_clzll(quotes))) - 1;
        split.AddRun(at, delimiters & beforeFirst, pending);
        uint64_t between = delimiters & beforeLast & ~beforeFirst;
        for (uint64_t rest = quotes; between != 0; between &= between - 1)
        {
            // A cell between the first and the last quote has one when one lies since the last delimiter.
            const auto index = static_cast<unsigned>(__builtin_ctzll(between));
            const uint64_t before = (uint64_t{1} << index) - 1;
            split.Add(at + index, (rest & before) != 0);
            rest &= ~before;
        }
        pending = !split.AddRun(at, delimiters & ~beforeLast, true);
    }
    split.Add(size, pending);
    return static_cast<std::size_t>(split.Next() - cells);
}

void SplitCsvLineViews(char delimiter, std::string_view line, std::vector<std::string_view>& cells,
                       std::string& unquoted)
{
    if (cells.size() < line.size() + 1)
        cells.resize(line.size() + 1);
    cells.resize(SplitCsvLineInto(delimiter, line, cells.data(), unquoted));
}

std::string UnquoteCsvCell(std::string_view cell)
{
    std::string result;
    UnquoteCsvCellInto(cell, result);
    return result;
}

void UnquoteCsvCellInto(std::string_view cell, std::string& out)
{
    out.resize(cell.size());
    out.resize(static_cast<std::size_t>(WriteUnquoted(cell, out.data()) - out.data()));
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
