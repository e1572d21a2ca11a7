// Settings reads: every call reads and scans the whole file again, so loading n keys costs n file
// reads. Measures GetString on a 2,000-line file (20 sections of 100 keys) and one GetSection.
#include "foundation/IniFile/IniFile.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>
#include <string>

namespace
{
struct Fixture
{
    Fixture()
    {
        testsupport::IniText text = testsupport::IniText::CrLf();
        for (int s = 0; s < 20; ++s)
        {
            text.Section("Section" + std::to_string(s));
            for (int k = 0; k < 100; ++k)
                text.Line("Key" + std::to_string(k) + " = value of key " + std::to_string(k) +
                          " in section " + std::to_string(s));
        }
        text.WriteTo(path);
    }

    const testsupport::TempDir folder{"ini-bench"};
    const std::string path = folder / "bench.ini";
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

void BM_GetString(benchmark::State& state)
{
    const Library::Ini::CIniFile ini(TheFixture().path);
    int i = 0;
    for (auto _ : state)
    {
        const int s = i % 20;
        const int k = (i * 37) % 100;
        benchmark::DoNotOptimize(
            ini.GetString("section" + std::to_string(s), "KEY" + std::to_string(k), std::string()));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetString);

void BM_GetSection(benchmark::State& state)
{
    const Library::Ini::CIniFile ini(TheFixture().path);
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.GetSection("Section19"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetSection);
} // namespace

BENCHMARK_MAIN();
