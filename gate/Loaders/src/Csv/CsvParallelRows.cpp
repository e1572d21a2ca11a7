// The chunks of a CSV file's lines: read and built on workers, kept in file order on the loading thread.

#include "Loaders/Csv/CsvParallelRows.h"

#include "foundation/Thread/WorkerThreads.h"
#include "platform/IdleProcessors.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

namespace TS::Kestrin
{
namespace
{
using BuildChunk = std::function<void(unsigned, unsigned, std::string_view)>;

enum class ChunkState : uint8_t
{
    Free,     // the next chunk of the file may be read into it
    Filled,   // waiting for a builder
    Building, // a builder has it
    Built,    // waiting for its keep
};

// The slots of the chunks in flight and what the threads tell each other about them, under one lock.
// Chunk n of the file goes to slot n % Slots(); a worker reads the next chunk whenever its slot is free
// and no other worker reads, else builds the oldest filled chunk; the loading thread keeps the chunks in
// file order and frees their slots.
class ChunkRing
{
public:
    ChunkRing(CCsvFile& file, std::size_t chunkBytes, unsigned slots)
        : m_file(file), m_chunkBytes(chunkBytes), m_lines(slots), m_state(slots, ChunkState::Free),
          m_errors(slots)
    {
    }

    unsigned Slots() const { return static_cast<unsigned>(m_lines.size()); }

    // A worker's loop until the ring stops.
    void Work(unsigned builder, const BuildChunk& build)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;)
        {
            m_work.wait(guard, [this] { return m_stop || CanRead() || !m_filled.empty(); });
            if (m_stop)
                return;
            if (CanRead())
                ReadNext(guard);
            else
                BuildOldest(builder, build, guard);
        }
    }
    // Waits until chunk `kept` (counted from 0) is built, or the file has no such chunk (false); `alone`
    // (no worker runs), the calling thread reads and builds it itself as `builder`. Rethrows what its
    // read or build let escape; a built chunk's slot is left to its keep.
    bool AwaitBuilt(uint64_t kept, bool alone, unsigned builder, const BuildChunk& build)
    {
        const auto slot = static_cast<unsigned>(kept % Slots());
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;)
        {
            if (kept < m_read && m_state[slot] == ChunkState::Built)
                break;
            if (kept >= m_read && m_atEnd)
            {
                if (m_readError)
                    std::rethrow_exception(std::exchange(m_readError, nullptr));
                return false;
            }
            if (!alone)
                m_built.wait(guard);
            else if (!m_filled.empty())
                BuildOldest(builder, build, guard);
            else
                ReadNext(guard);
        }
        if (std::exception_ptr error = std::exchange(m_errors[slot], nullptr))
            std::rethrow_exception(error);
        return true;
    }
    // The chunk was kept: its slot takes a later chunk.
    void Release(uint64_t kept)
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_state[kept % Slots()] = ChunkState::Free;
        }
        m_work.notify_one();
    }
    // The workers end their loops (chunks not read or built yet are left).
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_work.notify_all();
    }

private:
    // The next chunk's slot is free, the file has more, and no one reads.
    bool CanRead() const { return !m_atEnd && !m_reading && m_state[m_read % Slots()] == ChunkState::Free; }

    // Reads the next chunk into its slot with the lock released; the end of the file or a fault ends the
    // reading.
    void ReadNext(std::unique_lock<std::mutex>& guard)
    {
        const auto slot = static_cast<unsigned>(m_read % Slots());
        m_reading = true;
        guard.unlock();
        bool more = false;
        std::exception_ptr error;
        try
        {
            more = m_file.NextLines(m_lines[slot], m_chunkBytes);
        }
        catch (...)
        {
            // Rethrown on the loading thread once the chunks before are kept.
            error = std::current_exception();
        }
        guard.lock();
        m_reading = false;
        if (more)
        {
            m_state[slot] = ChunkState::Filled;
            m_filled.push_back(slot);
            ++m_read;
            m_work.notify_one();
        }
        else
        {
            m_atEnd = true;
            m_readError = error;
            m_built.notify_one();
        }
    }
    // Takes the oldest filled chunk and builds it with the lock released.
    void BuildOldest(unsigned builder, const BuildChunk& build, std::unique_lock<std::mutex>& guard)
    {
        const unsigned slot = m_filled.front();
        m_filled.erase(m_filled.begin());
        m_state[slot] = ChunkState::Building;
        guard.unlock();
        std::exception_ptr error;
        try
        {
            build(builder, slot, m_lines[slot]);
        }
        catch (...)
        {
            // Rethrown on the loading thread at the chunk's turn.
            error = std::current_exception();
        }
        guard.lock();
        m_errors[slot] = error;
        m_state[slot] = ChunkState::Built;
        m_built.notify_one();
    }

    CCsvFile& m_file; // read by one thread at a time (m_reading)
    const std::size_t m_chunkBytes;
    std::vector<std::string> m_lines; // a slot's: its reader's, then its builder's, then its keep's
    std::mutex m_lock;
    std::condition_variable m_work;  // a chunk may be read or built, or the ring stops
    std::condition_variable m_built; // a chunk was built, or the reading ended
    std::vector<ChunkState> m_state;
    std::vector<std::exception_ptr> m_errors;
    std::vector<unsigned> m_filled; // in file order
    uint64_t m_read = 0;            // chunks read so far
    bool m_reading = false;
    bool m_atEnd = false;
    std::exception_ptr m_readError;
    bool m_stop = false;
};

// Stops the ring's workers on every way out of the run, before their threads are joined.
class StopOnExit
{
public:
    explicit StopOnExit(ChunkRing& ring) : m_ring(ring) {}
    ~StopOnExit() { m_ring.Stop(); }
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;

private:
    ChunkRing& m_ring;
};
} // namespace

unsigned DefaultCsvWorkers()
{
    const std::size_t processors = Platform::AllowedProcessors().size();
    return static_cast<unsigned>(std::clamp<std::size_t>(processors, 1, MaxCsvWorkers));
}

unsigned CsvChunkSlots(unsigned workers)
{
    // Four a worker: while the loading thread waits for a processor the others keep, the workers go on
    // reading and building.
    return 4 * workers + 2;
}

void RunCsvChunks(CCsvFile& file, const CsvParallelism& parallelism,
                  const std::function<void(unsigned builder, unsigned slot, std::string_view lines)>& build,
                  const std::function<void(unsigned slot)>& keep)
{
    ChunkRing ring(file, std::clamp<std::size_t>(parallelism.chunkBytes, 1, CCsvFile::ReadBlockSize / 2),
                   CsvChunkSlots(parallelism.workers));
    Library::Thread::CWorkerThreads threads;
    const StopOnExit stop(ring);
    // Without a worker the loading thread reads and builds every chunk itself before it keeps it.
    const bool alone =
        threads.Start(parallelism.workers, [&](unsigned builder) { ring.Work(builder, build); }) == 0;
    for (uint64_t kept = 0; ring.AwaitBuilt(kept, alone, parallelism.workers, build); ++kept)
    {
        keep(static_cast<unsigned>(kept % ring.Slots()));
        ring.Release(kept);
    }
    ring.Stop();
    threads.Join();
}
} // namespace TS::Kestrin
