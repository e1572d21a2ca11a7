// The chunks of a CSV file's lines: read on the loading thread, built on workers, kept in file order.

#include "Loaders/CsvParallelRows.h"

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
enum class ChunkState : uint8_t
{
    Free,     // the loading thread may fill it
    Filled,   // waiting for a builder
    Building, // a builder has it
    Built,    // waiting for its keep
};

// The slots of the chunks in flight and what the threads tell each other about them, under one lock.
class ChunkRing
{
public:
    explicit ChunkRing(unsigned slots) : m_lines(slots), m_state(slots, ChunkState::Free), m_errors(slots) {}

    unsigned Slots() const { return static_cast<unsigned>(m_lines.size()); }
    // The slot's lines: the loading thread's while the slot is free, its builder's while building.
    std::string& Lines(unsigned slot) { return m_lines[slot]; }

    // The filled slot goes to the builders, after those filled before it.
    void Publish(unsigned slot)
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_state[slot] = ChunkState::Filled;
            m_filled.push_back(slot);
        }
        m_work.notify_one();
    }
    // A worker's loop: builds the oldest filled chunk until the ring stops.
    void Work(unsigned builder, const std::function<void(unsigned, unsigned, std::string_view)>& build)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;)
        {
            m_work.wait(guard, [this] { return m_stop || !m_filled.empty(); });
            if (m_stop)
                return;
            BuildOldest(builder, build, guard);
        }
    }
    // Waits until the slot is built, building filled chunks meanwhile when `help` (no worker took it
    // yet); answers the exception its build let escape, and leaves the slot to its keep.
    std::exception_ptr AwaitBuilt(unsigned slot, unsigned builder, bool help,
                                  const std::function<void(unsigned, unsigned, std::string_view)>& build)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        while (m_state[slot] != ChunkState::Built)
        {
            if (help && !m_filled.empty())
                BuildOldest(builder, build, guard);
            else
                m_built.wait(guard);
        }
        return std::exchange(m_errors[slot], nullptr);
    }
    void Release(unsigned slot)
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        m_state[slot] = ChunkState::Free;
    }
    // The workers end their loops (chunks not built yet are left).
    void Stop()
    {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_work.notify_all();
    }

private:
    // Takes the oldest filled chunk and builds it with the lock released.
    void BuildOldest(unsigned builder, const std::function<void(unsigned, unsigned, std::string_view)>& build,
                     std::unique_lock<std::mutex>& guard)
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

    std::vector<std::string> m_lines;
    std::mutex m_lock;
    std::condition_variable m_work;  // a chunk was filled, or the ring stops
    std::condition_variable m_built; // a chunk was built
    std::vector<ChunkState> m_state;
    std::vector<std::exception_ptr> m_errors;
    std::vector<unsigned> m_filled; // in file order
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
    return 2 * workers + 2;
}

void RunCsvChunks(CCsvFile& file, const CsvParallelism& parallelism,
                  const std::function<void(unsigned builder, unsigned slot, std::string_view lines)>& build,
                  const std::function<void(unsigned slot)>& keep)
{
    ChunkRing ring(CsvChunkSlots(parallelism.workers));
    const std::size_t chunkBytes =
        std::clamp<std::size_t>(parallelism.chunkBytes, 1, CCsvFile::ReadBlockSize / 2);
    Library::Thread::CWorkerThreads threads;
    const StopOnExit stop(ring);
    // Without a worker the loading thread builds every chunk itself.
    const bool help =
        threads.Start(parallelism.workers, [&](unsigned builder) { ring.Work(builder, build); }) == 0;
    uint64_t read = 0;
    uint64_t kept = 0;
    bool more = true;
    for (;;)
    {
        while (more && read - kept < ring.Slots())
        {
            const auto slot = static_cast<unsigned>(read % ring.Slots());
            more = file.NextLines(ring.Lines(slot), chunkBytes);
            if (!more)
                break;
            ring.Publish(slot);
            ++read;
        }
        if (kept == read)
            break;
        const auto slot = static_cast<unsigned>(kept % ring.Slots());
        if (const std::exception_ptr error = ring.AwaitBuilt(slot, parallelism.workers, help, build))
            std::rethrow_exception(error);
        keep(slot);
        ring.Release(slot);
        ++kept;
    }
    ring.Stop();
    threads.Join();
}
} // namespace TS::Kestrin
