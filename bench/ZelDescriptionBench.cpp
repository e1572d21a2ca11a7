// Descriptions through libzel.so to the simulator: a description pack of 1,000 securities (each with
// two names) sent as one bracket, until the simulator has decoded every message; and the packing of
// current parameters by a class's registered kinds, 30 parameters of which 5 changed, with the
// connection log on (each packing writes its line) and off.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "testsupport/ZelLoopback.h"
#include "zel/RecordApi.h"

namespace
{
// Upper bound of each wait for the simulator, so that a lost message ends in an error and not in a
// hang.
constexpr auto WAIT = std::chrono::seconds(30);
constexpr size_t SECURITIES = 1000;
constexpr size_t PARAMETERS = 30;

// One simulator and two connections to it: [conn] with the connection log, [quiet] without one.
struct Link
{
    std::unique_ptr<tsim::Server> server;
    std::shared_ptr<tsim::Session> logged;
    std::shared_ptr<tsim::Session> quiet;
    uint32_t loggedHandle = 0;
    uint32_t quietHandle = 0;
    bool quietUp = false;

    // False only when the logged connection has no session. A failed quiet connection is printed
    // and leaves quietUp false, so the benchmarks that need only the logged one still run.
    bool Start()
    {
        tsim::Options options;
        options.protocol.keepRecords = false;
        server = zel_loopback::StartSimulator(options);
        const std::string quietSection =
            "\n[quiet]\nserver_ip_address=127.0.0.1\nport=" + std::to_string(server->Port()) +
            "\ncheck_tmo=5\n";
        const std::string path = zel_loopback::WriteSettings("descriptions-bench.ini", server->Port(),
                                                             ZEL_INERTO_MODULE, quietSection);
        char text[ZEL_ERROR_BUFFER_SIZE] = {};
        if (zel_connect("conn", path.c_str(), &loggedHandle, ZEL_CONNECTION_DATA, text) != 0)
        {
            std::fprintf(stderr, "connect: %s\n", text);
            return false;
        }
        // This session is collected before the second connection is opened, which keeps the two
        // sessions from being taken for each other.
        logged = server->WaitSession(WAIT);
        quietUp = zel_connect("quiet", path.c_str(), &quietHandle, ZEL_CONNECTION_DATA, text) == 0;
        if (quietUp)
            quiet = server->WaitSession(WAIT);
        else
            std::fprintf(stderr, "quiet connect: %s\n", text);
        return logged != nullptr;
    }
};

// The first caller connects and later callers get the same link, or the same null: a failed start
// is not tried again. The link is never deleted, so both connections last as long as the process.
Link* Shared()
{
    static Link* link = []
    {
        auto* l = new Link;
        return l->Start() ? l : nullptr;
    }();
    return link;
}

// Even parameters are registered with kind 1 and odd ones with 0, fifteen of each, so that the
// packing meets both.
void DescribeClass(uint32_t handle)
{
    sClassParUnitedDescEx* cls = new_sClassParUnitedDescEx();
    zero_sClassParUnitedDescEx(cls);
    set_sClassParUnitedDescEx_class_code(cls, "TQBR");
    for (size_t i = 0; i < PARAMETERS; ++i)
        push_sClassParUnitedDescEx_par_desc(cls, static_cast<uint8_t>(i), i % 2 == 0 ? 1 : 0, "PARAM", 2, 0,
                                            0);
    send_sClassParUnitedDescEx(handle, cls);
    delete_sClassParUnitedDescEx(cls);
}

void BM_DescriptionPackOf1000Securities(benchmark::State& state)
{
    Link* link = Shared();
    if (link == nullptr)
    {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    // The peer watched must belong to the connection the pack is made for, here the logged one, or
    // the count below would never move.
    tsim::ProtocolPeer* peer = link->logged->Protocol();
    sSecDescEx7* d = new_sSecDescEx7();
    zero_sSecDescEx7(d);
    set_sSecDescEx7_class_code(d, "TQBR");
    set_sSecDescEx7_ISIN(d, "RU0009029540");
    set_sSecDescEx7_face_value(d, 3.0);
    set_sSecDescEx7_lot_size(d, 10);
    push_sSecDescEx7_name(d, 9, "Sberbank", "Sberbank of Russia");
    push_sSecDescEx7_name(d, 25, "\xD1\xE1\xE5\xF0", "\xD1\xE1\xE5\xF0\xE1\xE0\xED\xEA");
    sSecDescPack* pack = new_sSecDescPack(link->loggedHandle);
    for (auto _ : state)
    {
        // One record serves all pushes: only its code changes, from S00000 to S00999, and the two
        // names stay.
        for (size_t i = 0; i < SECURITIES; ++i)
        {
            std::snprintf(d->desc.sec_code, sizeof d->desc.sec_code, "S%05zu", i);
            push_back_sSecDescEx7(pack, d);
        }
        // Read before the send, since messages decoded in between would otherwise raise the target
        // and the wait would run out. Three messages per security (the description and its two
        // names) and two for the bracket: with 500 decoded so far the target is 3502.
        const size_t target = peer->Snapshot().decoded + SECURITIES * 3 + 2;
        if (send_sSecDescPack(pack) != 0 ||
            !peer->WaitUntil([&](const tsim::ProtocolPeer::State& s) { return s.decoded >= target; }, WAIT))
        {
            // SkipWithError does not leave the loop by itself, hence the break; the deletes below
            // still run.
            state.SkipWithError("the pack did not arrive");
            break;
        }
    }
    // An item is a security, not a message: an iteration counts 1000 though it waits for 3002
    // messages.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * SECURITIES));
    state.counters["descriptions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * SECURITIES), benchmark::Counter::kIsRate);
    delete_sSecDescPack(pack);
    delete_sSecDescEx7(d);
}
// Wall time, because an iteration ends in a wait for the simulator, which this thread's CPU time
// need not show.
BENCHMARK(BM_DescriptionPackOf1000Securities)->Unit(benchmark::kMillisecond)->UseRealTime();

// Packing at the push into a pack (no network); the pack is emptied every 1,000 records.
void BM_CurrentParamsPacking30With5Changed(benchmark::State& state)
{
    Link* link = Shared();
    const bool logged = state.range(0) == 1;
    // The quiet connection matters only to the run with argument 0; the logged run goes on without
    // it.
    if (link == nullptr || (!logged && !link->quietUp))
    {
        state.SkipWithError("no connection to the simulator");
        return;
    }
    const uint32_t handle = logged ? link->loggedHandle : link->quietHandle;
    DescribeClass(handle);
    sCurrentParams params{};
    std::snprintf(params.class_code, sizeof params.class_code, "TQBR");
    std::snprintf(params.sec_code, sizeof params.sec_code, "SBER");
    for (size_t i = 0; i < PARAMETERS; ++i)
    {
        params.ldata[i] = static_cast<uint32_t>(i * 11);
        params.ddata[i] = 100.25 + static_cast<double>(i);
    }
    // Bits 0 and 18 fall on parameters of kind 1, bits 3, 7 and 29 on those of kind 0. Both arrays
    // are filled for all 30, so either kind finds a value.
    for (const uint8_t bit : {0, 3, 7, 18, 29})
        set_current_params_mask_bit(&params, bit);
    sSecDescPack* pack = new_sSecDescPack(handle);
    size_t held = 0;
    for (auto _ : state)
    {
        push_back_sCurrentParams(pack, &params);
        // Keeps the pack from growing with the iteration count; the emptying is timed too, spread
        // over 1000 pushes.
        if (++held == 1000)
        {
            zero_sSecDescPack(pack);
            held = 0;
        }
    }
    // After 2500 iterations the pack was emptied twice and must hold 500.
    if (get_sSecDescPack_params_size(pack) != held)
        state.SkipWithError("a record was not packed");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetLabel(logged ? "connection log on" : "connection log off");
    delete_sSecDescPack(pack);
}
BENCHMARK(BM_CurrentParamsPacking30With5Changed)->Arg(0)->Arg(1);
} // namespace

BENCHMARK_MAIN();
