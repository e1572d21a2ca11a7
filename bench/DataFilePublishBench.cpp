// The full initial send in data-file mode: the gate loads its population from the server's data files
// through libnyreader.so (100,000 securities of one class with 30 current values, 10,000 firms from the
// settings and the 100,000 money positions the gate generates for them: five tags and two currencies
// each), then a data portal sends classes, securities, firms and positions through the real client
// library over loopback TCP to the simulator, timed from the connect to the last record; beside it a
// plain loopback socket pair moving the same number of bytes (the ceiling) and the ratio of the two, and
// the peak memory of the load and the send. The data log is written, as in production
// (PUBLISH_NO_DATA_LOG=1 leaves it out); PUBLISH_RECEIVER=count has the simulator count the frames
// without decoding them; PUBLISH_SECURITIES and PUBLISH_FIRMS make a smaller population. Then, on the
// same connection, the server's files change and the gate reloads them: the time until the new values
// are at the simulator.

#include "Loaders/DataFile/NyReaderLibrary.h"
#include "Loaders/FileLoaders.h"
#include "PublishRun.h"

#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinTS.h"

#include "foundation/Files/FileUtils.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include "DataFileInputs.h"
#include "LoopbackCeiling.h"
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using publish_run::Clock;
constexpr int TagCount = 5;

// The simulator, the program folder with the server's files and the settings, and the gate loaded from
// them, made once for the whole program.
struct DataFileUniverse
{
    DataFileUniverse()
    {
        server = zel_loopback::StartSimulator(publish_run::SimulatorOptions());
        Library::FileUtils::SetModuleDirectoryOverride(dir.Path());
        std::filesystem::create_symlink(NYREADER_MODULE, dir / "libnyreader.so");
        datafile_bench::WriteServerFiles(dir.Path(), publish_run::Securities, true);
        const std::string settings = WriteSettings();
        // The set-up's freed memory goes back, and the peak starts afresh: the figure is the load's and
        // the send's.
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::string dataLog = publish_run::DataLogPath(dir / "publish.mte", settings);
        global = std::make_unique<TS::Kestrin::CKestrinGlobal>(settings, "", dataLog, &stop, true,
                                                               std::vector<std::string>{});
        gate = std::make_unique<TS::Kestrin::CKestrinTS>(
            global.get(), TS::Kestrin::DefaultFileLoaders(),
            TS::Kestrin::LoadNyReaderLibrary(dir / "libnyreader.so"));
        TS::Kestrin::CFileLoaders loaders = TS::Kestrin::DefaultFileLoaders();
        loaders.msePriceRanges = [](const TS::Kestrin::CLoaderInputs&) { return true; };
        gate->SetLoaders(loaders);
        const auto start = Clock::now();
        loaded = gate->Load() == TS::Kestrin::LoadResult::Started;
        loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    }

    // The connection's settings with the data-file mode's, the gate class with its parameter file and
    // tags, and the firms.
    std::string WriteSettings()
    {
        const std::string connection = testsupport::ReadFile(
            zel_loopback::WriteSettings("ny-publish.ini", server->Port(), INERTO_MODULE,
                                        "sender_sleep_tmo=15\n", false, "pt_connect_BENCH"));
        testsupport::IniText settings;
        settings.Section("Export")
            .Key("ExportMode", "ny")
            .Key("classes", dir / "class.ny")
            .Key("dynparams", dir / "data.ny")
            .Key("alerts", dir / "alert.ny");
        testsupport::IniText dsc;
        dsc.Section("Security Dynamic Parameters");
        for (const char* name : datafile_bench::ParameterNames)
            dsc.Key(name, "");
        dir.Write("desc/main.dsc", dsc.Text());
        settings.Section("Classes").Key("EQ", "desc/main.dsc");
        std::string tags;
        for (int t = 0; t < TagCount; ++t)
            tags += (t == 0 ? "T" : "|T") + std::to_string(t);
        settings.Section("Tags").Key("EQ", tags);
        settings.Section("Firms");
        for (int f = 0; f < publish_run::Firms; ++f)
            settings.Key("F" + std::to_string(f), "EQ");
        return dir.Write("ny-publish.ini", connection + settings.Text());
    }

    std::size_t Count(TS::CContainer* container) const { return container ? container->GetCount() : 0; }

    Library::Thread::Event stop{false};
    std::unique_ptr<tsim::Server> server;
    testsupport::TempDir dir{"ny-publish-bench"};
    std::unique_ptr<TS::Kestrin::CKestrinGlobal> global;
    std::unique_ptr<TS::Kestrin::CKestrinTS> gate;
    bool loaded = false;
    double loadSeconds = 0;
};

DataFileUniverse& TheUniverse()
{
    static DataFileUniverse universe;
    return universe;
}

uint64_t g_fullSendBytes = 0;
double g_fullSendSeconds = 0;

// What one full send moved and how long it took.
struct FullSend
{
    uint64_t bytes = 0;
    uint64_t records = 0;
    double seconds = 0;
};

// A new portal over the loaded gate and its full send at the simulator; false, with the benchmark
// skipped and the reason given, when the load or the send failed.
bool ConnectAndSendAll(benchmark::State& state, DataFileUniverse& u, publish_run::Connection& c,
                       FullSend& sent)
{
    if (!u.loaded)
    {
        state.SkipWithError("the data-file load did not start");
        return false;
    }
    if (!publish_run::ConnectAndSendAll(u.global.get(), *u.server, c, sent.bytes, sent.records, sent.seconds))
    {
        state.SkipWithError("the full send did not reach the simulator");
        return false;
    }
    return true;
}

void DataFileFullInitialSend(benchmark::State& state)
{
    DataFileUniverse& u = TheUniverse();
    for (auto _ : state)
    {
        publish_run::Connection c;
        FullSend sent;
        if (!ConnectAndSendAll(state, u, c, sent))
            return;
        const auto [bytes, records, seconds] = sent;
        state.SetIterationTime(seconds);
        g_fullSendBytes = bytes;
        g_fullSendSeconds = seconds;
        state.counters["securities"] = static_cast<double>(u.Count(TS::Kestrin::GetSecurities(*u.global)));
        state.counters["positions"] = static_cast<double>(u.Count(TS::Kestrin::GetPositions(*u.global)));
        state.counters["load_s"] = u.loadSeconds;
        state.counters["records"] = static_cast<double>(records);
        state.counters["records/s"] = static_cast<double>(records) / seconds;
        state.counters["MB/s"] = static_cast<double>(bytes) / seconds / 1e6;
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
        state.counters["peak_RSS_MB"] = bench::StatusMegabytes("VmHWM:");
    }
}
BENCHMARK(DataFileFullInitialSend)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// How long after the server's current-data file changes its new values are at the simulator: the files
// are written again with 10,000 securities' values moved, the gate reloads (a reload clears every
// container and loads it again, so each security and firm is queued and sent anew), and the time runs
// from the start of the reload to the last record of the cycles that follow it (the end is the last
// record after which nothing arrived for two seconds). Three rounds on one connection; the counters are
// their means.
void RecordsStopArriving(tsim::ProtocolPeer& peer, std::size_t& last, Clock::time_point& lastAt)
{
    last = peer.Snapshot().decoded;
    lastAt = Clock::now();
    for (;;)
    {
        std::size_t seen = last;
        if (!peer.WaitUntil(
                [&](const tsim::ProtocolPeer::State& s)
                {
                    seen = s.decoded;
                    return s.decoded != last;
                },
                std::chrono::seconds(2)))
            return;
        last = seen;
        lastAt = Clock::now();
    }
}

void DataFileReloadToWire(benchmark::State& state)
{
    constexpr int Changed = 10000;
    constexpr int Rounds = 3;
    DataFileUniverse& u = TheUniverse();
    for (auto _ : state)
    {
        publish_run::Connection c;
        FullSend first;
        if (!ConnectAndSendAll(state, u, c, first))
            return;
        double reload = 0;
        double toWire = 0;
        std::size_t sent = 0;
        for (int round = 1; round <= Rounds; ++round)
        {
            datafile_bench::WriteServerFiles(u.dir.Path(), publish_run::Securities, true,
                                             std::min(Changed, publish_run::Securities), round);
            const std::size_t before = c.peer->Snapshot().decoded;
            const auto start = Clock::now();
            if (!u.gate->Reload())
            {
                state.SkipWithError("the reload did not start");
                return;
            }
            reload += std::chrono::duration<double>(Clock::now() - start).count();
            std::size_t last = 0;
            Clock::time_point lastAt;
            RecordsStopArriving(*c.peer, last, lastAt);
            toWire += std::chrono::duration<double>(lastAt - start).count();
            sent += last - before;
        }
        state.SetIterationTime(toWire / Rounds);
        state.counters["reload_s"] = reload / Rounds;
        state.counters["to_wire_s"] = toWire / Rounds;
        state.counters["records_per_reload"] = static_cast<double>(sent) / Rounds;
        state.counters["changes/s"] = std::min(Changed, publish_run::Securities) / (toWire / Rounds);
    }
}
BENCHMARK(DataFileReloadToWire)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The ceiling: the same number of bytes through a plain loopback TCP connection.
void DataFileSocketCeiling(benchmark::State& state)
{
    bench::RunLoopbackCeiling(state, g_fullSendBytes, g_fullSendSeconds);
}
BENCHMARK(DataFileSocketCeiling)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
