// Filling the current-parameters record of every security for one reader: 100,000 securities with 20
// integer and 20 double values each, bound to a class of 40 descriptions. "HalfChanged" changes 10
// integers and 10 doubles of every security between two fills; "Unchanged" changes nothing, so the pass
// only compares. The caller's zeroing of the record is included, as in a change pass.

#include "Containers/Class.h"
#include "Containers/ParValues.h"

#include "zel/WireRecords.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int Securities = 100000;
constexpr int Ints = 20;
constexpr int Doubles = 20;
constexpr uint32_t Reader = 0;

struct Security
{
    Security()
    {
        ints.reserve(Ints);
        doubles.reserve(Doubles);
        for (int i = 0; i < Ints; ++i)
        {
            ints.emplace_back("int" + std::to_string(i), i);
            params.AddIntParameter(&ints.back());
        }
        for (int i = 0; i < Doubles; ++i)
        {
            doubles.emplace_back("dbl" + std::to_string(i), i * 0.5);
            params.AddDoubleParameter(&doubles.back());
        }
    }
    std::vector<TS::CIntParValue> ints;
    std::vector<TS::CDoubleParValue> doubles;
    TS::CSecParContainer params;
};

struct Market
{
    Market()
    {
        for (int i = 0; i < Ints; ++i)
        {
            TS::Data::CParameter p("int" + std::to_string(i));
            cls.GetParDescs().push_back(p);
            TS::Data::CParameter d("dbl" + std::to_string(i));
            d.flags = 1;
            cls.GetParDescs().push_back(d);
        }
        securities.reserve(Securities);
        for (int i = 0; i < Securities; ++i)
        {
            securities.push_back(std::make_unique<Security>());
            securities.back()->params.ResetReader(Reader, cls);
        }
        FillAll();
    }
    int FillAll()
    {
        int filled = 0;
        for (auto& s : securities)
        {
            record = sCurrentParams{};
            filled += s->params.FillCurrentParams(Reader, cls, record) ? 1 : 0;
        }
        return filled;
    }
    void ChangeHalf(int round)
    {
        for (auto& s : securities)
            for (int i = 0; i < Ints; i += 2)
            {
                s->ints[i].SetValue(round + i);
                s->doubles[i].SetStored(round * 0.25 + i);
            }
    }
    // Every security's changes from now on are announced by marks (there is no way back: the benchmarks
    // that use it are registered after the others).
    void Track()
    {
        for (auto& s : securities)
            s->params.TrackChangesByMarks();
    }
    TS::CClass cls;
    std::vector<std::unique_ptr<Security>> securities;
    sCurrentParams record{};
};

Market& TheMarket()
{
    static Market market;
    return market;
}

void SetCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * Securities);
    state.counters["per_security"] =
        benchmark::Counter(static_cast<double>(Securities),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FillCurrentParams_HalfChanged(benchmark::State& state)
{
    Market& market = TheMarket();
    int round = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        market.ChangeHalf(++round);
        state.ResumeTiming();
        benchmark::DoNotOptimize(market.FillAll());
    }
    SetCounters(state);
}
BENCHMARK(BM_FillCurrentParams_HalfChanged)->Unit(benchmark::kMillisecond);

void BM_FillCurrentParams_Unchanged(benchmark::State& state)
{
    Market& market = TheMarket();
    market.FillAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(market.FillAll());
    SetCounters(state);
}
BENCHMARK(BM_FillCurrentParams_Unchanged)->Unit(benchmark::kMillisecond);

// The same with the securities' changes announced by marks (CSecParContainer::TrackChangesByMarks):
// "Unchanged" marks nothing, so that no value is read; "OneMarked" marks and changes one integer of one
// security in ten between two fills.
void BM_FillCurrentParams_Marked_Unchanged(benchmark::State& state)
{
    Market& market = TheMarket();
    market.Track();
    market.FillAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(market.FillAll());
    SetCounters(state);
}
BENCHMARK(BM_FillCurrentParams_Marked_Unchanged)->Unit(benchmark::kMillisecond);

void BM_FillCurrentParams_Marked_OneInTen(benchmark::State& state)
{
    Market& market = TheMarket();
    market.Track();
    market.FillAll();
    int round = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        ++round;
        for (std::size_t i = 0; i < market.securities.size(); i += 10)
        {
            market.securities[i]->ints[0].SetValue(round);
            market.securities[i]->params.MarkValuesChanged();
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(market.FillAll());
    }
    SetCounters(state);
}
BENCHMARK(BM_FillCurrentParams_Marked_OneInTen)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
