#pragma once
// Records of a reader's walk built on worker threads and kept in walk order on the loading thread: the
// walk's callback fills batches of entries one entry at a time, the workers build whole batches (touching
// nothing another build or a keep changes), and the loading thread keeps every entry in walk order as its
// batch comes back, during the later callbacks and when it asks for the rest.

#include "foundation/Thread/WorkerThreads.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace TS::Kestrin
{
// The worker threads for the processors the process may run on: one each but the loading thread's, at
// least one and at most MaxDataFileWorkers.
unsigned DefaultDataFileWorkers();
constexpr unsigned MaxDataFileWorkers = 4;

// The slots of batches in flight at once for the count of workers.
unsigned DataFileBatchSlots(unsigned workers);

// The ring of batch slots between the loading thread, which fills them in turn and keeps them in the
// same order, and the workers, which build the filled ones. The workers start at the first batch handed
// over; when none starts, or the batch the loading thread waits for is still unbuilt, the loading thread
// builds it itself (as builder `workers`). A batch is kept only once built, and a slot is filled again
// only once its batch is kept.
class CBatchRing
{
public:
    using Build = std::function<void(unsigned builder, unsigned slot)>;
    using Keep = std::function<void(unsigned slot)>;

    CBatchRing(unsigned workers, Build build, Keep keep);
    // Stops the workers and joins them; batches not kept are left as they are.
    ~CBatchRing();
    CBatchRing(const CBatchRing&) = delete;
    CBatchRing& operator=(const CBatchRing&) = delete;

    unsigned Slots() const { return static_cast<unsigned>(m_state.size()); }
    // The slot the loading thread fills.
    unsigned Filling() const { return static_cast<unsigned>(m_submitted % Slots()); }
    // Hands the filled slot to the workers, keeps the batches before it that are built, and keeps the
    // oldest ones (waiting for their builds) until the next slot is free. Rethrows what escaped a build
    // or a keep, after which the ring is only destroyed.
    void Submit();
    // Keeps every batch handed over, in order (the one being filled is not handed over by this).
    void KeepAll();

private:
    enum class State : uint8_t
    {
        Free,     // the loading thread fills it
        Filled,   // waiting for a builder
        Building, // a builder has it
        Built,    // waiting for its keep
    };

    // A worker's loop until the ring stops.
    void Work(unsigned builder);
    // Builds the slot with the lock released, keeping what escapes for its keep.
    void BuildSlot(unsigned builder, unsigned slot, std::unique_lock<std::mutex>& guard);
    // Waits for the oldest batch handed over (building it when no worker has it), then keeps it.
    void KeepOldest();
    void Stop() noexcept;

    const unsigned m_workers;
    const Build m_build;
    const Keep m_keep;
    std::mutex m_lock;
    std::condition_variable m_work;  // a batch was filled, or the ring stops
    std::condition_variable m_built; // a batch was built
    std::vector<State> m_state;
    std::vector<std::exception_ptr> m_errors;
    std::vector<unsigned> m_filled; // in walk order
    uint64_t m_submitted = 0;       // batches handed over so far
    uint64_t m_kept = 0;            // of which kept
    bool m_stop = false;
    bool m_started = false;
    Library::Thread::CWorkerThreads m_threads;
};

// Entries of one type in the ring's slots, `batch` a slot: build(builder, entry) makes each entry on a
// worker, keep(entry) takes it on the loading thread in walk order, and ahead(entry), on the loading
// thread, may start loading what the keep of an entry a few entries later reads (it changes nothing).
// An exception escaping a build is rethrown at its entry's turn, in place of its keep.
template <typename Entry> class CBatchedBuilds
{
public:
    using Build = std::function<void(unsigned builder, Entry& entry)>;
    using Keep = std::function<void(Entry& entry)>;
    using Ahead = std::function<void(const Entry& entry)>;

    CBatchedBuilds(unsigned workers, std::size_t batch, Build build, Keep keep, Ahead ahead)
        : m_batch(std::max<std::size_t>(batch, 1)), m_buildEntry(std::move(build)),
          m_keepEntry(std::move(keep)), m_ahead(std::move(ahead)), m_slots(DataFileBatchSlots(workers)),
          m_ring(
              workers, [this](unsigned builder, unsigned slot) { BuildSlot(builder, slot); },
              [this](unsigned slot) { KeepSlot(slot); })
    {
        for (Slot& slot : m_slots)
        {
            slot.entries.resize(m_batch);
            slot.faults.resize(m_batch);
        }
    }

    // The entry the next Push hands over, as the last use of it left it: the caller sets every field.
    Entry& Next() { return m_slots[m_ring.Filling()].entries[m_slots[m_ring.Filling()].count]; }
    // Counts the entry Next gave; a full batch goes to the workers (see CBatchRing::Submit).
    void Push()
    {
        if (++m_slots[m_ring.Filling()].count == m_batch)
            m_ring.Submit();
    }
    // Keeps every entry pushed so far, in order.
    void Flush()
    {
        if (m_slots[m_ring.Filling()].count != 0)
            m_ring.Submit();
        m_ring.KeepAll();
    }

private:
    static constexpr std::size_t Lookahead = 4;
    struct Slot
    {
        std::vector<Entry> entries;
        std::vector<std::exception_ptr> faults;
        std::size_t count = 0;
    };

    void BuildSlot(unsigned builder, unsigned index)
    {
        Slot& slot = m_slots[index];
        for (std::size_t i = 0; i < slot.count; ++i)
        {
            try
            {
                m_buildEntry(builder, slot.entries[i]);
            }
            catch (...)
            {
                // Rethrown on the loading thread at the entry's turn.
                slot.faults[i] = std::current_exception();
            }
        }
    }
    void KeepSlot(unsigned index)
    {
        Slot& slot = m_slots[index];
        for (std::size_t i = 0; i < std::min(Lookahead, slot.count); ++i)
            LookAhead(slot, i);
        for (std::size_t i = 0; i < slot.count; ++i)
        {
            if (i + Lookahead < slot.count)
                LookAhead(slot, i + Lookahead);
            if (std::exception_ptr fault = std::exchange(slot.faults[i], nullptr))
                std::rethrow_exception(fault);
            m_keepEntry(slot.entries[i]);
        }
        slot.count = 0;
    }
    void LookAhead(const Slot& slot, std::size_t i) const
    {
        if (!slot.faults[i])
            m_ahead(slot.entries[i]);
    }

    const std::size_t m_batch;
    const Build m_buildEntry;
    const Keep m_keepEntry;
    const Ahead m_ahead;
    std::vector<Slot> m_slots;
    CBatchRing m_ring; // last: its workers stop before the slots go
};
} // namespace TS::Kestrin
