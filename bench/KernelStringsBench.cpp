// Chunking of class-code lists for wire fields, and name-to-value lookups of the flag tables beside a
// std::unordered_map over the same names.

#include "NameTables/KernelStrings.h"
#include "NameTables/NameTables.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
// 10,000 class codes of 4 to 12 characters, as a firm with every class would list them.
const TS::TextSet& ClassCodes()
{
    // Built by the lambda on the first call and kept for the life of the program, so the
    // benchmarks that share it time the same codes and pay for generating them before their loops
    // start.
    static const TS::TextSet codes = []
    {
        // A fixed seed with plain remainders gives the same codes on each run, which keeps timings
        // comparable.
        std::mt19937 rng(20261217);
        TS::TextSet set;
        // Runs until the set reaches its size, not for a number of draws: a code drawn twice does
        // not grow the set and is simply followed by another.
        while (set.size() < 10000)
        {
            // The remainder is 0 to 8, so lengths run from 4 to 12; the 'A' filler is overwritten
            // letter by letter below.
            std::string code(4 + rng() % 9, 'A');
            for (char& c : code)
                c = static_cast<char>('A' + rng() % 26);
            set.insert(code);
        }
        return set;
    }();
    return codes;
}

void BM_JoinInChunks(benchmark::State& state)
{
    const TS::TextSet& codes = ClassCodes();
    std::size_t chunks = 0;
    for (auto _ : state)
    {
        TS::TextList list = TS::JoinInChunks(codes, 900, '|');
        chunks = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    // Items are codes, not chunks, so the rate can be set beside BM_JoinWithBar's.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}
BENCHMARK(BM_JoinInChunks);

void BM_JoinWithBar(benchmark::State& state)
{
    const TS::TextSet& codes = ClassCodes();
    for (auto _ : state)
        benchmark::DoNotOptimize(TS::JoinWithChar(codes, '|'));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}
BENCHMARK(BM_JoinWithBar);

// Every name of the transaction field, transaction and parameter flag tables, in a shuffled order.
const std::vector<std::string>& FlagNames()
{
    static const std::vector<std::string> names = []
    {
        std::vector<std::string> all;
        for (const auto& row : TS::NameTables::FieldFlags)
            all.emplace_back(row.name);
        for (const auto& row : TS::NameTables::TransFlags)
            all.emplace_back(row.name);
        for (const auto& row : TS::NameTables::ParFlags)
            all.emplace_back(row.name);
        // Mixes the three tables so that look-ups follow neither table order nor one prefix at a
        // time; the fixed seed repeats the order between runs.
        std::shuffle(all.begin(), all.end(), std::mt19937(7));
        return all;
    }();
    return names;
}

uint32_t ByTable(const std::string& name)
{
    // The prefix picks the table, and a name with neither FF_ nor TF_ goes to the parameter flags.
    // These tests are part of the timed work, as they are in the map variant.
    if (name.starts_with("FF_"))
        return TS::FieldFlagFromName(name);
    if (name.starts_with("TF_"))
        return TS::TransFlagFromName(name);
    return TS::ParFlagFromName(name);
}

void BM_FlagNameToValue_Table(benchmark::State& state)
{
    const std::vector<std::string>& names = FlagNames();
    for (auto _ : state)
        for (const std::string& name : names)
            benchmark::DoNotOptimize(ByTable(name));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_FlagNameToValue_Table);

void BM_FlagNameToValue_UnorderedMap(benchmark::State& state)
{
    // The keys are views, so the maps copy no text and the tables' names must outlive them.
    std::unordered_map<std::string_view, uint32_t> field;
    std::unordered_map<std::string_view, uint32_t> trans;
    std::unordered_map<std::string_view, uint32_t> par;
    for (const auto& row : TS::NameTables::FieldFlags)
        field.emplace(row.name, row.value);
    for (const auto& row : TS::NameTables::TransFlags)
        trans.emplace(row.name, row.value);
    for (const auto& row : TS::NameTables::ParFlags)
        par.emplace(row.name, row.value);
    const std::vector<std::string>& names = FlagNames();
    for (auto _ : state)
        for (const std::string& name : names)
        {
            const auto& map = name.starts_with("FF_") ? field : name.starts_with("TF_") ? trans : par;
            // The result is read without comparing it to end(): the names come from the very rows
            // that filled the maps, and each table's names must carry the prefix tested above.
            benchmark::DoNotOptimize(map.find(name)->second);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_FlagNameToValue_UnorderedMap);

void BM_ParFlagsFromText(benchmark::State& state)
{
    const std::string text = "PAR_F_INT|PAR_F_SCALE|PAR_F_APPLY_CROSS_RATE|PAR_F_LIMIT";
    for (auto _ : state)
        benchmark::DoNotOptimize(TS::ParFlagsFromText(text));
}
BENCHMARK(BM_ParFlagsFromText);
} // namespace

BENCHMARK_MAIN();
