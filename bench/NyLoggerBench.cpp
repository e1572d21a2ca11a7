// The server runtime's logger engine next to spdlog's asynchronous logger: writers submit the same
// finished lines, each logger writes them to its own file with one flush per line, and a run ends when
// the logger is destroyed with every line written. Lines per second under 1 and 8 writers, both loggers
// in one run.
#include "runtime/Log.h"
#include "runtime/Logger.h"
#include "testsupport/TempDir.h"

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int LinesPerWriter = 20000;

const std::string& Line()
{
    static const std::string line =
        "V: 14 Dec 26 (Mon) 16:09:36.123 (1234:5678:MEMM): Memory report:space<0>memLimit<200000000>\n";
    return line;
}

template <typename Submit> void RunWriters(int writers, Submit submit)
{
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back(
            [&submit]
            {
                for (int i = 0; i < LinesPerWriter; ++i)
                    submit();
            });
    for (std::thread& t : threads)
        t.join();
}

void BM_NyLogger(benchmark::State& state)
{
    const testsupport::TempDir dir("nylogbench");
    const int writers = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        auto logger = std::make_unique<CLogger>(dir / "ny.log", Plain);
        RunWriters(writers,
                   [&logger]
                   {
                       auto* message = new LogMessage(SyslogLevel::Info, 1);
                       message->AddString(Line().c_str());
                       SubmitLogMessage(message, *logger);
                   });
        logger.reset(); // every queued line is written
    }
    state.SetItemsProcessed(state.iterations() * writers * LinesPerWriter);
}

void BM_SpdlogAsync(benchmark::State& state)
{
    const testsupport::TempDir dir("spdlogbench");
    const int writers = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(dir / "spd.log");
        auto logger =
            std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
        logger->set_pattern("%v", spdlog::pattern_time_type::local);
        logger->flush_on(spdlog::level::info);
        const std::string text = Line().substr(0, Line().size() - 1); // the sink adds the line feed
        RunWriters(writers, [&logger, &text] { logger->info(text); });
        logger.reset();
        pool.reset(); // joins the worker after the queue is written
    }
    state.SetItemsProcessed(state.iterations() * writers * LinesPerWriter);
}
} // namespace

BENCHMARK(BM_NyLogger)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpdlogAsync)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
