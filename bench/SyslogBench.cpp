// Diagnostics log hot paths: building and submitting a report (muted and written), and the writer's
// throughput from a backlog to the file.
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace
{
// A log writing into a temporary folder, with every level on unless `muted`.
class BenchLog
{
public:
    explicit BenchLog(bool muted)
    {
        char pattern[] = "/tmp/syslog-bench-XXXXXX";
        if (!mkdtemp(pattern))
            std::abort();
        m_folder = pattern;
        std::ofstream(m_folder + "/bench.ini") << "[Files]\nLogFileName=" << m_folder << "/bench.log\n"
                                               << (muted ? "InfoMsgUrgency=NONE\n" : "");
        Library::FileUtils::SetModuleDirectoryOverride(m_folder);
        m_log = std::make_unique<CSyslog>();
        if (!m_log->Init(nullptr, "bench", "Files", ""))
            std::abort();
        Library::FileUtils::SetModuleDirectoryOverride("");
    }

    ~BenchLog()
    {
        m_log.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    CSyslog& Log() { return *m_log; }

private:
    std::string m_folder;
    std::unique_ptr<CSyslog> m_log;
};

// The report of a data portal registering in a container: three parameters, two texts and a number.
void Report(CSyslog& log, uint32_t slot)
{
    auto message = NewSyslogInfo(Syslog::Info::DataPortalRegisteredInContainer, log);
    message = AppendSyslogParam(std::move(message), "MainPortal");
    message = AppendSyslogParam(std::move(message), "SecurityContainer");
    message = AppendSyslogParam(std::move(message), slot);
    CSyslog::Submit(std::move(message), log);
}

void BM_SubmitMuted(benchmark::State& state)
{
    BenchLog bench(true);
    uint32_t slot = 0;
    for (auto _ : state)
        Report(bench.Log(), ++slot);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmitMuted);

// Submit cost while the writer drains concurrently; the backlog left at the end is written before the
// log closes, outside the timing.
void BM_SubmitWritten(benchmark::State& state)
{
    static BenchLog* bench = nullptr;
    if (state.thread_index() == 0)
        bench = new BenchLog(false);
    uint32_t slot = 0;
    for (auto _ : state)
        Report(bench->Log(), ++slot);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        bench->Log().Flush();
        delete bench;
        bench = nullptr;
    }
}
BENCHMARK(BM_SubmitWritten)->Threads(1)->Threads(4)->UseRealTime();

// Writer throughput: a backlog of `range` messages submitted, then written to the file.
void BM_WriteBacklog(benchmark::State& state)
{
    BenchLog bench(false);
    const auto count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < count; ++i)
            Report(bench.Log(), i);
        bench.Log().Flush();
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WriteBacklog)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
