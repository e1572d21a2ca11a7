// Settings reads of the data-file reader's ini reader beside the gateway's own ini layer, on the same
// 10,000-key file (100 sections of 100 keys): every key loaded once, and single lookups. The reader
// parses the file once and answers from memory; the gateway's layer reads the file again on every call,
// so it loads a whole section per call.
#include "foundation/IniFile/IniFile.h"
#include "runtime/Ini.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr int Sections = 100;
constexpr int KeysPerSection = 100;
constexpr int Keys = Sections * KeysPerSection;

struct Fixture
{
    Fixture()
    {
        testsupport::IniText text = testsupport::IniText::CrLf();
        for (int s = 0; s < Sections; ++s)
        {
            sections.push_back("section" + std::to_string(s));
            text.Section("Section" + std::to_string(s));
            for (int k = 0; k < KeysPerSection; ++k)
                text.Line("Key" + std::to_string(k) + " = value of key " + std::to_string(k) +
                          " in section " + std::to_string(s));
        }
        for (int k = 0; k < KeysPerSection; ++k)
            keys.push_back("key" + std::to_string(k));
        text.WriteTo(path);
    }

    const testsupport::TempDir folder{"nyini-bench"};
    const std::string path = folder / "bench.ini";
    std::vector<std::string> sections;
    std::vector<std::string> keys;
};

Fixture& TheFixture()
{
    static Fixture fixture;
    return fixture;
}

// Reads the file and every one of its 10,000 keys.
void BM_NyIni_LoadAllKeys(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    for (auto _ : state)
    {
        const libv::Ini ini(f.path);
        std::size_t found = 0;
        for (const std::string& section : f.sections)
            for (const std::string& key : f.keys)
                found += !ini.GetValue(section.c_str(), key.c_str()).empty();
        if (found != Keys)
            state.SkipWithError("a key was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * Keys);
}
BENCHMARK(BM_NyIni_LoadAllKeys)->Unit(benchmark::kMillisecond);

void BM_GatewayIni_LoadAllKeys(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    for (auto _ : state)
    {
        const Library::Ini::CIniFile ini(f.path);
        std::size_t found = 0;
        for (const std::string& section : f.sections)
            found += ini.GetSection(section).size();
        if (found != Keys)
            state.SkipWithError("a key was not found");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * Keys);
}
BENCHMARK(BM_GatewayIni_LoadAllKeys)->Unit(benchmark::kMillisecond);

// One lookup in the loaded file.
void BM_NyIni_GetValue(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    const libv::Ini ini(f.path);
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            ini.GetValue(f.sections[i % Sections].c_str(), f.keys[(i * 37) % KeysPerSection].c_str()));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NyIni_GetValue);

void BM_GatewayIni_GetString(benchmark::State& state)
{
    const Fixture& f = TheFixture();
    const Library::Ini::CIniFile ini(f.path);
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            ini.GetString(f.sections[i % Sections], f.keys[(i * 37) % KeysPerSection], std::string()));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GatewayIni_GetString)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
