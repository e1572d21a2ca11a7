#pragma once
// Ours timed beside a well-known implementation on the same input: one round of each, alternately, so
// that both see the same machine state.

#include "BenchBytes.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace bench
{
// The seconds ours and theirs took over all of a benchmark's iterations.
struct SideBySideSeconds
{
    double ours = 0;
    double theirs = 0;
};

// Times `ours` and `theirs` alternately, after one unmeasured round each so that both start warm; the
// benchmark's own (manual) time is ours, and its counter "ratio" is ours/theirs as a speed.
template <typename Ours, typename Theirs>
SideBySideSeconds SideBySide(benchmark::State& state, Ours ours, Theirs theirs)
{
    using Clock = std::chrono::steady_clock;
    SideBySideSeconds seconds;
    ours();
    theirs();
    for (auto _ : state)
    {
        const auto a = Clock::now();
        ours();
        const auto b = Clock::now();
        theirs();
        const auto c = Clock::now();
        seconds.ours += Seconds(b - a);
        seconds.theirs += Seconds(c - b);
        state.SetIterationTime(Seconds(b - a));
    }
    state.counters["ratio"] = seconds.theirs / seconds.ours;
    return seconds;
}
} // namespace bench
