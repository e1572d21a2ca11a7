// Splitting a CSV data line into its cells with double-quote quoting, and unquoting a cell: a plain loop
// over the bytes, and one that finds the delimiters and quotes 64 bytes at a time.

#include "Loaders/Csv/CsvLineSplit.h"

#include <bit>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TS::Kestrin
{
namespace
{
constexpr char Quote = '"';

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
} // namespace TS::Kestrin
