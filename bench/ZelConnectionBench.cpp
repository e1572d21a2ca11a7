// The client library's send path end to end: records through a zel connection's sendmsg (printout check,
// entry lock, xw_sendmsg) to the simulator, which decodes every frame; beside it the network library's
// own xw_sendmsg on a connection of the same records, in the same run and to the same simulator. A small
// record (a firm) and a full order. Then the transaction round trip: the simulator sends a header and one
// data piece, the library runs the callback and sends the reply, and the time until the simulator has
// decoded the reply header is taken (p50 and p99).

#include "Percentiles.h"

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

#include "Connection/ConnectionTable.h"
#include "testsupport/ZelLoopback.h"
#include "xw_proto/XwProto.h"
#include "zel/NetworkLink.h"
#include "zel/Transactions.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto WAIT = std::chrono::seconds(30);
constexpr size_t BATCH = 2000;

template <size_t N> void FillText(char (&field)[N], char c)
{
    std::memset(field, c, N - 1);
    field[N - 1] = '\0';
}

ZELF_FIRM_DESC_EX Firm()
{
    ZELF_FIRM_DESC_EX f{};
    FillText(f.firmid, 'F');
    std::snprintf(f.firm_name, sizeof f.firm_name, "Broker number one");
    f.status = 1;
    std::snprintf(f.exchange, sizeof f.exchange, "MOEX");
    std::snprintf(f.class_code, sizeof f.class_code, "TQBR|SPBFUT|CETS");
    return f;
}

// Every field of the order set, every text at its full width.
ZELF_ORDER_EX12 Order()
{
    ZELF_ORDER_EX12 o{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&o);
    for (size_t i = 0; i < sizeof o; ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    FillText(o.exchange_order_number, 'E');
    FillText(o.brokerref, 'B');
    FillText(o.userid, 'U');
    FillText(o.firmid, 'F');
    FillText(o.account, 'A');
    FillText(o.class_code, 'C');
    FillText(o.sec_code, 'S');
    FillText(o.settlecode, 'T');
    FillText(o.bankaccid, 'K');
    FillText(o.price_currency, 'P');
    FillText(o.extref, 'X');
    FillText(o.settle_currency, 'R');
    FillText(o.lseccode, 'L');
    FillText(o.benchmark, 'M');
    FillText(o.exchange_class_code, 'G');
    FillText(o.upd_userid, 'D');
    o.reject_reason_count = 3;
    for (auto& r : o.reject_reason)
        FillText(r.reject_reason, 'Q');
    return o;
}

uint32_t ReplyAtOnce(sUnifiedTransStructEx*, sUnifiedTransReply* reply, void*)
{
    reply->status = 'u';
    return 0;
}

int32_t ConsumeEverything(void* user, int32_t event, int32_t* code, void*, uint32_t, void*, uint32_t);

// The simulator, one zel connection and one raw network connection, for the whole program.
struct Links
{
    std::unique_ptr<tsim::Server> server;
    uint32_t handle = 0;
    std::shared_ptr<tsim::Session> zelSession;
    std::unique_ptr<tsim::Server> txServer;
    uint32_t txHandle = 0;
    std::shared_ptr<tsim::Session> txSession;
    std::unique_ptr<tsim::TransactionDesk> desk;
    xw_connection* raw = nullptr;
    std::shared_ptr<tsim::Session> rawSession;
    std::mutex mutex;
    std::condition_variable changed;
    bool rawUp = false;

    bool Start()
    {
        tsim::Options options;
        options.protocol.keepRecords = false;
        // Keep-alives as a server sends them, so that the connections' supervision never drops them.
        options.keepAliveInterval = std::chrono::milliseconds(1000);
        server = zel_loopback::StartSimulator(options);
        const std::string path =
            zel_loopback::WriteSettings("bench.ini", server->Port(), ZEL_INERTO_MODULE, "", false);
        char text[ZEL_ERROR_BUFFER_SIZE] = {};
        if (zel_connect("conn", path.c_str(), &handle, ZEL_CONNECTION_DATA, text) != 0)
        {
            std::fprintf(stderr, "ZelConnectionBench: %s\n", text);
            return false;
        }
        zelSession = server->WaitSession(WAIT);
        if (zelSession == nullptr)
            return false;

        // Transactions go to a simulator of their own that keeps what it decodes, for the desk to read.
        tsim::Options kept;
        kept.keepAliveInterval = std::chrono::milliseconds(1000);
        kept.tcpNoDelay = true;
        txServer = zel_loopback::StartSimulator(kept);
        const std::string txPath = zel_loopback::WriteSettings("bench-tx.ini", txServer->Port(),
                                                               ZEL_INERTO_MODULE, "tcp_nodelay=1", false);
        if (zel_connect("conn", txPath.c_str(), &txHandle, ZEL_CONNECTION_TRANSACTIONS, text) != 0)
        {
            std::fprintf(stderr, "ZelConnectionBench: %s\n", text);
            return false;
        }
        txSession = txServer->WaitSession(WAIT);
        if (txSession == nullptr)
            return false;
        set_unified_transaction_ex_callback(txHandle, ReplyAtOnce);
        desk = std::make_unique<tsim::TransactionDesk>(*txSession->Protocol());

        // The raw connection: the same records zel builds, through the same network library.
        xw_crypto_params connection{};
        connection.version = 1;
        connection.create_context = 1;
        connection.provider_choice = 2;
        std::snprintf(connection.provider_settings_file, sizeof connection.provider_settings_file, "%s",
                      path.c_str());
        connection.context_usage = 4;
        connection.credential_source = 2;
        std::snprintf(connection.context_settings_file, sizeof connection.context_settings_file, "%s",
                      path.c_str());
        static xw_caller_server_params record{};
        record.version = 3;
        record.check_tmo = 60;
        record.address = 0x0100007F; // 127.0.0.1 in network order
        record.port = server->Port();
        record.packets_size = 8192;
        record.recv_queue_size = 250;
        xw_connection_params transport{};
        transport.reserved = 1;
        transport.mode = XW_CONNECT_MODE_RECORD;
        transport.server = reinterpret_cast<xw_server_params*>(&record);
        raw = net_connect(&connection, &transport, ConsumeEverything, this, text, sizeof text);
        if (raw == nullptr)
            return false;
        rawSession = server->WaitSession(WAIT);
        std::unique_lock lock(mutex);
        return rawSession != nullptr && changed.wait_for(lock, WAIT, [this] { return rawUp; });
    }
};

int32_t ConsumeEverything(void* user, int32_t event, int32_t* code, void*, uint32_t, void*, uint32_t)
{
    auto* links = static_cast<Links*>(user);
    if (event == XW_WAS_RECEIVED && code != nullptr)
        *code = XW_CODE_CONSUMED;
    if (event == XW_CONNECTION_ESTABLISHED)
    {
        std::lock_guard lock(links->mutex);
        links->rawUp = true;
        links->changed.notify_all();
    }
    return 0;
}

Links* TheLinks()
{
    static Links* links = []
    {
        auto* l = new Links;
        if (!l->Start())
        {
            std::fprintf(stderr, "ZelConnectionBench: the connections to the simulator did not come up\n");
            return static_cast<Links*>(nullptr);
        }
        return l;
    }();
    return links;
}

// Sends BATCH records per iteration and waits until the simulator decoded them all.
template <typename Send>
void Throughput(benchmark::State& state, tsim::Session& session, size_t recordSize, Send send)
{
    tsim::ProtocolPeer* peer = session.Protocol();
    size_t target = peer->Snapshot().decoded;
    for (auto _ : state)
    {
        for (size_t i = 0; i < BATCH; ++i)
            if (!send(i + 1 == BATCH))
            {
                state.SkipWithError("a send failed");
                return;
            }
        target += BATCH;
        if (!peer->WaitUntil([&](const auto& s) { return s.decoded >= target; }, WAIT))
        {
            state.SkipWithError("the simulator did not decode every frame");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BATCH));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BATCH * recordSize));
    state.counters["record_bytes"] = static_cast<double>(recordSize);
}

template <typename Record> void ZelSendmsg(benchmark::State& state, uint16_t id, const Record& record)
{
    Links* links = TheLinks();
    if (links == nullptr)
        return state.SkipWithError("no connection");
    cEntryPoint* entry = connection_array[links->handle].entry;
    const bool flushEach = state.range(0) != 0;
    Throughput(state, *links->zelSession, sizeof record,
               [&](bool last) { return entry->sendmsg(id, &record, flushEach || last) == 0; });
}

template <typename Record> void XwSendmsg(benchmark::State& state, uint16_t id, const Record& record)
{
    Links* links = TheLinks();
    if (links == nullptr)
        return state.SkipWithError("no connection");
    const bool flushEach = state.range(0) != 0;
    char text[1024] = {};
    Throughput(state, *links->rawSession, sizeof record,
               [&](bool last)
               {
                   const auto send = flushEach || last ? xw_sendmsg : xw_sendmsg_no_flush;
                   return send(links->raw, id, &record, text, sizeof text) != 0;
               });
}

void BM_ZelSendmsgFirm(benchmark::State& state)
{
    ZelSendmsg(state, N_ZELF_FIRM_MAGIC_EX, Firm());
}
void BM_XwSendmsgFirm(benchmark::State& state)
{
    XwSendmsg(state, N_ZELF_FIRM_MAGIC_EX, Firm());
}
void BM_ZelSendmsgOrder(benchmark::State& state)
{
    ZelSendmsg(state, N_ZELF_ORDER_EX12, Order());
}
void BM_XwSendmsgOrder(benchmark::State& state)
{
    XwSendmsg(state, N_ZELF_ORDER_EX12, Order());
}
BENCHMARK(BM_ZelSendmsgFirm)->ArgName("flush_each")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_XwSendmsgFirm)->ArgName("flush_each")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_ZelSendmsgOrder)->ArgName("flush_each")->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_XwSendmsgOrder)->ArgName("flush_each")->Arg(1)->Arg(0)->UseRealTime();

// Header 160 and one piece 44 from the simulator, the callback, the reply 161 decoded by the simulator.
void BM_TransactionRoundTrip(benchmark::State& state)
{
    Links* links = TheLinks();
    if (links == nullptr)
        return state.SkipWithError("no connection");
    tsim::TransactionDesk::Transaction t;
    t.header.trans_id = 1;
    std::snprintf(t.header.firm_id, sizeof t.header.firm_id, "MC0139600000");
    std::snprintf(t.header.user_name, sizeof t.header.user_name, "bench");
    t.data = std::string(120, 'd');
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state)
    {
        const auto start = Clock::now();
        if (!links->desk->Send(t) || !links->desk->NextReply(WAIT))
            return state.SkipWithError("no reply");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    bench::ReportPercentiles(state, micros);
}
BENCHMARK(BM_TransactionRoundTrip)->Iterations(3000)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
