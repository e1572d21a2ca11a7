// Decimal text parse and print beside std::from_chars / std::to_chars on the same inputs, and the cost of
// the regular expression the hand-written matcher replaces.

#include "foundation/Utils/Decimal.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

using Library::Utils::CDecimal64;

namespace
{
// Prices and quantities as the CSV and XML readers meet them: up to 9 integer digits, 0-6 decimals,
// some negative.
const std::vector<CDecimal64>& Values()
{
    static const std::vector<CDecimal64> values = []
    {
        std::mt19937_64 rng(20240510);
        std::vector<CDecimal64> v;
        for (int i = 0; i < 1024; ++i)
        {
            const auto scale = static_cast<uint16_t>(rng() % 7);
            auto mantissa = static_cast<int64_t>(rng() % 1000000000000000ULL);
            if (rng() % 8 == 0)
                mantissa = -mantissa;
            v.emplace_back(mantissa, scale);
        }
        return v;
    }();
    return values;
}

const std::vector<std::string>& Texts()
{
    static const std::vector<std::string> texts = []
    {
        std::vector<std::string> t;
        for (const auto& d : Values())
            t.push_back(d.ToString());
        return t;
    }();
    return texts;
}

void BM_DecimalParse(benchmark::State& state)
{
    const auto& texts = Texts();
    for (auto _ : state)
        for (const auto& text : texts)
            benchmark::DoNotOptimize(CDecimal64(text, false));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_DecimalParse);

void BM_FromCharsDouble(benchmark::State& state)
{
    const auto& texts = Texts();
    for (auto _ : state)
        for (const auto& text : texts)
        {
            double v = 0;
            std::from_chars(text.data(), text.data() + text.size(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_FromCharsDouble);

// What a parse through std::regex would spend on the match alone.
void BM_RegexMatchOnly(benchmark::State& state)
{
    const auto& texts = Texts();
    static const std::regex pattern("^-?[0-9]*\\.?[0-9]*$");
    for (auto _ : state)
        for (const auto& text : texts)
            benchmark::DoNotOptimize(std::regex_match(text, pattern));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_RegexMatchOnly);

void BM_DecimalPrint(benchmark::State& state)
{
    const auto& values = Values();
    for (auto _ : state)
        for (const auto& d : values)
            benchmark::DoNotOptimize(d.ToString());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_DecimalPrint);

// The same values as doubles, printed fixed with as many decimals as their scale.
void BM_ToCharsDouble(benchmark::State& state)
{
    const auto& values = Values();
    std::vector<double> doubles;
    for (const auto& d : values)
        doubles.push_back(d.ToDouble());
    char buf[64];
    for (auto _ : state)
        for (size_t i = 0; i < doubles.size(); ++i)
        {
            const auto r = std::to_chars(buf, buf + sizeof buf, doubles[i], std::chars_format::fixed,
                                         static_cast<int>(values[i].Scale()));
            benchmark::DoNotOptimize(r.ptr);
            benchmark::ClobberMemory();
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_ToCharsDouble);

// The same texts kept in std::string, as ToString hands them out.
void BM_ToCharsDoubleToString(benchmark::State& state)
{
    const auto& values = Values();
    std::vector<double> doubles;
    for (const auto& d : values)
        doubles.push_back(d.ToDouble());
    for (auto _ : state)
        for (size_t i = 0; i < doubles.size(); ++i)
        {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, doubles[i], std::chars_format::fixed,
                                         static_cast<int>(values[i].Scale()));
            benchmark::DoNotOptimize(std::string(buf, r.ptr));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_ToCharsDoubleToString);
} // namespace

BENCHMARK_MAIN();
