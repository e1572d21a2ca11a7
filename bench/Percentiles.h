#pragma once
// The latency figures of a benchmark that times single round trips: p50, p90, p99 and p99.9 of the samples,
// as the benchmark's counters. Plain C++14, so that the programs built apart from the project's libraries
// can include it too.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench
{
// Sorts the samples (microseconds) and reports their percentiles as "p50_us" ... "p999_us"; nothing
// when there are none.
inline void ReportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    const auto at = [&micros](std::size_t perMille)
    { return micros[std::min(micros.size() - 1, micros.size() * perMille / 1000)]; };
    state.counters["p50_us"] = at(500);
    state.counters["p90_us"] = at(900);
    state.counters["p99_us"] = at(990);
    state.counters["p999_us"] = at(999);
}
} // namespace bench
