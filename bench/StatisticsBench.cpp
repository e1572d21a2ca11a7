// The statistics module's event path:
// - one poller pass over N pending transactions (an incoming transaction and its reply each), with the
//   interval's snapshot and its six measures: events per second through the poller;
// - queueing a transaction and its reply while a second thread runs passes back to back: the reporting
//   threads do not wait for a pass's sort;
// - replies of untracked transactions, which are refused at once instead of waiting in the queue.

#include "Statistics/StatEvents.h"
#include "Statistics/Statistic.h"
#include "Statistics/StatisticCollector.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace
{
using namespace TS::Statistic;

constexpr uint32_t Expiry = 20;
constexpr int64_t Lifetime = 60'000'000;

void BM_PollerPass(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    int64_t stamp = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CStatisticCollector collector(0);
        CStatEventQueue queue;
        // Replies queued first, as a busy gateway interleaves them; the pass sorts them behind their
        // transactions.
        for (uint32_t n = 1; n <= count; ++n)
            queue.QueueTransIn(++stamp, n, n % 3 == 0 ? TF_KILL_ORDER : TF_NEW_ORDER);
        for (uint32_t n = 1; n <= count; ++n)
            queue.QueueReplyOut(stamp + n, n, true);
        state.ResumeTiming();

        benchmark::DoNotOptimize(queue.ApplyEvents(collector, Expiry, stamp + count + 1, Lifetime));
        CStatSnapshot snapshot;
        collector.TakeSnapshot(snapshot);
        benchmark::DoNotOptimize(MeasureAll(snapshot.GetFinished()));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2 * count);
}
BENCHMARK(BM_PollerPass)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_QueueingBesideAPass(benchmark::State& state)
{
    CStatisticCollector collector(0);
    CStatEventQueue queue;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> now{0};
    std::thread poller(
        [&]
        {
            while (!stop.load(std::memory_order_acquire))
                queue.ApplyEvents(collector, Expiry, now.load(), Lifetime);
        });
    uint32_t number = 0;
    for (auto _ : state)
    {
        const int64_t stamp = now.fetch_add(1) + 1;
        queue.QueueTransIn(stamp, ++number, TF_NEW_ORDER);
        queue.QueueReplyOut(stamp, number, true);
    }
    stop.store(true, std::memory_order_release);
    poller.join();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_QueueingBesideAPass);

void BM_UntrackedReply(benchmark::State& state)
{
    CStatEventQueue queue;
    uint32_t number = 0;
    for (auto _ : state)
    {
        ++number;
        queue.QueueReplyOut(number, number, true);
    }
    state.counters["pending"] = static_cast<double>(queue.GetPendingCount());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_UntrackedReply);
} // namespace

BENCHMARK_MAIN();
