// The order record's share of a data portal's publishing pass: the data-log text at the levels LOW and
// HIGH, and the fill of the wire records sOrderEx14 and sNegDealEx13 through the client library.

#include "Containers/DataLogFields.h"
#include "Containers/Order.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;

// Builds one sample order and times two operations on it, its text form and its record fill. The
// order is made before the timed loop, so its setters are not measured. The text benchmark changes
// the process-wide log level for its run and puts the old one back at the end.
TS::COrder SampleOrder(bool negDeal)
{
    TS::COrder o;
    o.ordernum = 9000000001ull;
    o.SetNegDeal(negDeal);
    o.date_time = Library::Utils::CDateTime::FromString("20240305-10:11:12.345", 0);
    o.SetClassCode("TQBR");
    o.SetSecCode("SBER");
    o.SetFirmId("MC0001");
    o.SetAccount("L01-00000F00");
    o.SetBrokerRef("CLIENT/comment");
    o.SetLimit();
    o.SetNamed();
    // Amounts are digits with a scale: 12345 with 2 is the 123.45 passed to AddFill, and 11 of
    // those make its 135795 with 2.
    o.price = CDecimal64(12345, 2);
    o.qty = {1500, 0, 10};
    o.balance = {400, 0, 10};
    o.value = CDecimal64(1851750, 2);
    o.yield = CDecimal32(725, 2);
    o.SetTimeInForce(5);
    o.SetRejectReason("bad price");
    o.AddFill(123.45, 11, CDecimal64(135795, 2));
    o.open_repo2value = CDecimal64(1239, 3);
    return o;
}

void BM_TextForm(benchmark::State& state)
{
    const auto saved = Library::Utils::DataLogging::DataLogLevel.load();
    TS::SetDataLogLevel(static_cast<uint16_t>(state.range(0)));
    const TS::COrder o = SampleOrder(false);
    std::string text;
    for (auto _ : state)
    {
        // Clearing keeps the string's buffer, so later iterations reuse it, and the last text
        // remains for the bytes counter.
        text.clear();
        o.ToDataLog(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(state.range(0) == 0 ? "LOW" : "HIGH");
    state.counters["bytes"] = static_cast<double>(text.size());
    TS::SetDataLogLevel(saved);
}
BENCHMARK(BM_TextForm)->Arg(0)->Arg(2);

void BM_Fill(benchmark::State& state)
{
    TS::COrder o = SampleOrder(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(o.FillRecord(0, TS::PackType::ChangeKind1));
    state.SetLabel(state.range(0) != 0 ? "sNegDealEx13" : "sOrderEx14");
}
BENCHMARK(BM_Fill)->Arg(0)->Arg(1);
} // namespace

BENCHMARK_MAIN();
