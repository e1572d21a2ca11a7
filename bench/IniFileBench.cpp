// Settings reads: every call reads and scans the whole file again, so loading n keys costs n file
// reads. Measures GetString on a 2,000-line file (20 sections of 100 keys) and one GetSection.
#include "foundation/IniFile/IniFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
struct Fixture
{
    Fixture()
    {
        char pattern[] = "/tmp/kestrin-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        path = folder + "/bench.ini";
        std::ofstream out(path, std::ios::binary);
        for (int s = 0; s < 20; ++s)
        {
            out << "[Section" << s << "]\r\n";
            for (int k = 0; k < 100; ++k)
                out << "Key" << k << " = value of key " << k << " in section " << s << "\r\n";
        }
    }
    ~Fixture() { std::filesystem::remove_all(folder); }

    std::string folder;
    std::string path;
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
