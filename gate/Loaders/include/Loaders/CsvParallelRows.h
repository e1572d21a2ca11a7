#pragma once
// The rows of one CSV file built on worker threads and kept in file order on the loading thread: the
// loading thread reads chunks of whole lines, the workers split their rows and build what each row
// gives (touching nothing shared that changes), and the loading thread then keeps the rows one by one in
// file order with everything that depends on the rows before (containers, messages, counts).

#include "Loaders/CsvFile.h"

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

// Reads the rest of the file in chunks of whole lines (CCsvFile::NextLines) into `CsvChunkSlots` slots,
// has each chunk built by `build(builder, slot, lines)` on a worker (builders 0 to workers - 1) or on the
// calling thread (builder `workers`, while the chunk it waits for is not built yet), and calls
// `keep(slot)` on the calling thread for every chunk in file order once it is built; a slot is filled
// again only after its keep returned. An exception escaping a build is rethrown in place of its chunk's
// keep. Every thread started is joined before the call returns or throws.
void RunCsvChunks(CCsvFile& file, const CsvParallelism& parallelism,
                  const std::function<void(unsigned builder, unsigned slot, std::string_view lines)>& build,
                  const std::function<void(unsigned slot)>& keep);

// What a worker made of one row, kept until the row's turn: the line within its chunk, whether it has
// fewer cells than the header, and the built value or the fault that stopped the build.
template <typename Built> struct CsvBuiltRow
{
    Built built{};
    uint64_t line = 0;
    bool shortRow = false;
    std::optional<CCsvCellError> cellError;
    std::exception_ptr error;
};

// Rows ahead of the one being kept whose memory the keep starts loading (ForEachCsvRowInOrder's `ahead`).
constexpr std::size_t CsvKeepLookahead = 8;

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
    const std::size_t width = file.HeaderWidth();
    const char delimiter = file.Delimiter();
    std::vector<std::vector<CsvBuiltRow<Built>>> chunks(CsvChunkSlots(parallelism.workers));
    std::vector<uint64_t> chunkLines(chunks.size(), 0);
    std::vector<CCsvRow> rows(parallelism.workers + 1, CCsvRow(file.Columns()));
    uint64_t base = file.LineNumber(); // the line before the chunk being kept
    uint64_t accepted = 0;
    uint64_t shortRows = 0;
    uint64_t firstShortLine = 0;
    RunCsvChunks(
        file, parallelism,
        [&](unsigned builder, unsigned slot, std::string_view lines)
        {
            std::vector<CsvBuiltRow<Built>>& out = chunks[slot];
            out.clear();
            CCsvRow& row = rows[builder];
            uint64_t line = 0;
            std::string_view text;
            while (NextCsvLine(lines, text))
            {
                ++line;
                if (text.empty())
                    continue;
                row.Split(delimiter, text);
                CsvBuiltRow<Built>& built = out.emplace_back();
                built.line = line;
                built.shortRow = row.Cells().size() < width;
                try
                {
                    built.built = build(static_cast<const CCsvRow&>(row), builder);
                }
                catch (const CCsvCellError& error)
                {
                    built.cellError = error;
                }
                catch (...)
                {
                    // Thrown at the row's turn, after the rows before it are kept.
                    built.error = std::current_exception();
                }
            }
            chunkLines[slot] = line;
        },
        [&](unsigned slot)
        {
            std::vector<CsvBuiltRow<Built>>& rowsBuilt = chunks[slot];
            for (std::size_t i = 0; i < std::min(CsvKeepLookahead, rowsBuilt.size()); ++i)
                if (!rowsBuilt[i].error && !rowsBuilt[i].cellError)
                    ahead(static_cast<const Built&>(rowsBuilt[i].built));
            for (std::size_t i = 0; i < rowsBuilt.size(); ++i)
            {
                // The rows further ahead, written on another thread, start loading before their look ahead.
                if (i + 2 * CsvKeepLookahead < rowsBuilt.size())
                {
                    const auto* further = reinterpret_cast<const char*>(&rowsBuilt[i + 2 * CsvKeepLookahead]);
                    for (std::size_t at = 0; at < sizeof(CsvBuiltRow<Built>); at += 64)
                        __builtin_prefetch(further + at);
                }
                if (const std::size_t next = i + CsvKeepLookahead;
                    next < rowsBuilt.size() && !rowsBuilt[next].error && !rowsBuilt[next].cellError)
                    ahead(static_cast<const Built&>(rowsBuilt[next].built));
                CsvBuiltRow<Built>& built = rowsBuilt[i];
                const uint64_t line = base + built.line;
                if (built.shortRow && shortRows++ == 0)
                    firstShortLine = line;
                if (built.error)
                    std::rethrow_exception(built.error);
                if (built.cellError)
                {
                    WarnCellOutOfRange(file, line, *built.cellError);
                    continue;
                }
                try
                {
                    if (keep(built.built, line) == CsvRowResult::Accepted)
                        ++accepted;
                }
                catch (const CCsvCellError& error)
                {
                    WarnCellOutOfRange(file, line, error);
                }
            }
            base += chunkLines[slot];
        });
    if (shortRows != 0)
        WarnShortRows(file, shortRows, width, firstShortLine);
    return accepted;
}

// The same without a look ahead.
template <typename Built, typename Build, typename Keep>
uint64_t ForEachCsvRowInOrder(CCsvFile& file, const CsvParallelism& parallelism, Build&& build, Keep&& keep)
{
    return ForEachCsvRowInOrder<Built>(file, parallelism, std::forward<Build>(build),
                                       std::forward<Keep>(keep), [](const Built&) {});
}
} // namespace TS::Kestrin
