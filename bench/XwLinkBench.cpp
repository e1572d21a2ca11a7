// The transport's hot path: frames through a connection of xw_link to the simulator with the pass-through
// provider (queueing, per-frame encryption, coalescing into socket sends, the simulator's reading), beside
// a plain TCP socket pair on loopback moving the same prefixed bytes in 8 KiB sends (the ceiling; both
// without the Nagle delay, as the client library sets its connections), and the
// round-trip time of one small frame echoed by the simulator. The frame runs count the heap blocks the
// process takes while frames flow (ours: the sender's thread and the transport's threads; the rest is
// the simulator) and the CPU time of the whole process per frame.

#include "testsupport/Simulator.h"
#include "tsim/Tsim.h"
#include "xw_link/XwLink.h"

#include "ArrivalCounter.h"
#include "XwLinkConnection.h"

#include "LoopbackListener.h"
#include "Percentiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Heap counting: every block the process takes through malloc (operator new included), counted per
// thread while counting is on. The definitions below take the place of the C library's for the whole
// process, shared libraries included, and hand the work to it.
extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* block, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
    void __libc_free(void* block);
}

namespace
{
struct ThreadHeap
{
    pthread_t thread{};
    std::atomic<uint64_t> blocks{0};
};
constexpr size_t HEAP_SLOTS = 4096;
ThreadHeap g_threadHeaps[HEAP_SLOTS];
std::atomic<size_t> g_heapSlotsUsed{0};
std::atomic<bool> g_countHeap{false};
thread_local ThreadHeap* t_heap = nullptr;

void CountBlock()
{
    if (!g_countHeap.load(std::memory_order_relaxed))
        return;
    if (t_heap == nullptr)
    {
        const size_t slot = g_heapSlotsUsed.fetch_add(1);
        t_heap = &g_threadHeaps[std::min(slot, HEAP_SLOTS - 1)];
        t_heap->thread = ::pthread_self();
    }
    t_heap->blocks.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        CountBlock();
        return __libc_malloc(size);
    }
    void* calloc(size_t count, size_t size)
    {
        CountBlock();
        return __libc_calloc(count, size);
    }
    void* realloc(void* block, size_t size)
    {
        CountBlock();
        return __libc_realloc(block, size);
    }
    void* memalign(size_t alignment, size_t size)
    {
        CountBlock();
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(size_t alignment, size_t size)
    {
        CountBlock();
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** block, size_t alignment, size_t size)
    {
        CountBlock();
        *block = __libc_memalign(alignment, size);
        return *block != nullptr ? 0 : ENOMEM;
    }
    void free(void* block)
    {
        __libc_free(block);
    }
}

namespace
{
using Clock = std::chrono::steady_clock;

// What the process spent while frames flowed: heap blocks (all, and those of the sender's thread and the
// transport's threads) and CPU time.
class Spending
{
public:
    void Start()
    {
        m_sender = ::pthread_self();
        for (ThreadHeap& heap : g_threadHeaps)
            heap.blocks.store(0);
        g_countHeap.store(true);
        m_cpuStart = CpuNs();
    }

    void Stop()
    {
        m_cpuNs = CpuNs() - m_cpuStart;
        g_countHeap.store(false);
        const size_t used = std::min(g_heapSlotsUsed.load(), HEAP_SLOTS);
        for (size_t i = 0; i < used; ++i)
        {
            const uint64_t blocks = g_threadHeaps[i].blocks.load();
            if (blocks == 0)
                continue;
            m_all += blocks;
            // The threads counted now are alive: the connection and the simulator still run.
            if (IsOurs(g_threadHeaps[i].thread))
                m_ours += blocks;
        }
    }

    void Report(benchmark::State& state, uint64_t frames) const
    {
        const double n = frames != 0 ? static_cast<double>(frames) : 1.0;
        state.counters["allocs_per_frame"] = static_cast<double>(m_all) / n;
        state.counters["ours_allocs_per_frame"] = static_cast<double>(m_ours) / n;
        state.counters["cpu_ns_per_frame"] = static_cast<double>(m_cpuNs) / n;
    }

private:
    static uint64_t CpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    }

    bool IsOurs(pthread_t thread) const
    {
        if (::pthread_equal(thread, m_sender))
            return true;
        char name[32] = {};
        if (::pthread_getname_np(thread, name, sizeof name) != 0)
            return false;
        const std::string text = name;
        return text.rfind("SendToNet", 0) == 0 || text.rfind("RecvFromNet", 0) == 0 ||
               text.rfind("net_", 0) == 0;
    }

    pthread_t m_sender{};
    uint64_t m_cpuStart = 0;
    uint64_t m_cpuNs = 0;
    uint64_t m_all = 0;
    uint64_t m_ours = 0;
};

constexpr size_t BATCH_BYTES = 1 << 20; // each iteration moves about 1 MiB

size_t FramesPerBatch(size_t frameSize)
{
    return std::max<size_t>(64, BATCH_BYTES / frameSize);
}

// The library, started once with a dispatcher that knows the pass-through provider.
bool StartLibrary()
{
    static const testsupport::StartedLibrary library(
        "xwlink-bench", {testsupport::PassThrough(XWLINK_INERTO_MODULE)}, testsupport::StartTransport());
    return library.Started();
}

using Counter = bench::ArrivalCounter;

// A connection through the pass-through provider, chosen as the dispatcher's default.
class Connection : public bench::XwLinkConnection
{
public:
    explicit Connection(uint16_t port) : XwLinkConnection(port, testsupport::DefaultProviderCrypto()) {}
};

// Batches of frames of the size without flush, the last one of each batch flushed; `together` frames
// at a time go through one xw_do_tcp_send_frames call (1: each through its own xw_do_tcp_send).
void SendFrames(benchmark::State& state, size_t together)
{
    const size_t frameSize = static_cast<size_t>(state.range(0));
    if (!StartLibrary())
    {
        state.SkipWithError("the library did not start");
        return;
    }
    auto received = std::make_shared<Counter>();
    tsim::Options options;
    options.onFrame = [received](tsim::Session&, const tsim::Bytes&) { received->Add(1); };
    tsim::Server server(options);
    Connection connection(server.Port());
    if (!connection.Ready())
    {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    const std::vector<unsigned char> frame(frameSize, 'f');
    const std::vector<xw_tcp_frame> frames(together, {frame.data(), static_cast<uint32_t>(frameSize)});
    const size_t batch = FramesPerBatch(frameSize);
    uint64_t sent = 0;
    Spending spending;
    spending.Start();
    for (auto _ : state)
    {
        size_t i = 0;
        if (together > 1)
            for (; i + together < batch; i += together)
                xw_do_tcp_send_frames(connection.Handle(), frames.data(), static_cast<uint32_t>(together),
                                      nullptr, 0);
        for (; i < batch; ++i)
            xw_do_tcp_send(connection.Handle(), frame.data(), static_cast<uint32_t>(frameSize),
                           i + 1 == batch, 0, nullptr, 0);
        sent += batch;
        if (!received->WaitFor(sent))
        {
            state.SkipWithError("frames did not arrive");
            spending.Stop();
            return;
        }
    }
    spending.Stop();
    spending.Report(state, sent);
    state.SetItemsProcessed(static_cast<int64_t>(sent));
    state.SetBytesProcessed(static_cast<int64_t>(sent * frameSize));
}

void BM_XwLinkFrames(benchmark::State& state)
{
    SendFrames(state, 1);
}
BENCHMARK(BM_XwLinkFrames)->Arg(64)->Arg(1024)->Arg(8192)->UseRealTime();

// Four frames per call, as a security description goes (the list brackets, the description, a name).
void BM_XwLinkFramesTogether(benchmark::State& state)
{
    SendFrames(state, 4);
}
BENCHMARK(BM_XwLinkFramesTogether)->Arg(64)->Arg(1024)->UseRealTime();

// A connected loopback TCP pair with TCP_NODELAY on both ends; false (with the benchmark's error set)
// when it cannot be made.
bool LoopbackPair(benchmark::State& state, int& writer, int& reader)
{
    sockaddr_in address{};
    const int listener = bench::LoopbackListener(1, address);
    if (listener < 0)
    {
        state.SkipWithError("no loopback listener");
        return false;
    }
    writer = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        state.SkipWithError("no loopback connection");
        ::close(listener);
        return false;
    }
    reader = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int on = 1;
    ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(reader, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return reader >= 0;
}

// The ceiling: the same prefixed frames over a plain loopback TCP connection, 8 KiB per send.
void BM_PlainTcpFrames(benchmark::State& state)
{
    const size_t frameSize = static_cast<size_t>(state.range(0));
    int writer = -1;
    int reader = -1;
    if (!LoopbackPair(state, writer, reader))
        return;
    Counter received;
    std::thread readerThread(
        [&]
        {
            std::vector<unsigned char> buffer(65536);
            for (;;)
            {
                const ssize_t n = ::recv(reader, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    return;
                received.Add(static_cast<uint64_t>(n));
            }
        });

    // One batch of prefixed frames, as the transport would coalesce them.
    const size_t batch = FramesPerBatch(frameSize);
    std::vector<unsigned char> bytes;
    bytes.reserve(batch * (frameSize + 2));
    for (size_t i = 0; i < batch; ++i)
    {
        bytes.push_back(static_cast<unsigned char>(frameSize >> 8));
        bytes.push_back(static_cast<unsigned char>(frameSize));
        bytes.insert(bytes.end(), frameSize, 'f');
    }
    uint64_t total = 0;
    uint64_t frames = 0;
    Spending spending;
    spending.Start();
    for (auto _ : state)
    {
        for (size_t at = 0; at < bytes.size();)
        {
            const size_t chunk = std::min<size_t>(8192, bytes.size() - at);
            const ssize_t n = ::send(writer, bytes.data() + at, chunk, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        total += bytes.size();
        frames += batch;
        received.WaitFor(total);
    }
    spending.Stop();
    spending.Report(state, frames);
    ::shutdown(writer, SHUT_RDWR);
    ::close(writer);
    readerThread.join();
    ::close(reader);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.SetBytesProcessed(static_cast<int64_t>(frames * frameSize));
}
BENCHMARK(BM_PlainTcpFrames)->Arg(64)->Arg(1024)->Arg(8192)->UseRealTime();

// One 32-byte frame to the simulator and back, flushed; p50 and p99 of the round trips.
void BM_XwLinkRoundTrip(benchmark::State& state)
{
    if (!StartLibrary())
    {
        state.SkipWithError("the library did not start");
        return;
    }
    tsim::Options options;
    options.onFrame = [](tsim::Session& session, const tsim::Bytes& frame) { session.SendFrame(frame); };
    tsim::Server server(options);
    Connection connection(server.Port());
    if (!connection.Ready())
    {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    const std::vector<unsigned char> frame(32, 'r');
    std::vector<double> microseconds;
    microseconds.reserve(1 << 20);
    uint64_t answered = 0;
    Spending spending;
    spending.Start();
    for (auto _ : state)
    {
        const auto start = Clock::now();
        xw_do_tcp_send(connection.Handle(), frame.data(), static_cast<uint32_t>(frame.size()), 1, 0, nullptr,
                       0);
        if (!connection.Received().WaitFor(++answered))
        {
            state.SkipWithError("no answer");
            spending.Stop();
            return;
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    spending.Stop();
    spending.Report(state, answered);
    bench::ReportPercentiles(state, microseconds);
}
BENCHMARK(BM_XwLinkRoundTrip)->UseRealTime();

// The floor of a round trip on this machine: 4 bytes over a plain loopback TCP pair and back, both ends
// reading without ever sleeping (no library, no framing); p50 and p99 as for the heartbeat.
void BM_PlainTcpRoundTrip(benchmark::State& state)
{
    int writer = -1;
    int reader = -1;
    if (!LoopbackPair(state, writer, reader))
        return;
    std::thread echo(
        [reader]
        {
            unsigned char buffer[64];
            for (;;)
            {
                const ssize_t n = ::recv(reader, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    return;
                if (n > 0 && ::send(reader, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    return;
            }
        });
    std::vector<double> microseconds;
    microseconds.reserve(static_cast<size_t>(state.max_iterations));
    unsigned char bytes[4] = {0, 2, 'r', 't'};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        size_t got = 0;
        if (::send(writer, bytes, sizeof bytes, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof bytes))
        {
            state.SkipWithError("the send failed");
            break;
        }
        while (got < sizeof bytes)
        {
            const ssize_t n = ::recv(writer, bytes + got, sizeof bytes - got, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            got += n > 0 ? static_cast<size_t>(n) : 0;
        }
        if (got < sizeof bytes)
        {
            state.SkipWithError("no answer");
            break;
        }
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::shutdown(writer, SHUT_RDWR);
    echo.join();
    ::close(writer);
    ::close(reader);
    bench::ReportPercentiles(state, microseconds);
}
BENCHMARK(BM_PlainTcpRoundTrip)->Iterations(5000)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
