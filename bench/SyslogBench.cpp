// Diagnostics log hot paths: building and submitting a report (muted and written), and the writer's
// throughput from a backlog to the file. The comparison runs put our log next to spdlog's asynchronous
// logger doing the same job (same line text, one flush per line, one writer thread) and report both on
// one line, with the ratio ours/spdlog.
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include "BenchBytes.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using bench::Seconds;

// A fresh folder for the log files, in memory when /dev/shm is there so the disk does not set the pace.
std::string LogBase()
{
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "";
}

// Size of a file, 0 when it cannot be read.
uint64_t FileSize(const std::string& path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<uint64_t>(size);
}

// Our log writing into a temporary folder, with every level on unless `muted` (Info mask 0).
class BenchLog
{
public:
    explicit BenchLog(bool muted)
    {
        testsupport::IniText settings;
        settings.Section("Files").Key("LogFileName", FileName());
        if (muted)
            settings.Key("InfoMsgUrgency", "NONE");
        settings.WriteTo(m_folder, "bench.ini");
        Library::FileUtils::SetModuleDirectoryOverride(m_folder.Path());
        m_log = std::make_unique<CSyslog>();
        if (!m_log->Init(nullptr, "bench", "Files", ""))
            std::abort();
        Library::FileUtils::SetModuleDirectoryOverride("");
    }

    ~BenchLog() { m_log.reset(); }

    CSyslog& Log() { return *m_log; }
    std::string FileName() const { return m_folder.Path() + "/bench.log"; }

private:
    const testsupport::TempDir m_folder{"syslog-bench", LogBase()};
    std::unique_ptr<CSyslog> m_log;
};

// The report of a data portal registering in a container (Info 49): three parameters, two texts and a
// number.
void Report(CSyslog& log, uint32_t slot)
{
    auto message = NewSyslogInfo(Syslog::Info::DataPortalRegisteredInContainer, log);
    message = AppendSyslogParam(std::move(message), "MainPortal");
    message = AppendSyslogParam(std::move(message), "SecurityContainer");
    message = AppendSyslogParam(std::move(message), slot);
    CSyslog::Submit(std::move(message), log);
}

// ---------------------------------------------------------------------------------------------------
// spdlog doing the same job

// The line our log writes for Info 49: "\r\n" + header + text; spdlog's is header + text + "\r\n", the
// same bytes. The waiting count of our header has no spdlog counterpart and is written as a literal.
const char* const SpdPattern = "%d %b %y %H:%M:%S.%e<tid=%t><%L>(000): %v";

// Second sink of the logger: the file sink before it has written and flushed a line when this one is
// flushed, so counting its flushes tells when the writer has written every line.
class CompletionSink final : public spdlog::sinks::sink
{
public:
    explicit CompletionSink(uint64_t target) : m_target(target) {}

    void log(const spdlog::details::log_msg&) override {}
    void flush() override
    {
        if (m_flushed.fetch_add(1, std::memory_order_relaxed) + 1 != m_target)
            return;
        {
            std::lock_guard guard(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
    }
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    bool Wait(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [this] { return m_done; });
    }

private:
    const uint64_t m_target;
    std::atomic<uint64_t> m_flushed{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
};

// An asynchronous spdlog logger with one writer thread and a queue of `queueSize` (large enough that
// submitters never block on a full queue, like our unbounded one), writing each line to a file in a
// temporary folder and flushing it at once.
class SpdBenchLog
{
public:
    SpdBenchLog(std::size_t queueSize, uint64_t expectedLines, bool muted)
    {
        spdlog::init_thread_pool(queueSize, 1);
        m_file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(FileName(), true);
        m_file->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            SpdPattern, spdlog::pattern_time_type::local, "\r\n"));
        m_done = std::make_shared<CompletionSink>(expectedLines);
        m_logger = std::make_shared<spdlog::async_logger>("bench", spdlog::sinks_init_list{m_file, m_done},
                                                          spdlog::thread_pool(),
                                                          spdlog::async_overflow_policy::block);
        m_logger->set_level(muted ? spdlog::level::off : spdlog::level::trace);
        m_logger->flush_on(spdlog::level::trace);
    }

    ~SpdBenchLog()
    {
        m_logger.reset();
        m_file.reset();
        m_done.reset();
        spdlog::shutdown(); // joins the writer thread
    }

    spdlog::async_logger& Logger() { return *m_logger; }
    bool WaitWritten(std::chrono::milliseconds limit) { return m_done->Wait(limit); }
    std::string FileName() const { return m_folder.Path() + "/spdlog.log"; }

private:
    const testsupport::TempDir m_folder{"syslog-bench", LogBase()};
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> m_file;
    std::shared_ptr<CompletionSink> m_done;
    std::shared_ptr<spdlog::async_logger> m_logger;
};

void SpdReport(spdlog::async_logger& logger, uint32_t slot)
{
    logger.info("[INFO] Data portal '{}' is registered in container '{}' [Slot={}].", "MainPortal",
                "SecurityContainer", slot);
}

// ---------------------------------------------------------------------------------------------------
// One round: `threads` submitters released together, each submitting `perThread` messages and timing
// every submit; then the wait until the writer has written them all.

struct RoundTimes
{
    double submitSeconds = 0;  // release until the last submitter is done
    double writtenSeconds = 0; // release until every line is written
};

template <typename Submit, typename WaitWritten>
bool RunRound(unsigned threads, uint32_t perThread, Submit submit, WaitWritten waitWritten,
              std::vector<uint32_t>& latencies, RoundTimes& times)
{
    const std::size_t base = latencies.size();
    latencies.resize(base + std::size_t{threads} * perThread);
    std::vector<Clock::time_point> ends(threads);
    std::atomic<unsigned> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t)
    {
        workers.emplace_back(
            [&, t]
            {
                uint32_t* out = latencies.data() + base + std::size_t{t} * perThread;
                const uint32_t first = t * perThread;
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                auto previous = Clock::now();
                for (uint32_t i = 0; i < perThread; ++i)
                {
                    submit(first + i);
                    const auto now = Clock::now();
                    out[i] = static_cast<uint32_t>(std::min<int64_t>(
                        std::chrono::duration_cast<std::chrono::nanoseconds>(now - previous).count(),
                        UINT32_MAX));
                    previous = now;
                }
                ends[t] = previous;
            });
    }
    while (ready.load() < threads)
        std::this_thread::yield();
    const auto start = Clock::now();
    go.store(true, std::memory_order_release);
    for (auto& worker : workers)
        worker.join();
    const bool written = waitWritten();
    const auto writtenEnd = Clock::now();
    times.submitSeconds += Seconds(*std::max_element(ends.begin(), ends.end()) - start);
    times.writtenSeconds += Seconds(writtenEnd - start);
    return written;
}

// The value below which `fraction` of the samples lie (reorders the samples).
double Percentile(std::vector<uint32_t>& samples, double fraction)
{
    if (samples.empty())
        return 0;
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
    return samples[at];
}

double Ratio(double ours, double theirs)
{
    return theirs > 0 ? ours / theirs : 0;
}

constexpr unsigned SubmitThreads = 8;
constexpr auto WriteLimit = std::chrono::milliseconds(20000);

// 8 submitters, Info 49 with three parameters, into our log and into spdlog's, in alternating rounds
// (one round of each per iteration, after one unmeasured warm-up round of each so both run on a warm
// heap). Counters: submissions per second over all threads, submit latency p50/p99 in ns, lines per
// second the writer wrote (release until the last line is written), bytes per line in the files, and
// ours/spdlog ratios (above 1: ours is faster; for p99, ours is slower).
void BM_EightThreadsVsSpdlog(benchmark::State& state)
{
    const auto perThread = static_cast<uint32_t>(state.range(0));
    const uint64_t total = uint64_t{SubmitThreads} * perThread;
    std::vector<uint32_t> oursLatency;
    std::vector<uint32_t> spdLatency;
    RoundTimes ours;
    RoundTimes spd;
    uint64_t oursBytes = 0;
    uint64_t spdBytes = 0;

    const auto oursRound = [&](std::vector<uint32_t>& latencies, RoundTimes& times, uint64_t& bytes)
    {
        BenchLog bench(false);
        const uint64_t before = FileSize(bench.FileName()); // the writer's started line
        CSyslog& log = bench.Log();
        const bool written = RunRound(
            SubmitThreads, perThread, [&log](uint32_t slot) { Report(log, slot); },
            [&log] { return log.Flush(static_cast<unsigned>(WriteLimit.count())); }, latencies, times);
        bytes += FileSize(bench.FileName()) - before;
        return written;
    };
    const auto spdRound = [&](std::vector<uint32_t>& latencies, RoundTimes& times, uint64_t& bytes)
    {
        SpdBenchLog bench(total + 16, total, false);
        spdlog::async_logger& logger = bench.Logger();
        const bool written = RunRound(
            SubmitThreads, perThread, [&logger](uint32_t slot) { SpdReport(logger, slot); },
            [&bench] { return bench.WaitWritten(WriteLimit); }, latencies, times);
        bytes += FileSize(bench.FileName());
        return written;
    };

    {
        std::vector<uint32_t> latencies;
        RoundTimes times;
        uint64_t bytes = 0;
        if (!oursRound(latencies, times, bytes) || !spdRound(latencies, times, bytes))
        {
            state.SkipWithError("a writer did not finish in time");
            return;
        }
    }
    uint64_t rounds = 0;
    for (auto _ : state)
    {
        if (!oursRound(oursLatency, ours, oursBytes) || !spdRound(spdLatency, spd, spdBytes))
        {
            state.SkipWithError("a writer did not finish in time");
            break;
        }
        ++rounds;
    }
    if (rounds == 0)
        return;
    const double lines = static_cast<double>(total * rounds);
    const double oursSubmit = lines / ours.submitSeconds;
    const double spdSubmit = lines / spd.submitSeconds;
    const double oursWritten = lines / ours.writtenSeconds;
    const double spdWritten = lines / spd.writtenSeconds;
    const double oursP50 = Percentile(oursLatency, 0.50);
    const double oursP99 = Percentile(oursLatency, 0.99);
    const double spdP50 = Percentile(spdLatency, 0.50);
    const double spdP99 = Percentile(spdLatency, 0.99);
    state.counters["ours_sub/s"] = oursSubmit;
    state.counters["spd_sub/s"] = spdSubmit;
    state.counters["sub_x"] = Ratio(oursSubmit, spdSubmit);
    state.counters["ours_p50ns"] = oursP50;
    state.counters["spd_p50ns"] = spdP50;
    state.counters["ours_p99ns"] = oursP99;
    state.counters["spd_p99ns"] = spdP99;
    state.counters["p99_x"] = Ratio(oursP99, spdP99);
    state.counters["ours_lines/s"] = oursWritten;
    state.counters["spd_lines/s"] = spdWritten;
    state.counters["lines_x"] = Ratio(oursWritten, spdWritten);
    state.counters["ours_B/line"] = static_cast<double>(oursBytes) / lines;
    state.counters["spd_B/line"] = static_cast<double>(spdBytes) / lines;
}
BENCHMARK(BM_EightThreadsVsSpdlog)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A muted message: ours with the Info mask 0 (the builder still runs, the appenders and Submit see a
// muted message), spdlog with its level off. Each iteration times a batch of each.
void BM_MutedVsSpdlog(benchmark::State& state)
{
    constexpr uint32_t Batch = 1000;
    BenchLog bench(true);
    SpdBenchLog spdBench(16, 0, true);
    CSyslog& log = bench.Log();
    spdlog::async_logger& logger = spdBench.Logger();
    Clock::duration ours{};
    Clock::duration spd{};
    uint32_t slot = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        for (uint32_t i = 0; i < Batch; ++i)
            Report(log, ++slot);
        auto middle = Clock::now();
        for (uint32_t i = 0; i < Batch; ++i)
            SpdReport(logger, ++slot);
        auto end = Clock::now();
        ours += middle - start;
        spd += end - middle;
    }
    const double count = static_cast<double>(state.iterations()) * Batch;
    const double oursNs = Seconds(ours) * 1e9 / count;
    const double spdNs = Seconds(spd) * 1e9 / count;
    state.counters["ours_ns"] = oursNs;
    state.counters["spd_ns"] = spdNs;
    state.counters["ns_x"] = Ratio(oursNs, spdNs);
    state.SetItemsProcessed(state.iterations() * Batch * 2);
}
BENCHMARK(BM_MutedVsSpdlog)->Iterations(2000)->UseRealTime();

// ---------------------------------------------------------------------------------------------------
// Our log alone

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
// log closes, outside the timing. A fixed count per thread bounds that backlog (and the run's time).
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
BENCHMARK(BM_SubmitWritten)->Iterations(25000)->Threads(1)->Threads(4)->UseRealTime();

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
