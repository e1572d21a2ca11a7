// The kernel's change queues: MarkChanged of 100,000 elements with 20 readers registered, one reader's
// change pass over 100,000 queued ids, and the memory each queued id costs. The comparison runs do the
// same marking with an ordered set of ids beside a FIFO per reader (the classic de-duplication) in the
// same binary, and report bytes per queued id of both.
#include "Containers/Container.h"
#include "Containers/ReaderPass.h"
#include "foundation/Thread/Mutex.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <new>
#include <set>
#include <vector>

// Bytes handed out by operator new, to measure what the queues cost.
namespace
{
// Net count, not a running total: operator new adds the requested size and operator delete takes
// it off again. The difference of two readings is therefore the memory still held from between
// them, without the size headers.
std::atomic<int64_t> g_allocated{0};
}

void* operator new(std::size_t size)
{
    g_allocated.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    // The extra max_align_t in front holds the requested size for operator delete to read back. A
    // header of that whole size, rather than of a size_t, keeps the returned address aligned for
    // ordinary types.
    if (void* block = std::malloc(size + sizeof(std::max_align_t)))
    {
        *static_cast<std::size_t*>(block) = size;
        return static_cast<char*>(block) + sizeof(std::max_align_t);
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    if (block == nullptr)
        return;
    // Undoes the offset added by operator new: the size lies at the start, and free needs the very
    // pointer malloc returned.
    char* start = static_cast<char*>(block) - sizeof(std::max_align_t);
    g_allocated.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(start)),
                          std::memory_order_relaxed);
    std::free(start);
}

void operator delete(void* block, std::size_t) noexcept
{
    // The size passed in is ignored, so both forms of delete subtract the number stored in the
    // header.
    operator delete(block);
}

namespace
{
constexpr int kElements = 100000;
constexpr uint32_t kReaders = 20;

// A record whose fill and send do trivial work.
class CTrivialRecord : public TS::CData
{
public:
    void ToDataLog(std::string& text) const override { text += "Trivial: "; }
    bool FillRecord(uint32_t reader, uint16_t packType) override
    {
        m_filled[reader] = packType;
        return true;
    }
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t /*packType*/) override
    {
        benchmark::DoNotOptimize(m_filled[reader] + connection);
        return true;
    }

private:
    std::array<uint16_t, TS::ReaderSlotCount> m_filled{};
};

struct Filled
{
    std::unique_ptr<TS::CContainer> container;
    std::vector<uint64_t> ids;
};

Filled MakeContainer(uint32_t readers)
{
    Filled made{std::make_unique<TS::CContainer>(1, 0, 0), {}};
    made.ids.reserve(kElements);
    for (int i = 0; i < kElements; ++i)
        made.ids.push_back(made.container->AddElement(std::make_unique<CTrivialRecord>())->GetId());
    // The numbers RegisterReader returns are not kept; the benchmarks address the readers as 0 to
    // readers - 1.
    for (uint32_t r = 0; r < readers; ++r)
        made.container->ResetReader(made.container->RegisterReader());
    return made;
}

// The classic per-reader state: a FIFO of ids and an ordered set of exactly the ids queued.
class CSetQueues
{
public:
    void MarkChanged(uint64_t id)
    {
        for (uint32_t r = 0; r < kReaders; ++r)
        {
            // The lock is taken afresh for each reader, so marking one id costs 20 lock and unlock
            // pairs.
            const Library::Thread::Lock guard(m_lock);
            // insert reports true only for an id not yet in the set, so marking a queued id again
            // leaves the FIFO as it is and both hold the same ids.
            if (m_sets[r].insert(id).second)
                m_queues[r].push_back(id);
            m_changed[r].store(1, std::memory_order_release);
        }
    }
    void Reset()
    {
        for (uint32_t r = 0; r < kReaders; ++r)
        {
            // Swapping with an empty temporary gives the memory back, whereas clear() may let a
            // deque keep some of its blocks and so lower the next iteration's byte count.
            std::set<uint64_t>().swap(m_sets[r]);
            std::deque<uint64_t>().swap(m_queues[r]);
        }
    }

private:
    Library::Thread::Mutex m_lock;
    std::array<std::set<uint64_t>, kReaders> m_sets;
    std::array<std::deque<uint64_t>, kReaders> m_queues;
    std::array<std::atomic<uint64_t>, kReaders> m_changed{};
};

void BM_MarkChanged_MaskQueues(benchmark::State& state)
{
    Filled made = MakeContainer(kReaders);
    double bytesPerId = 0;
    for (auto _ : state)
    {
        const int64_t before = g_allocated.load();
        for (const uint64_t id : made.ids)
            made.container->MarkChanged(id);
        state.PauseTiming();
        // Read before the readers are reset, while the ids are still queued. The divisor is
        // 100,000 * 20 = 2,000,000 queue entries, so a growth of 16,000,000 bytes would give 8 per
        // id. The last iteration's value is reported.
        bytesPerId = static_cast<double>(g_allocated.load() - before) / (double(kElements) * kReaders);
        for (uint32_t r = 0; r < kReaders; ++r)
            made.container->ResetReader(r);
        state.ResumeTiming();
    }
    // One item is one marked element, whatever the number of readers it is queued for.
    state.SetItemsProcessed(state.iterations() * kElements);
    state.counters["bytes_per_queued_id"] = bytesPerId;
    state.counters["bytes_per_element"] = double(sizeof(TS::CContainer::CElement));
}
BENCHMARK(BM_MarkChanged_MaskQueues)->Unit(benchmark::kMillisecond);

void BM_MarkChanged_SetQueues(benchmark::State& state)
{
    std::vector<uint64_t> ids;
    // Distinct ascending ids, 64, 128 and so on up to 6,400,000, so every insert lands at the end
    // of the set.
    for (int i = 0; i < kElements; ++i)
        ids.push_back(static_cast<uint64_t>(i + 1) * 64);
    CSetQueues queues;
    double bytesPerId = 0;
    for (auto _ : state)
    {
        const int64_t before = g_allocated.load();
        for (const uint64_t id : ids)
            queues.MarkChanged(id);
        state.PauseTiming();
        bytesPerId = static_cast<double>(g_allocated.load() - before) / (double(kElements) * kReaders);
        queues.Reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    state.counters["bytes_per_queued_id"] = bytesPerId;
}
BENCHMARK(BM_MarkChanged_SetQueues)->Unit(benchmark::kMillisecond);

void BM_ReaderPass_100k(benchmark::State& state)
{
    Filled made = MakeContainer(1);
    Library::Thread::Mutex registry;
    TS::ReaderPassHooks hooks;
    hooks.registryLock = &registry;
    TS::ReaderPassRequest request;
    // The only reader that MakeContainer(1) registers.
    request.reader = 0;
    request.packType = TS::PackType::ChangeKind1;
    uint64_t sent = 0;
    for (auto _ : state)
    {
        // Queueing the ids again is left out of the time, so only the pass is measured.
        state.PauseTiming();
        for (const uint64_t id : made.ids)
            made.container->MarkChanged(id);
        state.ResumeTiming();
        sent = TS::RunReaderPass(*made.container, request, hooks).sent;
    }
    // Holds the count of the last pass, which must equal the 100,000 ids marked just before it.
    if (sent != kElements)
        state.SkipWithError("the pass did not send every queued record");
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_ReaderPass_100k)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
