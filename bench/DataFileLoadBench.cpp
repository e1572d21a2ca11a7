// The gate's load of 100,000 securities of one class with 30 dynamic parameters, in data-file mode (the
// server's class.ny and data.ny through libnyreader.so) beside CSV mode (a securities CSV file and the
// class's parameter file of the same 30 parameters) and beside a plain read of the server's two files, in the
// same run, as securities per second of a reload (the first load of the process is timed apart), with the
// allocations per security of a reload (every thread's operator new calls, the reader library's among
// them) and the peak memory of the loads; then the initial publish that follows the data-file load,
// through a data portal and the real client library to the simulator, timed from the connect to the end
// of the initial data.

#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinTS.h"
#include "Loaders/DataFile/NyReaderLibrary.h"
#include "Loaders/FileLoaders.h"
#include "Vesk/DataPortal.h"
#include "Vesk/PortalSettings.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Thread/Event.h"

#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"
#include "testsupport/ZelLoopback.h"
#include "zel/RecordApi.h"

#include "BenchPortal.h"
#include "CountingNew.h"
#include "DataFileInputs.h"
#include "PlainRead.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int Securities = 100000;
using datafile_bench::Parameters;

// The program folder with both modes' inputs, written once; the gate of each mode over it.
struct Inputs
{
    Inputs()
    {
        Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
        // A link, not a copy: the profiler finds the library's symbols under the path it was built at.
        std::filesystem::create_symlink(NYREADER_MODULE, dir / "libnyreader.so");
        WriteServerFiles();
        WriteCsvFiles();
    }

    void WriteServerFiles()
    {
        datafile_bench::WriteServerFiles(dir.Path(), Securities, false);
        nySettings = Settings("ny");
    }

    void WriteCsvFiles()
    {
        testsupport::IniText dsc;
        dsc.Section("Security Dynamic Parameters");
        for (int i = 0; i < Parameters; ++i)
            dsc.Key(datafile_bench::ParameterNames[i], "");
        dir.Write("desc/main.dsc", dsc.Text());
        std::string csv = "CLASS_CODE;CODE;SHORTNAME;LONGNAME;LOTSIZE;SEC_SCALE;SEC_FACE_VALUE;SEC_FACE_UNIT;"
                          "SEC_PRICE_STEP;ISINCODE;LAST;PREVPRICE;MAT_DATE\r\n";
        for (int i = 0; i < Securities; ++i)
        {
            const std::string n = std::to_string(i);
            csv += "EQ;S" + n + ";S" + n + ";Security " + n + ";10;2;1000;RUB;0,01;RU" + n + ";" +
                   std::to_string(100 + i % 900) + ",25;" + std::to_string(100 + i % 900) + ";31.12.2030\r\n";
        }
        dir.Write("export.csv", csv);
        csvSettings = Settings("csv");
    }

    std::string Settings(const std::string& mode) const
    {
        testsupport::IniText settings;
        settings.Section("Export")
            .Key("ExportMode", mode)
            .Key("classes", dir / "class.ny")
            .Key("dynparams", dir / "data.ny")
            .Key("alerts", dir / "alert.ny")
            .Key("CsvDictFileName", "export.csv");
        settings.Section("Classes").Key("EQ", "desc/main.dsc");
        settings.Section("Firms").Key("F1", "EQ");
        settings.Section("F1").Key("ACC1", "EQ");
        return settings.WriteTo(dir, mode + ".ini");
    }

    testsupport::TempDir dir{"ny-load-bench"};
    std::string nySettings;
    std::string csvSettings;
};

Inputs& Shared()
{
    static Inputs inputs;
    return inputs;
}

// A gate of its own over the settings (data-file mode loads the library beside the program folder).
struct Gate
{
    explicit Gate(const std::string& settings, const std::string& connection = {})
    {
        const std::string path = connection.empty() ? settings : connection;
        global = std::make_unique<TS::Kestrin::CKestrinGlobal>(path, "", Shared().dir / "bench.mte", &stop,
                                                               true, std::vector<std::string>{});
        gate = std::make_unique<TS::Kestrin::CKestrinTS>(
            global.get(), TS::Kestrin::DefaultFileLoaders(),
            TS::Kestrin::LoadNyReaderLibrary(Shared().dir / "libnyreader.so"));
        TS::Kestrin::CFileLoaders loaders = TS::Kestrin::DefaultFileLoaders();
        loaders.msePriceRanges = [](const TS::Kestrin::CLoaderInputs&) { return true; };
        gate->SetLoaders(loaders);
        // DATAFILE_LOAD_WORKERS=n builds the data-file securities on n worker threads (1: on the loading
        // thread alone); else the gate's default.
        if (const char* workers = std::getenv("DATAFILE_LOAD_WORKERS");
            workers != nullptr && std::atoi(workers) > 0)
            gate->SetDataFileSpread(static_cast<unsigned>(std::atoi(workers)),
                                    TS::Kestrin::CKestrinTS::DefaultDataFileBatch);
    }
    std::size_t SecurityCount() const { return TS::Kestrin::GetSecurities(*global)->GetCount(); }

    Library::Thread::Event stop{false};
    std::unique_ptr<TS::Kestrin::CKestrinGlobal> global;
    std::unique_ptr<TS::Kestrin::CKestrinTS> gate;
};

// Gives the set-up's freed memory back and starts the peak resident memory afresh at the present one, so
// that the inputs' set-up does not count.
void ResetPeakMemory()
{
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void SecuritiesRate(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * Securities);
    state.counters["securities/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * Securities), benchmark::Counter::kIsRate);
}

void Load(benchmark::State& state, const std::string& settings)
{
    Gate g(settings);
    ResetPeakMemory();
    const double before = bench::StatusMegabytes("VmRSS:");
    // The first load of a process touches all its memory afresh and costs more than the reloads after
    // it: it is timed on its own, and the timed loads are reloads.
    const auto start = Clock::now();
    if (g.gate->Load() != TS::Kestrin::LoadResult::Started)
        state.SkipWithError("the first load did not start");
    state.counters["first_load_s"] = std::chrono::duration<double>(Clock::now() - start).count();
    const int64_t allocations = bench::g_allocations.load();
    for (auto _ : state)
        if (g.gate->Load() != TS::Kestrin::LoadResult::Started)
            state.SkipWithError("the load did not start");
    if (g.SecurityCount() != Securities)
        state.SkipWithError("not every security was loaded");
    SecuritiesRate(state);
    state.counters["allocs/security"] = static_cast<double>(bench::g_allocations.load() - allocations) /
                                        static_cast<double>(state.iterations() * Securities);
    state.counters["peak_RSS_MB"] = bench::StatusMegabytes("VmHWM:");
    state.counters["load_peak_MB"] = bench::StatusMegabytes("VmHWM:") - before;
}

void DataFileLoad(benchmark::State& state)
{
    Load(state, Shared().nySettings);
}
// DATAFILE_LOAD_ITERATIONS=n makes exactly n loads of each mode (for a profiler or an instruction
// count); else each mode loads for the given seconds.
benchmark::internal::Benchmark* Timed(benchmark::internal::Benchmark* b, double seconds)
{
    const char* count = std::getenv("DATAFILE_LOAD_ITERATIONS");
    if (count != nullptr && std::atoi(count) > 0)
        return b->Iterations(std::atoi(count));
    return b->MinTime(seconds);
}

BENCHMARK(DataFileLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply([](auto* b) { Timed(b, 5.0); });

// The ceiling of the data-file load: a plain read of the server's two files.
void DataFilePlainRead(benchmark::State& state)
{
    bench::PlainRead(state, {Shared().dir / "class.ny", Shared().dir / "data.ny"});
    SecuritiesRate(state);
}
BENCHMARK(DataFilePlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void CsvLoad(benchmark::State& state)
{
    Load(state, Shared().csvSettings);
}
BENCHMARK(CsvLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply([](auto* b) { Timed(b, 5.0); });

// The data-file load, then a data portal's initial send of the classes and securities (descriptions,
// names, current values) to the simulator, timed from the connect to the end of the initial data.
void DataFileInitialPublish(benchmark::State& state)
{
    tsim::Options options;
    options.protocol.keepRecords = false;
    options.keepAliveInterval = std::chrono::seconds(1);
    const std::unique_ptr<tsim::Server> server = zel_loopback::StartSimulator(std::move(options));
    const std::string connection = testsupport::ReadFile(zel_loopback::WriteSettings(
        "ny-publish.ini", server->Port(), INERTO_MODULE, "sender_sleep_tmo=15\n", false, "pt_connect_BENCH"));
    const std::string settings =
        Shared().dir.Write("ny-publish.ini", connection + testsupport::ReadFile(Shared().nySettings));
    Gate g(settings);
    if (g.gate->Load() != TS::Kestrin::LoadResult::Started || g.SecurityCount() != Securities)
    {
        state.SkipWithError("the data-file load did not start");
        return;
    }
    for (auto _ : state)
    {
        TS::Vesk::CPortalSettings portalSettings;
        portalSettings.name = "BENCH";
        portalSettings.portalId = 1;
        portalSettings.initWaitSeconds = 0;
        portalSettings.containerNames = {"Classes", "Securities"};
        portalSettings.UpdateDisplayName();
        // Without the portal's fixed first wait, which is no part of the send.
        publish_run::CBenchPortal portal(g.global.get(), portalSettings, TS::Kestrin::CKestrinTS::MarketId,
                                         20261217);
        const auto start = Clock::now();
        if (!portal.Connect())
        {
            state.SkipWithError("the portal did not connect");
            return;
        }
        // A code the main portal never sends marks the end of what Connect queued, and a second one
        // the end of the first cycle, which carries the current values.
        send_AP_PROTOCOL(portal.GetConnection());
        const std::shared_ptr<tsim::Session> session = server->WaitSession(std::chrono::seconds(10));
        tsim::ProtocolPeer* peer = session ? session->Protocol() : nullptr;
        bool sent = peer != nullptr &&
                    peer->WaitUntil([](const tsim::ProtocolPeer::State& s) { return s.lastId == 3; },
                                    std::chrono::minutes(5)) &&
                    portal.WaitInitDone();
        if (sent)
        {
            const std::size_t seen = peer->Snapshot().decoded;
            send_AP_PROTOCOL(portal.GetConnection());
            sent = peer->WaitUntil([&](const tsim::ProtocolPeer::State& s)
                                   { return s.decoded > seen && s.lastId == 3; },
                                   std::chrono::minutes(5));
        }
        if (!sent)
        {
            state.SkipWithError("the initial data did not reach the simulator");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        const tsim::ProtocolPeer::State peerState = peer->Snapshot();
        state.counters["records"] = static_cast<double>(peerState.decoded);
        state.counters["securities/s"] = Securities / seconds;
        state.counters["MB"] = static_cast<double>(peerState.decodedBytes) / 1e6;
        portal.Stop();
    }
}
BENCHMARK(DataFileInitialPublish)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
