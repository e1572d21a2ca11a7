// The protocol layer's hot path: application records through xw_sendmsg (packing by the client library's
// layout table, the guard, the transport with the pass-through provider) to the simulator, which decodes
// every frame with the same table; a small record (an order) and a large one (a security description).
// Beside it the round trip of a heartbeat: the simulator's request, the client's answer.
// The raw transport's own figures for frames of the same sizes come from XwLinkBench.
//
// Besides the rates, each benchmark reports what one frame costs in the steady state: heap blocks
// obtained (operator new, counted in the whole process and on the simulator's thread alone, during the
// timed loop only) and CPU time (of the simulator's thread and of the whole process).

#include "XwCatalogRecords.h"
#include "testsupport/Simulator.h"
#include "tsim/Tsim.h"
#include "xw_link/XwLink.h"
#include "xw_proto/Marshal.h"
#include "xw_proto/XwProto.h"
#include "zel/Catalog.h"

#include "Percentiles.h"
#include "ReplacedNew.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// Heap counting: operator new of every thread, while a timed loop runs. Each thread learns once whether
// it is the simulator's (by its name), so the count splits into the simulator's and the rest.
namespace
{
constexpr char SIMULATOR_THREAD[] = "tsim session";

std::atomic<bool> g_counting{false};
struct alignas(64) Tally
{
    std::atomic<int64_t> blocks{0};
};
Tally g_allBlocks;
Tally g_simulatorBlocks;

bool OnSimulatorThread()
{
    thread_local int simulator = -1;
    if (simulator < 0)
    {
        char name[16] = {};
        simulator = ::pthread_getname_np(::pthread_self(), name, sizeof name) == 0 &&
                            std::strcmp(name, SIMULATOR_THREAD) == 0
                        ? 1
                        : 0;
    }
    return simulator == 1;
}

} // namespace

// The program's operator new and delete: blocks of the C library, counted while a timed loop runs.
void* bench::TakeBlock(size_t size) noexcept
{
    if (g_counting.load(std::memory_order_relaxed))
    {
        g_allBlocks.blocks.fetch_add(1, std::memory_order_relaxed);
        if (OnSimulatorThread())
            g_simulatorBlocks.blocks.fetch_add(1, std::memory_order_relaxed);
    }
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that no call site sees a block of operator new handed to free.
[[gnu::noinline]] void bench::GiveBlock(void* block) noexcept
{
    std::free(block);
}

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto WAIT = std::chrono::seconds(30);
constexpr size_t BATCH = 2000;

// CPU time in nanoseconds of the process's threads named SIMULATOR_THREAD (from the scheduler's
// account in /proc) and of the whole process.
struct CpuClock
{
    int64_t simulator = 0;
    int64_t process = 0;

    static CpuClock Now()
    {
        CpuClock now;
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        now.process = static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
        DIR* tasks = ::opendir("/proc/self/task");
        if (tasks == nullptr)
            return now;
        while (const dirent* entry = ::readdir(tasks))
        {
            if (entry->d_name[0] == '.')
                continue;
            const std::string folder = std::string("/proc/self/task/") + entry->d_name;
            char name[32] = {};
            if (std::FILE* comm = std::fopen((folder + "/comm").c_str(), "r"))
            {
                if (std::fgets(name, sizeof name, comm) == nullptr)
                    name[0] = 0;
                std::fclose(comm);
            }
            name[std::strcspn(name, "\n")] = 0;
            if (std::strcmp(name, SIMULATOR_THREAD) != 0)
                continue;
            long long ns = 0;
            if (std::FILE* stat = std::fopen((folder + "/schedstat").c_str(), "r"))
            {
                if (std::fscanf(stat, "%lld", &ns) == 1)
                    now.simulator += ns;
                std::fclose(stat);
            }
        }
        ::closedir(tasks);
        return now;
    }
};

// The steady-state cost of the work done between Start and Stop: blocks per frame, and the CPU time per
// frame of the simulator's threads (ns) and of the whole process (us).
class CostPerFrame
{
public:
    void Start()
    {
        m_cpu = CpuClock::Now();
        m_all = g_allBlocks.blocks.load();
        m_simulator = g_simulatorBlocks.blocks.load();
        g_counting.store(true);
    }
    void Stop(benchmark::State& state, double frames)
    {
        g_counting.store(false);
        const CpuClock cpu = CpuClock::Now();
        if (frames <= 0)
            return;
        state.counters["allocs_per_frame"] = static_cast<double>(g_allBlocks.blocks.load() - m_all) / frames;
        state.counters["sim_allocs_per_frame"] =
            static_cast<double>(g_simulatorBlocks.blocks.load() - m_simulator) / frames;
        state.counters["sim_cpu_ns_per_frame"] =
            static_cast<double>(cpu.simulator - m_cpu.simulator) / frames;
        // In the unit and under the name of the FIX peer's benchmark, so that the two stand side by side.
        state.counters["process_cpu_us_per_item"] =
            static_cast<double>(cpu.process - m_cpu.process) / 1e3 / frames;
    }

private:
    CpuClock m_cpu;
    int64_t m_all = 0;
    int64_t m_simulator = 0;
};

// One simulator and one permitted connection for the whole program.
struct Link : testsupport::SimulatorLink<xw_caller_server_params>
{
    xw_connection* handle = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool permitted = false;

    static int32_t Callback(void* user, int32_t event, int32_t* code, void*, uint32_t, void*, uint32_t)
    {
        auto* link = static_cast<Link*>(user);
        if (event == XW_WAS_RECEIVED && code != nullptr)
            *code = XW_CODE_CONSUMED;
        if (event == XW_CONNECTION_ESTABLISHED)
        {
            std::lock_guard lock(link->mutex);
            link->permitted = true;
            link->changed.notify_all();
        }
        return 0;
    }

    // Brings the connection up; false with the step that failed written to standard error.
    bool Start()
    {
        // Its folder goes when the program ends; the connection stays up until then.
        static const testsupport::StartedLibrary library("xwproto-bench",
                                                         {testsupport::PassThrough(XWPROTO_INERTO_MODULE)},
                                                         testsupport::StartProtocol(_x_mtable, _x_wtable));
        if (!library.Started())
            return Failed("the protocol library did not start");
        tsim::Options options;
        options.protocolTable = _x_mtable;
        options.protocol.keepRecords = false;
        if (!Listen(options, 5, 60))
            return Failed("the simulator does not listen");
        char text[1024] = {};
        handle = xw_connect_ex(nullptr, nullptr, "bench", nullptr, &records.crypto, 9, 1, 1, nullptr,
                               &records.params, Callback, this, nullptr, nullptr, nullptr, nullptr, text,
                               sizeof text);
        if (handle == nullptr)
            return Failed(std::string("the connect failed: ") + text);
        if (!Accept(WAIT))
            return Failed("the simulator accepted no session within 30 s");
        // Frames leave as they are flushed, as the gateway's connections do with tcp_nodelay and the FIX
        // peer does with SocketNodelay=Y: no small send waits for the server's acknowledgement.
        char nodelay[256] = {};
        if (xw_set_connection_param(handle, XW_TCP_PARAM_TCP_NODELAY, 1, 0, 0, nodelay, sizeof nodelay) == 0)
            return Failed(std::string("TCP_NODELAY was not set: ") + nodelay);
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, WAIT, [this] { return permitted; }))
            return Failed("the connection was not reported established within 30 s");
        return true;
    }

    static bool Failed(const std::string& why)
    {
        std::fprintf(stderr, "XwProtoBench: %s\n", why.c_str());
        return false;
    }
};

Link* TheLink()
{
    static Link* link = []
    {
        auto* l = new Link;
        if (!l->Start())
        {
            std::fprintf(stderr, "XwProtoBench: the connection to the simulator did not come up\n");
            return static_cast<Link*>(nullptr);
        }
        return l;
    }();
    return link;
}

// A record of the message's layout with every field set: lists at their room, texts at their full width.
std::vector<uint8_t> FullRecord(uint32_t id)
{
    xw_test::RecordMaker maker(id, xw_proto::TextMode::CONVERT);
    return maker.Make(zel::catalog::GetLayout(zel::catalog::FindMessage(id)->layout), xw_test::Fill::FULL);
}

void SendAndDecode(benchmark::State& state, uint32_t id, bool flushEach)
{
    Link* link = TheLink();
    if (link == nullptr)
    {
        state.SkipWithError("no connection");
        return;
    }
    const std::vector<uint8_t> rec = FullRecord(id);
    std::vector<uint8_t> body(xw_proto::MAX_BODY_SIZE);
    const int packed = link->peer->Table().Pack(id, rec.data(), rec.size(), body.data(), body.size(),
                                                xw_proto::TextMode::CONVERT);
    char text[256] = {};
    size_t target = link->peer->Snapshot().decoded;
    CostPerFrame cost;
    cost.Start();
    for (auto _ : state)
    {
        for (size_t i = 0; i < BATCH; ++i)
        {
            const bool last = i + 1 == BATCH;
            const auto send = flushEach || last ? xw_sendmsg : xw_sendmsg_no_flush;
            if (send(link->handle, static_cast<uint16_t>(id), rec.data(), text, sizeof text) != 1)
            {
                state.SkipWithError(text);
                return;
            }
        }
        target += BATCH;
        if (!link->peer->WaitUntil([&](const auto& s) { return s.decoded >= target; }, WAIT))
        {
            state.SkipWithError("the simulator did not decode every frame");
            return;
        }
    }
    cost.Stop(state, static_cast<double>(state.iterations() * BATCH));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BATCH));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BATCH) * (packed + 4));
    state.counters["frame_bytes"] = packed + 4;
}

void BM_OrderEx14(benchmark::State& state)
{
    SendAndDecode(state, N_ZELF_ORDER_EX12, state.range(0) != 0);
}
void BM_SecDescEx7(benchmark::State& state)
{
    SendAndDecode(state, N_ZELF_SEC_DESC_EX7, state.range(0) != 0);
}
BENCHMARK(BM_OrderEx14)->ArgName("flush_each")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_SecDescEx7)->ArgName("flush_each")->Arg(0)->Arg(1)->UseRealTime();

// The simulator sends a heartbeat request; the time until its answer has been decoded.
void BM_HeartbeatRoundTrip(benchmark::State& state)
{
    Link* link = TheLink();
    if (link == nullptr)
    {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> micros;
    int answers = link->peer->Snapshot().heartbeatAnswers;
    micros.reserve(static_cast<size_t>(state.max_iterations));
    CostPerFrame cost;
    cost.Start();
    for (auto _ : state)
    {
        const auto start = Clock::now();
        link->peer->SendHeartbeatRequest();
        ++answers;
        if (!link->peer->WaitUntil([&](const auto& s) { return s.heartbeatAnswers >= answers; }, WAIT))
        {
            state.SkipWithError("no heartbeat answer");
            return;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Per round trip: the request and its answer.
    cost.Stop(state, static_cast<double>(state.iterations()));
    bench::ReportPercentiles(state, micros);
}
BENCHMARK(BM_HeartbeatRoundTrip)->Iterations(5000)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
