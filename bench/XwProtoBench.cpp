// The protocol layer's hot path: application records through xw_sendmsg (packing by the client library's
// layout table, the guard, the transport with the pass-through provider) to the simulator, which decodes
// every frame with the same table; a small record (an order) and a large one (a security description).
// Beside it the round trip of a heartbeat: the simulator's request, the client's answer.
// The raw transport's own figures for frames of the same sizes come from XwLinkBench.

#include "XwCatalogRecords.h"
#include "testsupport/Simulator.h"
#include "tsim/Tsim.h"
#include "xw_proto/Marshal.h"
#include "xw_proto/XwProto.h"
#include "zel/Catalog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto WAIT = std::chrono::seconds(30);
constexpr size_t BATCH = 2000;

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

    bool Start()
    {
        // Its folder goes when the program ends; the connection stays up until then.
        static const testsupport::StartedLibrary library("xwproto-bench",
                                                         {testsupport::PassThrough(XWPROTO_INERTO_MODULE)},
                                                         testsupport::StartProtocol(_x_mtable, _x_wtable));
        if (!library.Started())
            return false;
        tsim::Options options;
        options.protocolTable = _x_mtable;
        options.protocol.keepRecords = false;
        if (!Listen(options, 5, 60))
            return false;
        char text[1024] = {};
        handle = xw_connect_ex(nullptr, nullptr, "bench", nullptr, &records.crypto, 9, 1, 1, nullptr,
                               &records.params, Callback, this, nullptr, nullptr, nullptr, nullptr, text,
                               sizeof text);
        if (handle == nullptr || !Accept(WAIT))
            return false;
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, WAIT, [this] { return permitted; });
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
    std::sort(micros.begin(), micros.end());
    if (!micros.empty())
    {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
}
BENCHMARK(BM_HeartbeatRoundTrip)->Iterations(5000)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
