// Walking every change record (the dynamic parameters) of 100,000 securities in a current-data file,
// in records and bytes per second, and copying every element under its spin word, beside a plain read
// of the same file's bytes in the same run (the ceiling of what a read of the file can reach); and the
// element reads over elements that stay in the cache, which show a read's own cost.
#include "jddata/CurrentData.h"
#include "nygen/DataFile.h"
#include "runtime/Log.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/TempDir.h"

#include "PlainRead.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t Securities = 100000;

struct Fixture
{
    Fixture()
    {
        nygen::DataFilePlan plan;
        plan.maxElements = 50000;
        for (uint32_t n = 0; n < plan.maxElements; n += 7)
        {
            nygen::ElementPlan element;
            element.sec_id = n;
            element.ints = {{0, static_cast<int32_t>(n)}};
            element.doubles = {{1, n * 0.5}};
            plan.elements.push_back(element);
        }
        for (uint32_t s = 0; s < Securities; ++s)
        {
            nygen::ChangePlan change;
            change.number = static_cast<int32_t>(s);
            change.sec_id = s;
            change.class_id = s % 100;
            change.mask = std::vector<uint8_t>(16, 0x0F);
            change.values4 = {1, 2, 3, 4, 5, 6, 7, 8};
            change.values8 = {1, 2, 3, 4, 5, 6, 7, 8};
            plan.changes.push_back(change);
        }
        testsupport::WriteFile(path, nygen::DataFileBytes(plan));
        size = std::filesystem::file_size(path);
        indexBytes = size - nygen::FirstIndexPagePosition(plan);
        data.Init(path.c_str(), false);
        data.LoadData();
    }

    const testsupport::TempDir folder{"nycurdata-bench"};
    const std::string path = folder / "data.ny";
    std::uintmax_t size = 0;
    std::uintmax_t indexBytes = 0;
    TCurrentData data;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_ChangeRecordsThroughTheIterator(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    uint64_t records = 0;
    for (auto _ : state)
    {
        JdDataIFaces::ICurDataIterator it(fixture.data);
        uint64_t sum = 0;
        for (const ENC_DATA* record = it.Begin(0); record; record = it.Next())
        {
            sum += record->sec_id + record->int_count;
            ++records;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.indexBytes));
}
BENCHMARK(BM_ChangeRecordsThroughTheIterator)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ElementsUnderTheSpinWord(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    std::vector<uint8_t> buffer(1072);
    for (auto _ : state)
        for (uint32_t n = 0; n < fixture.data.GetMaxSecs(); ++n)
            benchmark::DoNotOptimize(fixture.data.GetData4Reading(n, buffer.data(), 1072));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * fixture.data.GetMaxSecs()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture.data.GetMaxSecs() * 1072));
}
BENCHMARK(BM_ElementsUnderTheSpinWord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reads over the first 1,000 elements again and again, which stay in the cache: the cost of a
// read itself, without the memory's. The whole element, and the part of it up to the last marked value
// (as the last values of a security are read).
constexpr uint32_t CachedElements = 1000;

void BM_CachedElementsUnderTheSpinWord(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    std::vector<uint8_t> buffer(1072);
    for (auto _ : state)
        for (uint32_t n = 0; n < CachedElements; ++n)
            benchmark::DoNotOptimize(fixture.data.GetData4Reading(n, buffer.data(), 1072));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CachedElements));
}
BENCHMARK(BM_CachedElementsUnderTheSpinWord)->UseRealTime();

void BM_CachedMarkedValuesUnderTheSpinWord(benchmark::State& state)
{
    Fixture& fixture = TheFixture();
    std::vector<uint8_t> buffer(1072);
    for (auto _ : state)
        for (uint32_t n = 0; n < CachedElements; ++n)
            benchmark::DoNotOptimize(fixture.data.CopyMarkedValuesAhead(n, buffer.data(), n + 4));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CachedElements));
}
BENCHMARK(BM_CachedMarkedValuesUnderTheSpinWord)->UseRealTime();

void BM_DataFilePlainRead(benchmark::State& state)
{
    bench::PlainRead(state, TheFixture().path);
}
BENCHMARK(BM_DataFilePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
