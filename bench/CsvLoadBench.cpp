// The gate's CSV-mode inputs: the securities CSV file of 100,000 rows (rows per second, through the
// gate's securities loader into the gate's containers) and the exchange price-range XML file (MB per
// second, read and walked by the gate's reader, beside pugixml parsing and walking the same bytes).
// Both beside a plain read of the same file's bytes in the same run: the file-read ceiling. The
// securities loads also report the allocations per row (every thread's operator new calls) and, apart
// from the timed load, the clearing of the securities the load before left. The securities load runs
// with the workers the machine gives it, and with 1 to 4 workers.

#include "Loaders/Csv/CsvParallelRows.h"
#include "Loaders/Csv/CsvSecurities.h"
#include "Loaders/FileLoaders.h"
#include "Loaders/MsePriceRangeLoader.h"

#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinTS.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/Syslog.h"

#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include "CountingNew.h"
#include "PlainRead.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
constexpr int SecurityRows = 100000;
constexpr int MseSecurities = 50000;

// The program folder with the settings, the class description and both files, made once.
struct Inputs
{
    Inputs()
    {
        Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
        dir.Write("desc/main.dsc", "[Security Dynamic Parameters]\r\nlast=\r\nprevprice=\r\n");
        settings = testsupport::IniText()
                       .Section("Classes")
                       .Key("EQ", "desc/main.dsc")
                       .Section("Export")
                       .Key("CsvDictFileName", "export.csv")
                       .WriteTo(dir, "kestrin.ini");
        std::string csv = "CLASS_CODE;CODE;SHORTNAME;LONGNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT;"
                          "SEC_PRICE_STEP;ISINCODE;LAST;PREVPRICE;MAT_DATE;ACCRUEDINT\r\n";
        for (int i = 0; i < SecurityRows; ++i)
        {
            const std::string n = std::to_string(i);
            csv += "EQ;S" + n + ";\xd1\xe1\xe5\xf0" + n + ";\"\xcf\xc0\xce \"\"" + n +
                   "\"\"; \xe0\xee\";10;2;1000;RUB;0,01;RU" + n + ";" + std::to_string(100 + i % 900) +
                   ",25;;31.12.2030;12,345\r\n";
        }
        csvPath = dir.Write("export.csv", csv);
        std::string xml = "<?xml version=\"1.0\"?>\n<MSE_RATES>\n";
        for (int i = 0; i < MseSecurities; ++i)
        {
            const std::string n = std::to_string(i);
            xml += " <SECURITY Ticker=\"T" + n + "\" ISIN=\"RU" + n + "\" SecShortName=\"&quot;Name " + n +
                   "&quot;\">\n  <RECORDS RateUp=\"0.15\" RateDown=\"0.1\" UpdateTime=\"10:15:00\"/>\n "
                   "</SECURITY>\n";
        }
        xml += "</MSE_RATES>\n";
        xmlPath = dir.Write("rates.xml", xml);
    }

    // The gate over the folder; its first load makes the class (the benchmark then reloads the
    // securities alone).
    TS::Kestrin::CKestrinTS& Gate()
    {
        if (!gate)
        {
            global = std::make_unique<TS::Kestrin::CKestrinGlobal>(
                settings, dir / "trans.mte", dir / "data.mte", nullptr, true, std::vector<std::string>{});
            gate = std::make_unique<TS::Kestrin::CKestrinTS>(global.get(), TS::Kestrin::DefaultFileLoaders());
            gate->Load();
        }
        return *gate;
    }

    testsupport::TempDir dir{"csv-bench"};
    std::string settings;
    std::string csvPath;
    std::string xmlPath;
    std::unique_ptr<TS::Kestrin::CKestrinGlobal> global;
    std::unique_ptr<TS::Kestrin::CKestrinTS> gate;
};

Inputs& Shared()
{
    static Inputs inputs;
    return inputs;
}

int64_t FileSize(const std::string& path)
{
    return static_cast<int64_t>(std::filesystem::file_size(path));
}

using bench::PlainRead;

// Allocations per row over the iterations of a securities load.
void CountAllocations(benchmark::State& state, int64_t before)
{
    const double rows = static_cast<double>(state.iterations()) * SecurityRows;
    state.counters["allocs_per_row"] = static_cast<double>(bench::g_allocations.load() - before) / rows;
}

// The clearing of the last iteration's securities before each load, outside the timed load (a gate
// load clears its containers before it reads the file): timed apart and reported per iteration.
class ClearTimer
{
public:
    void Clear(benchmark::State& state, TS::CKestrinSecurityContainer& securities)
    {
        state.PauseTiming();
        const auto start = std::chrono::steady_clock::now();
        securities.Clear();
        m_total += std::chrono::steady_clock::now() - start;
        state.ResumeTiming();
    }
    void Report(benchmark::State& state) const
    {
        if (state.iterations() != 0)
            state.counters["clear_ms"] = std::chrono::duration<double, std::milli>(m_total).count() /
                                         static_cast<double>(state.iterations());
    }

private:
    std::chrono::steady_clock::duration m_total{};
};

void BM_SecuritiesCsv(benchmark::State& state)
{
    Inputs& in = Shared();
    TS::Kestrin::CKestrinTS& gate = in.Gate();
    TS::CKestrinSecurityContainer* securities = TS::Kestrin::GetSecurities(*in.global);
    const int64_t before = bench::g_allocations.load();
    ClearTimer clear;
    for (auto _ : state)
    {
        clear.Clear(state, *securities);
        if (!TS::Kestrin::CCsvSecuritiesLoader(gate.LoaderInputs()).Load())
            state.SkipWithError("the securities file was not loaded");
    }
    CountAllocations(state, before);
    clear.Report(state);
    if (securities->GetCount() != SecurityRows)
        state.SkipWithError("not every row became a security");
    state.SetItemsProcessed(state.iterations() * SecurityRows);
    state.SetBytesProcessed(state.iterations() * FileSize(in.csvPath));
}
BENCHMARK(BM_SecuritiesCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same load with the rows spread over the argument's count of workers (1: the loading thread alone).
void BM_SecuritiesCsvWorkers(benchmark::State& state)
{
    Inputs& in = Shared();
    TS::Kestrin::CKestrinTS& gate = in.Gate();
    TS::CKestrinSecurityContainer* securities = TS::Kestrin::GetSecurities(*in.global);
    TS::Kestrin::CsvParallelism parallelism;
    parallelism.workers = static_cast<unsigned>(state.range(0));
    ClearTimer clear;
    for (auto _ : state)
    {
        clear.Clear(state, *securities);
        if (!TS::Kestrin::CCsvSecuritiesLoader(gate.LoaderInputs(), parallelism).Load())
            state.SkipWithError("the securities file was not loaded");
    }
    clear.Report(state);
    if (securities->GetCount() != SecurityRows)
        state.SkipWithError("not every row became a security");
    state.SetItemsProcessed(state.iterations() * SecurityRows);
}
BENCHMARK(BM_SecuritiesCsvWorkers)->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecuritiesCsvPlainRead(benchmark::State& state)
{
    PlainRead(state, Shared().csvPath);
}
BENCHMARK(BM_SecuritiesCsvPlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MsePriceRangeFile(benchmark::State& state)
{
    Inputs& in = Shared();
    for (auto _ : state)
    {
        TS::Kestrin::CMsePriceRangeLoader loader;
        if (loader.LoadAny(in.xmlPath) != TS::Kestrin::CMsePriceRangeLoader::FileResult::Loaded ||
            !loader.Read() || loader.Securities().size() != MseSecurities)
            state.SkipWithError("the exchange file was not read");
        benchmark::DoNotOptimize(loader.Securities().data());
    }
    state.SetBytesProcessed(state.iterations() * FileSize(in.xmlPath));
}
BENCHMARK(BM_MsePriceRangeFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MsePriceRangeFilePugixml(benchmark::State& state)
{
    Inputs& in = Shared();
    for (auto _ : state)
    {
        pugi::xml_document document;
        if (!document.load_file(in.xmlPath.c_str()))
            state.SkipWithError("pugixml refused the file");
        std::size_t found = 0;
        for (const pugi::xml_node& security : document.child("MSE_RATES").children("SECURITY"))
        {
            benchmark::DoNotOptimize(security.attribute("Ticker").value());
            benchmark::DoNotOptimize(security.child("RECORDS").attribute("RateUp").as_double());
            ++found;
        }
        if (found != MseSecurities)
            state.SkipWithError("pugixml found another count");
    }
    state.SetBytesProcessed(state.iterations() * FileSize(in.xmlPath));
}
BENCHMARK(BM_MsePriceRangeFilePugixml)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MsePriceRangeFilePlainRead(benchmark::State& state)
{
    PlainRead(state, Shared().xmlPath);
}
BENCHMARK(BM_MsePriceRangeFilePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();
// The same load with the diagnostics log at its default severities (every row writes its Info line);
// each iteration ends when the log has written its lines. Registered last: the log, once set up, stays
// for the rest of the process.
void BM_SecuritiesCsvLogged(benchmark::State& state)
{
    Inputs& in = Shared();
    static const bool logged = [&]
    {
        testsupport::IniText()
            .Section("Files")
            .Key("LogFileName", in.dir / "bench.log")
            .WriteTo(in.dir, "bench-log.ini");
        return g_Syslog.Init(nullptr, "bench-log", "Files", "");
    }();
    if (!logged)
    {
        state.SkipWithError("the diagnostics log could not be set up");
        return;
    }
    TS::Kestrin::CKestrinTS& gate = in.Gate();
    TS::CKestrinSecurityContainer* securities = TS::Kestrin::GetSecurities(*in.global);
    const int64_t before = bench::g_allocations.load();
    ClearTimer clear;
    for (auto _ : state)
    {
        clear.Clear(state, *securities);
        if (!TS::Kestrin::CCsvSecuritiesLoader(gate.LoaderInputs()).Load() || !g_Syslog.Flush(60000))
            state.SkipWithError("the securities file was not loaded and logged");
    }
    CountAllocations(state, before);
    clear.Report(state);
    state.SetItemsProcessed(state.iterations() * SecurityRows);
    state.SetBytesProcessed(state.iterations() * FileSize(in.csvPath));
}
BENCHMARK(BM_SecuritiesCsvLogged)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
