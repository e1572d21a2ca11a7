#pragma once
// The rows of one CSV file built on worker threads and kept in file order on the loading thread: the
// workers read chunks of whole lines, split their rows and build what each row gives (touching nothing
// shared that changes), and the loading thread keeps the rows one by one in file order with everything
// that depends on the rows before (containers, messages, counts).

#include "Loaders/Csv/CsvFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace TS::Kestrin
{
// The worker threads for the processors the process may run on: one each, at most MaxCsvWorkers.
unsigned DefaultCsvWorkers();
constexpr unsigned MaxCsvWorkers = 4;

// How the rows of a file are spread over threads.
struct CsvParallelism
{
    // Threads that build rows beside the loading thread; 1 or less builds and keeps every row in the
    // loading thread alone, as ForEachCsvRow runs its handler.
    unsigned workers = DefaultCsvWorkers();
    // The bytes of whole lines a worker takes at a time (at most half of CCsvFile::ReadBlockSize).
    std::size_t chunkBytes = 128 * 1024;
    // A file with fewer bytes after its header is read in the loading thread alone: threads would not
    // pay for themselves.
    std::size_t minParallelBytes = 256 * 1024;
};

// The chunks in flight at once for the count of workers.
unsigned CsvChunkSlots(unsigned workers);

// Has the workers read the rest of the file in chunks of whole lines (CCsvFile::NextLines, one reader at a
// time) into `CsvChunkSlots` slots and build each chunk (`build(builder, slot, lines)`, builders 0 to
// workers - 1), and calls `keep(slot)` on the calling thread for every chunk in file order once it is
// built; a slot is filled again only after its keep returned. When no worker thread starts, the calling
// thread reads and builds each chunk itself (builder `workers`). An exception escaping a read or a build
// is rethrown in place of its chunk's keep. Every thread started is joined before the call returns or
// throws.
void RunCsvChunks(CCsvFile& file, const CsvParallelism& parallelism,
                  const std::function<void(unsigned builder, unsigned slot, std::string_view lines)>& build,
                  const std::function<void(unsigned slot)>& keep);

// What a worker made of one row, kept until the row's turn: the line within its chunk, whether it has
// fewer cells than the header, and the built value, unless the build threw (the fault is kept beside).
template <typename Built> struct CsvBuiltRow
{
    Built built{};
    uint32_t line = 0;
    bool shortRow = false;
    bool faulted = false;
};

// The fault that stopped the build of a chunk's row (its index in the chunk): a number its column cannot
// hold, or any other exception.
struct CsvRowFault
{
    std::size_t row = 0;
    std::optional<CCsvCellError> cellError;
    std::exception_ptr error;
};

// Rows ahead of the one being kept whose memory the keep starts loading (ForEachCsvRowInOrder's `ahead`).
constexpr std::size_t CsvKeepLookahead = 8;

// The rows of one file's chunks between their builds and their keeps (ForEachCsvRowInOrder).
template <typename Built> class CCsvChunkRows
{
public:
    CCsvChunkRows(const CCsvFile& file, unsigned workers)
        : m_width(file.HeaderWidth()), m_delimiter(file.Delimiter()), m_chunks(CsvChunkSlots(workers)),
          m_rows(workers + 1, CCsvRow(file.Columns())), m_outOfRange(file)
    {
    }

    // Splits the chunk's lines into rows and builds each (build(row, builder)), keeping its fault.
    template <typename Build>
    void BuildChunk(unsigned builder, unsigned slot, std::string_view lines, Build& build)
    {
        Chunk& chunk = m_chunks[slot];
        chunk.rows.clear();
        chunk.faults.clear();
        CCsvRow& row = m_rows[builder];
        uint32_t line = 0;
        std::string_view text;
        while (NextCsvLine(lines, text))
        {
            ++line;
            if (text.empty())
                continue;
            row.Split(m_delimiter, text);
            CsvBuiltRow<Built>& built = chunk.rows.emplace_back();
            built.line = line;
            built.shortRow = row.Cells().size() < m_width;
            try
            {
                built.built = build(static_cast<const CCsvRow&>(row), builder);
            }
            catch (const CCsvCellError& error)
            {
                built.faulted = true;
                chunk.faults.push_back({chunk.rows.size() - 1, error, nullptr});
            }
            catch (...)
            {
                // Thrown at the row's turn, after the rows before it are kept.
                built.faulted = true;
                chunk.faults.push_back({chunk.rows.size() - 1, std::nullopt, std::current_exception()});
            }
        }
        chunk.lines = line;
    }

    // Keeps the chunk's rows in order (keep(built, line)), after the chunks before it, looking ahead
    // (ahead(built)) at the rows a few rows later.
    template <typename Keep, typename Ahead> void KeepChunk(unsigned slot, Keep& keep, Ahead& ahead)
    {
        Chunk& chunk = m_chunks[slot];
        std::vector<CsvBuiltRow<Built>>& rows = chunk.rows;
        for (std::size_t i = 0; i < std::min(CsvKeepLookahead, rows.size()); ++i)
            LookAhead(rows[i], ahead);
        std::size_t fault = 0;
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            // The rows further ahead, written on another thread, start loading before their look ahead.
            if (i + 2 * CsvKeepLookahead < rows.size())
            {
                const auto* further = reinterpret_cast<const char*>(&rows[i + 2 * CsvKeepLookahead]);
                for (std::size_t at = 0; at < sizeof(CsvBuiltRow<Built>); at += CacheLine)
                    __builtin_prefetch(further + at);
            }
            if (i + CsvKeepLookahead < rows.size())
                LookAhead(rows[i + CsvKeepLookahead], ahead);
            CsvBuiltRow<Built>& built = rows[i];
            const uint64_t line = m_base + built.line;
            if (built.shortRow && m_shortRows++ == 0)
                m_firstShortLine = line;
            if (built.faulted)
                Fault(chunk.faults[fault++], line);
            else
                KeepBuilt(built.built, line, keep);
        }
        m_base += chunk.lines;
    }

    // The rows are counted from the line after this one.
    void StartAfter(uint64_t line) { m_base = line; }
    uint64_t Accepted() const { return m_accepted; }
    uint64_t ShortRows() const { return m_shortRows; }
    uint64_t FirstShortLine() const { return m_firstShortLine; }
    // The one warning of each column with more than one number out of range.
    void ReportOutOfRange() const { m_outOfRange.Report(); }

private:
    static constexpr std::size_t CacheLine = 64;
    struct Chunk
    {
        std::vector<CsvBuiltRow<Built>> rows;
        std::vector<CsvRowFault> faults; // in row order
        uint32_t lines = 0;
    };

    template <typename Ahead> static void LookAhead(const CsvBuiltRow<Built>& built, Ahead& ahead)
    {
        if (!built.faulted)
            ahead(static_cast<const Built&>(built.built));
    }
    template <typename Keep> void KeepBuilt(Built& built, uint64_t line, Keep& keep)
    {
        try
        {
            if (keep(built, line) == CsvRowResult::Accepted)
                ++m_accepted;
        }
        catch (const CCsvCellError& error)
        {
            m_outOfRange.Add(line, error);
        }
    }
    void Fault(const CsvRowFault& fault, uint64_t line)
    {
        if (fault.error)
            std::rethrow_exception(fault.error);
        m_outOfRange.Add(line, *fault.cellError);
    }

    const std::size_t m_width;
    const char m_delimiter;
    std::vector<Chunk> m_chunks;
    std::vector<CCsvRow> m_rows; // a builder's
    uint64_t m_base = 0;         // the line before the chunk being kept
    uint64_t m_accepted = 0;
    uint64_t m_shortRows = 0;
    uint64_t m_firstShortLine = 0;
    CCsvRangeTally m_outOfRange;
};

// Runs build(row, builder) over every row of an open file and keep(built, line) over what it built, row
// by row in file order on the calling thread, with the outcome of ForEachCsvRow running
// keep(build(row), line) as its handler: the same warnings in the same order (a CCsvCellError thrown by
// either rejects its row, the short rows' line comes last), the same accepted count, and any other
// exception thrown at its row's turn. `build` runs on several threads at once, `builder` telling its
// thread's own state apart (0 to workers - 1 on the workers, `workers` on the calling thread); it must
// touch nothing another build or keep changes.
// ahead(built), on the calling thread, may start loading what the keep of a row a few rows later
// (CsvKeepLookahead) reads; it changes nothing.
template <typename Built, typename Build, typename Keep, typename Ahead>
uint64_t ForEachCsvRowInOrder(CCsvFile& file, const CsvParallelism& parallelism, Build&& build, Keep&& keep,
                              Ahead&& ahead)
{
    if (parallelism.workers <= 1 || file.RestIsBelow(parallelism.minParallelBytes))
        return ForEachCsvRow(file,
                             [&](const CCsvRow& row)
                             {
                                 Built built = build(row, parallelism.workers);
                                 ahead(static_cast<const Built&>(built));
                                 return keep(built, file.LineNumber());
                             });
    CCsvChunkRows<Built> rows(file, parallelism.workers);
    rows.StartAfter(file.LineNumber());
    RunCsvChunks(
        file, parallelism,
        [&](unsigned builder, unsigned slot, std::string_view lines)
        { rows.BuildChunk(builder, slot, lines, build); },
        [&](unsigned slot) { rows.KeepChunk(slot, keep, ahead); });
    if (rows.ShortRows() != 0)
        WarnShortRows(file, rows.ShortRows(), file.HeaderWidth(), rows.FirstShortLine());
    rows.ReportOutOfRange();
    return rows.Accepted();
}

// The same without a look ahead.
template <typename Built, typename Build, typename Keep>
uint64_t ForEachCsvRowInOrder(CCsvFile& file, const CsvParallelism& parallelism, Build&& build, Keep&& keep)
{
    return ForEachCsvRowInOrder<Built>(file, parallelism, std::forward<Build>(build),
                                       std::forward<Keep>(keep), [](const Built&) {});
}
} // namespace TS::Kestrin
