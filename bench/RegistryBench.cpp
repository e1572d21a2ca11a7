// The registry's hot paths beside the data portals:
// - the system queue with 20 readers and 1,000,000 statistics alerts: pushing, every reader taking every
//   alert, purging; and the heap a stalled reader holds back while the other 19 keep up;
// - record dependences with 20 readers and 100,000 dependences: declaring them, and releasing them
//   (HasPendingForReader + ProcessPendingElement per sent element) by one thread reader after reader and
//   by 20 reader threads at once on the registry's lock;
// - one reader's change pass over 100,000 queued securities with the registry's hooks, records that fill
//   and send nothing: the pass's own cost per element.

#include "Containers/Alert.h"
#include "Containers/Class.h"
#include "Containers/ContainerCreator.h"
#include "Containers/GlobalData.h"
#include "Containers/ReaderPass.h"
#include "foundation/Thread/Event.h"
#include "foundation/Utils/Filter.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr uint32_t Readers = TS::ReaderSlotCount;

void Register(TS::CMessageQueue& queue)
{
    for (uint32_t r = 0; r < Readers; ++r)
        queue.AddReader();
}

std::size_t HeapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_SystemQueuePush(benchmark::State& state)
{
    const auto count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto queue = std::make_unique<TS::CGlobalData::CSystemQueue>();
        Register(*queue);
        state.ResumeTiming();
        for (uint64_t n = 0; n < count; ++n)
            queue->Push(std::make_unique<TS::CAlert>(990));
        state.PauseTiming();
        queue.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
// Three runs: the first also pays for the heap growing into fresh pages.
BENCHMARK(BM_SystemQueuePush)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Every reader takes every alert, then one purge drops them all.
void BM_SystemQueueNextAndPurge(benchmark::State& state)
{
    const auto count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto queue = std::make_unique<TS::CGlobalData::CSystemQueue>();
        Register(*queue);
        for (uint64_t n = 0; n < count; ++n)
            queue->Push(std::make_unique<TS::CAlert>(990));
        state.ResumeTiming();
        uint64_t taken = 0;
        for (uint32_t r = 0; r < Readers; ++r)
            while (queue->Next(r) != nullptr)
                ++taken;
        queue->Purge();
        benchmark::DoNotOptimize(taken);
        state.PauseTiming();
        // Every cursor stays on the last alert it took, so that one alert stays.
        const bool purged = queue->GetCount() <= 1 && taken == count * Readers;
        queue.reset();
        if (!purged)
        {
            state.SkipWithError("purge left elements");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count * Readers));
}
BENCHMARK(BM_SystemQueueNextAndPurge)->Arg(1000000)->Unit(benchmark::kMillisecond);

// 19 readers take and purge after every 1,000 pushes; reader 0 never reads. Reports the heap the queue
// holds at the end, per alert.
void BM_SystemQueueStalledReader(benchmark::State& state)
{
    const auto count = static_cast<uint64_t>(state.range(0));
    std::size_t held = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto queue = std::make_unique<TS::CGlobalData::CSystemQueue>();
        Register(*queue);
        const std::size_t before = HeapInUse();
        state.ResumeTiming();
        for (uint64_t n = 1; n <= count; ++n)
        {
            queue->Push(std::make_unique<TS::CAlert>(990));
            if (n % 1000 != 0)
                continue;
            for (uint32_t r = 1; r < Readers; ++r)
                while (queue->Next(r) != nullptr)
                {
                }
            queue->Purge();
        }
        state.PauseTiming();
        held = HeapInUse() - before;
        const bool kept = queue->GetCount() == count;
        queue.reset();
        if (!kept)
        {
            state.SkipWithError("the stalled reader's alerts were dropped");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["held_MB"] = static_cast<double>(held) / (1024.0 * 1024.0);
    state.counters["bytes_per_alert"] = static_cast<double>(held) / static_cast<double>(count);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_SystemQueueStalledReader)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A registry with two more containers of `count` alerts each, 20 readers on both, and element i of the
// targets waiting for element i of the awaited container.
class CDependenceScene
{
public:
    explicit CDependenceScene(uint64_t count)
    {
        TS::CContainerCreator creator;
        registry = std::make_unique<TS::CGlobalData>(dir / "kestrin.ini", "", dir / "data.mte", &stop,
                                                     &creator, true, std::vector<std::string>{});
        awaited = Add("Awaited", count, awaitedElements);
        targets = Add("Targets", count, targetElements);
    }

    void Declare()
    {
        const Library::Thread::Lock guard(*registry);
        for (std::size_t i = 0; i < awaitedElements.size(); ++i)
            registry->AddContainerDependence(awaited, targets, awaitedElements[i], targetElements[i]);
        for (uint32_t r = 0; r < Readers; ++r)
            while (awaited->PopChanged(r) != TS::NoElementId)
            {
            }
    }

    // What a data portal does after it sent every awaited element to the reader.
    uint64_t Release(uint32_t reader)
    {
        uint64_t released = 0;
        for (TS::CContainer::CElement* element : awaitedElements)
            if (registry->HasPendingForReader(reader, awaited) &&
                registry->ProcessPendingElement(reader, "bench", awaited, element))
                ++released;
        return released;
    }

    testsupport::TempDir dir{"registry-bench"};
    Library::Thread::Event stop{false};
    std::unique_ptr<TS::CGlobalData> registry;
    TS::CContainer* awaited = nullptr;
    TS::CContainer* targets = nullptr;
    std::vector<TS::CContainer::CElement*> awaitedElements;
    std::vector<TS::CContainer::CElement*> targetElements;

private:
    TS::CContainer* Add(const char* name, uint64_t count, std::vector<TS::CContainer::CElement*>& elements)
    {
        auto container = std::make_unique<TS::CContainer>(1, 0, 0);
        TS::CContainer* kept = container.get();
        for (uint32_t r = 0; r < Readers; ++r)
            container->RegisterReader();
        elements.reserve(count);
        for (uint64_t n = 0; n < count; ++n)
            elements.push_back(container->AddElement(std::make_unique<TS::CAlert>(971)));
        for (uint32_t r = 0; r < Readers; ++r)
            while (container->PopChanged(r) != TS::NoElementId)
            {
            }
        registry->RegisterContainer(name, std::move(container));
        return kept;
    }
};

void BM_DeclareDependences(benchmark::State& state)
{
    const auto count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<CDependenceScene>(count);
        state.ResumeTiming();
        scene->Declare();
        state.PauseTiming();
        const bool complete = scene->registry->GetPendingEntryCount() == count * Readers;
        scene.reset();
        if (!complete)
        {
            state.SkipWithError("entries missing");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_DeclareDependences)->Arg(100000)->Unit(benchmark::kMillisecond);

// One thread releases every reader's entries, reader after reader.
void BM_ProcessPendingOneThread(benchmark::State& state)
{
    const auto count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<CDependenceScene>(count);
        scene->Declare();
        state.ResumeTiming();
        uint64_t released = 0;
        for (uint32_t r = 0; r < Readers; ++r)
            released += scene->Release(r);
        state.PauseTiming();
        scene.reset();
        if (released != count * Readers)
        {
            state.SkipWithError("not every entry was released");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count * Readers));
}
BENCHMARK(BM_ProcessPendingOneThread)->Arg(100000)->Unit(benchmark::kMillisecond);

// 20 reader threads release their own entries at once, contending for the registry's lock.
void BM_ProcessPending20Threads(benchmark::State& state)
{
    const auto count = static_cast<uint64_t>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        auto scene = std::make_unique<CDependenceScene>(count);
        scene->Declare();
        std::vector<uint64_t> released(Readers, 0);
        state.ResumeTiming();
        {
            std::vector<std::jthread> threads;
            for (uint32_t r = 0; r < Readers; ++r)
                threads.emplace_back([&scene, &released, r] { released[r] = scene->Release(r); });
        }
        state.PauseTiming();
        uint64_t total = 0;
        for (const uint64_t n : released)
            total += n;
        scene.reset();
        if (total != count * Readers)
        {
            state.SkipWithError("not every entry was released");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count * Readers));
}
BENCHMARK(BM_ProcessPending20Threads)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
// A record keyed by its class, as a security is, whose fill and send do nothing. The class filter judges
// either its key text (the rule every record has) or, with `byVerdict`, its class's code directly.
class CClassKeyedRecord : public TS::CData
{
public:
    CClassKeyedRecord(const TS::CClass& cls, bool byVerdict) : m_class(cls), m_byVerdict(byVerdict) {}
    void ToDataLog(std::string& text) const override { text += "Keyed: "; }
    bool FillRecord(uint32_t /*reader*/, uint16_t /*packType*/) override { return true; }
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t packType) override
    {
        benchmark::DoNotOptimize(reader + connection + packType);
        return true;
    }
    std::string GetKey() const override { return m_class.GetKey(); }
    bool IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const override
    {
        return m_byVerdict ? TS::CClass::Excludes(m_class.JudgeKey(filter), *this, filter)
                           : CData::IsExcludedBy(filter);
    }

private:
    const TS::CClass& m_class;
    bool m_byVerdict;
};

// The change pass of one reader over every element of the registry's securities container, queued again
// before each pass (outside the timing), with the registry's hooks and a portal's class filter (without
// values, as the bench portal's). KeyVerdict:1 judges the records by their class's code.
void BM_ReaderPassWithRegistryHooks(benchmark::State& state)
{
    const auto count = static_cast<uint64_t>(state.range(0));
    const bool byVerdict = state.range(1) != 0;
    testsupport::TempDir dir{"registry-pass-bench"};
    Library::Thread::Event stop{false};
    TS::CContainerCreator creator;
    TS::CGlobalData registry(dir / "kestrin.ini", "", dir / "data.mte", &stop, &creator, true,
                             std::vector<std::string>{});
    TS::CContainer& securities = *registry.GetSecurities();
    TS::CClass cls;
    cls.SetClassCode("TQBR");
    const uint32_t reader = securities.RegisterReader();
    std::vector<uint64_t> ids;
    ids.reserve(count);
    for (uint64_t n = 0; n < count; ++n)
        ids.push_back(securities.AddElement(std::make_unique<CClassKeyedRecord>(cls, byVerdict))->GetId());
    const TS::ReaderPassHooks hooks = TS::MakeReaderPassHooks(registry);
    Library::Utils::CFilter<std::string> filter;
    const std::string portal = "bench";
    TS::ReaderPassRequest request;
    request.reader = reader;
    request.packType = TS::PackType::ChangeKind1;
    request.portalName = &portal;
    request.classFilter = &filter;
    uint64_t sent = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (const uint64_t id : ids)
            securities.EnqueueForReader(reader, id);
        securities.MarkReaderDirty(reader); // no wait for the container's interval between passes
        state.ResumeTiming();
        sent = TS::RunReaderPass(securities, request, hooks).sent;
    }
    if (sent != count)
        state.SkipWithError("the pass did not send every queued record");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ReaderPassWithRegistryHooks)
    ->ArgNames({"", "KeyVerdict"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
