// The publishing path of a data portal end to end: the full initial send of 100,000 securities (descriptions,
// then current values of 30 parameters), 10,000 firms and 100,000 money positions through the real client
// library over loopback TCP to the simulator, timed from the connect to the last record, with the process's
// peak memory; beside it a plain loopback socket pair moving the same number of bytes (the ceiling) and the
// ratio of the two, with the records' fills and data-log texts done alone (FillsAndLinesAlone: the part of
// the send's work no sending path can drop) as a share of the ceiling too; the same full send over a plain
// connection and then over one encrypted by the crypto-library provider (the simulator playing the server's
// side of its channel), in one run, with the ratio of their times; then the throughput of a burst of changes
// and the latency from a change (MarkChanged) to the record at the simulator, with cycles 15 ms apart. The
// data log is written, as in production (PUBLISH_NO_DATA_LOG=1 leaves it out). PUBLISH_RECEIVER=count has the
// simulator count the frames without decoding them. The portal's initial wait before its first cycle (one
// sleep of 1000 ms even with no initial wait configured) is a fixed delay, not the path's work: the portal
// here waits no step, so that the figure is the time the sending takes.

#include "LoopbackCeiling.h"
#include "PublishRun.h"

#include "Idea.h"
#include "Keystream.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/Calendar.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace publish_run;

// The bytes of the last full send, for the ceiling beside it, and the seconds the fills and data-log
// texts of the same records took alone (FillsAndLinesAlone).
uint64_t g_fullSendBytes = 0;
double g_fullSendSeconds = 0;
double g_fillsAndLinesSeconds = 0;

// The name with '_' for each space, as a counter's name.
std::string Underscored(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Counters "<phase>_cpu_<thread>_ms" of the threads that worked at least a millisecond in the phase.
void CountThreadTimes(benchmark::State& state, const std::string& phase,
                      const std::map<long, bench::ThreadTime>& before,
                      const std::map<long, bench::ThreadTime>& after)
{
    for (const auto& [name, ms] : bench::CpuMsByName(before, after))
        if (ms >= 1)
            state.counters[phase + "_cpu_" + Underscored(name) + "_ms"] = ms;
}

void FullInitialSend(benchmark::State& state)
{
    Universe& u = TheUniverse();
    // With PUBLISH_REPEAT above 1, the least of each time over the sends as well (the send least
    // disturbed by the machine's other work).
    double leastSeconds = 0;
    double leastConnect = 0;
    double leastFirstCycle = 0;
    const auto least = [](double& kept, double value) { kept = kept == 0 ? value : std::min(kept, value); };
    for (auto _ : state)
    {
        Connection c;
        uint64_t bytes = 0;
        uint64_t records = 0;
        double seconds = 0;
        SendPhases phases;
        if (!ConnectAndSendAll(u, *u.server, c, bytes, records, seconds, &phases))
        {
            state.SkipWithError("the full send did not reach the simulator");
            return;
        }
        state.SetIterationTime(seconds);
        g_fullSendBytes = bytes;
        g_fullSendSeconds = seconds;
        state.counters["records"] = static_cast<double>(records);
        state.counters["records/s"] = static_cast<double>(records) / seconds;
        state.counters["MB/s"] = static_cast<double>(bytes) / seconds / 1e6;
        state.counters["MB"] = static_cast<double>(bytes) / 1e6;
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        state.counters["peak_RSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        // Where the wall time went: the handshake with the initial passes (Connect), the first cycle,
        // and the wait for the simulator to take the rest.
        state.counters["connect_ms"] = phases.connected * 1000;
        state.counters["first_cycle_ms"] = (phases.firstCycleDone - phases.connected) * 1000;
        state.counters["drain_ms"] = (phases.received - phases.firstCycleDone) * 1000;
        least(leastSeconds, seconds);
        least(leastConnect, phases.connected);
        least(leastFirstCycle, phases.firstCycleDone - phases.connected);
        if (state.max_iterations > 1)
        {
            state.counters["least_ms"] = leastSeconds * 1000;
            state.counters["least_connect_ms"] = leastConnect * 1000;
            state.counters["least_first_cycle_ms"] = leastFirstCycle * 1000;
        }
        // Beside each phase's wall time, the CPU time of the threads in it: the connecting thread
        // ("main"), the portal's ("PublishBench"), the transport's send thread, the simulator's session.
        CountThreadTimes(state, "connect", phases.atStart, phases.atConnected);
        CountThreadTimes(state, "first_cycle", phases.atConnected, phases.atFirstCycleDone);
    }
}
// PUBLISH_REPEAT=N repeats the full send N times (a new portal each time), so that a profile of the send
// is not hidden by the population's set-up; the counters are those of the last send.
BENCHMARK(FullInitialSend)
    ->UseManualTime()
    ->Iterations(CountFromEnv("PUBLISH_REPEAT", 1))
    ->Unit(benchmark::kMillisecond);

// What a data portal's sending thread makes for the record's data-log line (without its start), as its
// line batch makes it: a copy of what the text is made of when the record has that form (the writer's
// thread writes the text), else the text in place when the record has that form, else through
// ToDataLogFor; its length.
std::size_t LineText(const TS::CData& record, uint32_t reader, char* room, std::string& text)
{
    std::size_t copied = 0;
    if (record.CopyDataLogFor(reader, reinterpret_cast<std::byte*>(room), copied) != nullptr)
        return copied;
    if (const char* end = record.WriteDataLogFor(reader, room))
        return static_cast<std::size_t>(end - room);
    text.clear();
    record.ToDataLogFor(reader, text);
    return text.size();
}

// The records' own work in the full send, alone: each record's fill for a reader slot of its own and the
// sending thread's part of its data-log line (LineText), in the pack types of the send's passes (the
// securities' descriptions, then their current values, the firms, the positions), under one hold of the
// registry's lock; without the pass around them, the client library, the packing, the data log's file or the
// connection. The send cannot take less than this on its one sending thread at a time: its share of the
// socket pair's time is given beside the ceiling (fills_and_lines_over_ceiling).
void FillsAndLinesAlone(benchmark::State& state)
{
    Universe& u = TheUniverse();
    std::vector<std::pair<TS::CContainer*, uint32_t>> slots;
    for (const char* name : {"Securities", "Firms", "Positions"})
    {
        TS::CContainer* container = u.registry->FindContainer(name);
        const uint32_t slot = container != nullptr ? container->RegisterReader() : TS::NoReaderSlot;
        if (slot == TS::NoReaderSlot)
        {
            state.SkipWithError("no reader slot for the fills");
            return;
        }
        slots.emplace_back(container, slot);
    }
    std::vector<char> room(TS::DataLogTextRoom + 1);
    std::string text;
    for (auto _ : state)
    {
        uint64_t records = 0;
        uint64_t characters = 0;
        const auto start = Clock::now();
        {
            const Library::Thread::Lock guard(*u.registry);
            const auto pass = [&](TS::CContainer& container, uint32_t slot, uint16_t kind)
            {
                for (auto* element = container.GetHead(); element != nullptr; element = element->GetNext())
                {
                    TS::CData* record = element->GetData();
                    if (record == nullptr || !record->FillRecord(slot, kind))
                        continue;
                    characters += LineText(*record, slot, room.data(), text);
                    ++records;
                }
            };
            pass(*slots[0].first, slots[0].second, 1);
            pass(*slots[0].first, slots[0].second, 2);
            pass(*slots[1].first, slots[1].second, 1);
            pass(*slots[2].first, slots[2].second, 2);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        g_fillsAndLinesSeconds = seconds;
        state.counters["records"] = static_cast<double>(records);
        state.counters["ns_per_record"] = seconds * 1e9 / static_cast<double>(std::max<uint64_t>(records, 1));
        state.counters["line_characters"] = static_cast<double>(characters);
        benchmark::DoNotOptimize(room.data());
    }
    for (const auto& [container, slot] : slots)
        container->ReleaseReader(slot);
}
BENCHMARK(FillsAndLinesAlone)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The seconds the crypto library's IDEA in cipher feedback takes over `bytes` bytes in memory, one call,
// the median of three.
double IdeaCfbSeconds(uint64_t bytes)
{
    std::vector<unsigned char> data(bytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<double> samples;
    for (int i = 0; i < 3; ++i)
    {
        vIdeaCfb context;
        mordal::IdeaInit(context, key, nullptr);
        const auto start = Clock::now();
        mordal::IdeaEncrypt(context, data.data(), data.data(), data.size());
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(data.data());
        mordal::IdeaWipe(context);
    }
    std::sort(samples.begin(), samples.end());
    return samples[1];
}

// The same for the library's own keystream cipher, which the stream mode of a connection runs (its
// channel's running stream is made with the keystream cipher), keyed as a message key keys it.
double KeystreamSeconds(uint64_t bytes)
{
    std::vector<unsigned char> data(bytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::vector<double> samples;
    for (int i = 0; i < 3; ++i)
    {
        mordal::KeystreamContext context;
        mordal::KeystreamFromMessageKey(context, key);
        const auto start = Clock::now();
        mordal::KeystreamCrypt(context, data.data(), data.size());
        samples.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        benchmark::DoNotOptimize(data.data());
        mordal::KeystreamWipe(context);
    }
    std::sort(samples.begin(), samples.end());
    return samples[1];
}

// The same full send over a plain connection and then over an encrypted one (the crypto-library provider
// to the simulator's side of its channel), in one run: the seconds of each and their ratio; beside them
// the crypto library's IDEA in cipher feedback over the same number of bytes in memory, on one core, and
// the encrypted send's throughput over the cipher's ("encrypted_over_idea_cfb"); the same for the
// keystream cipher the connection's stream mode runs ("encrypted_over_keystream").
void FullInitialSendEncryptedBesidePlain(benchmark::State& state)
{
    Universe& u = TheUniverse();
    if (!u.keys.Error().empty())
    {
        state.SkipWithError(u.keys.Error().c_str());
        return;
    }
    for (auto _ : state)
    {
        double plainSeconds = 0;
        double encryptedSeconds = 0;
        for (const bool encrypted : {false, true})
        {
            u.registry->UseSettings(encrypted ? u.encryptedSettings : std::string());
            Connection c;
            uint64_t bytes = 0;
            uint64_t records = 0;
            double& seconds = encrypted ? encryptedSeconds : plainSeconds;
            SendPhases phases;
            const bool sent = ConnectAndSendAll(u, encrypted ? *u.encryptedServer : *u.server, c, bytes,
                                                records, seconds, &phases);
            u.registry->UseSettings({});
            if (!sent)
            {
                state.SkipWithError(encrypted ? "the encrypted full send did not reach the simulator"
                                              : "the plain full send did not reach the simulator");
                return;
            }
            state.counters[encrypted ? "encrypted_s" : "plain_s"] = seconds;
            state.counters[encrypted ? "encrypted_MB/s" : "plain_MB/s"] =
                static_cast<double>(bytes) / seconds / 1e6;
            state.counters["records"] = static_cast<double>(records);
            // Whether the sending or the receiving end holds the send back: the wait for the simulator
            // after the last record left, and the CPU time of each thread over the whole send.
            const std::string side = encrypted ? "encrypted_" : "plain_";
            state.counters[side + "drain_ms"] = (phases.received - phases.firstCycleDone) * 1000;
            CountThreadTimes(state, side + "send", phases.atStart, phases.atReceived);
        }
        state.SetIterationTime(plainSeconds + encryptedSeconds);
        state.counters["encrypted_over_plain"] = encryptedSeconds / plainSeconds;
        const double megabytes = state.counters["encrypted_MB/s"] * encryptedSeconds;
        const double idea = IdeaCfbSeconds(static_cast<uint64_t>(megabytes * 1e6));
        state.counters["idea_cfb_MB/s"] = megabytes / idea;
        state.counters["encrypted_over_idea_cfb"] = idea / encryptedSeconds;
        const double keystream = KeystreamSeconds(static_cast<uint64_t>(megabytes * 1e6));
        state.counters["keystream_MB/s"] = megabytes / keystream;
        state.counters["encrypted_over_keystream"] = keystream / encryptedSeconds;
    }
}
BENCHMARK(FullInitialSendEncryptedBesidePlain)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The ceiling: the same number of bytes through a plain loopback TCP connection in 64 KiB writes.
void LoopbackSocketCeiling(benchmark::State& state)
{
    bench::RunLoopbackCeiling(state, g_fullSendBytes, g_fullSendSeconds);
    // The share of the ceiling a send could reach that did nothing but the fills and data-log texts.
    if (g_fillsAndLinesSeconds > 0 && state.counters.count("publish_over_ceiling") != 0)
        state.counters["fills_and_lines_over_ceiling"] =
            state.counters["publish_over_ceiling"] * g_fullSendSeconds / g_fillsAndLinesSeconds;
}
BENCHMARK(LoopbackSocketCeiling)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Connects a portal and waits for the whole initial data; false, with the benchmark skipped, when the
// portal did not start.
bool ConnectReady(Universe& u, Connection& c, benchmark::State& state)
{
    uint64_t bytes = 0;
    uint64_t records = 0;
    double seconds = 0;
    if (ConnectAndSendAll(u, *u.server, c, bytes, records, seconds))
        return true;
    state.SkipWithError("the portal did not start");
    return false;
}

// Changes the lot size of `count` securities from `first` under the registry's lock, as a writer does,
// and marks them changed.
void ChangeLotSizes(Universe& u, std::size_t first, std::size_t count, int step)
{
    const Library::Thread::Lock guard(*u.registry);
    for (std::size_t i = first; i < first + count; ++i)
    {
        auto& [security, element] = u.securities[i];
        security->SetLotSize(security->GetLotSize() + step);
        u.securityContainer->MarkChanged(element->GetId());
    }
}

// Changes the last security and waits for its record: the first change cycle after the initial data
// also goes over every element queued when the portal registered (the full send walked the element list
// and left them queued), so that one cycle fills the current values of every security; the last one's
// record ends it.
bool RunFirstChangeCycle(Universe& u, Connection& c, benchmark::State& state)
{
    const std::size_t before = c.peer->Snapshot().decoded;
    ChangeLotSizes(u, u.securities.size() - 1, 1, 1);
    if (c.peer->WaitUntil([&](const tsim::ProtocolPeer::State& s) { return s.decoded > before; },
                          std::chrono::minutes(1)))
        return true;
    state.SkipWithError("the first change did not arrive");
    return false;
}

// The next connection of the portal reads the bench's settings with tcp_nodelay=1: without it the
// transport's small frames wait for the acknowledgement of the previous ones (Nagle's algorithm beside the
// receiver's delayed acknowledgement, up to some 40 ms), which then shows in the figures; the next
// UseSettings({}) goes back.
void UseNoDelaySettings(Universe& u)
{
    std::string text = testsupport::ReadFile(u.settings);
    const std::string sleep = "sender_sleep_tmo=15\n";
    text.replace(text.find(sleep), sleep.size(), sleep + "tcp_nodelay=1\n");
    u.registry->UseSettings(testsupport::WriteFile(zel_loopback::Folder() / "publish-nodelay.ini", text));
}

// PUBLISH_BURST_ROUNDS=N (for a profile of the burst's pass): N more bursts; for the first cycle's
// figure each with every security queued again for the portal's reader as at its registration, so that
// each pass goes over all of them as the first one after connecting does.
void RepeatBursts(Universe& u, Connection& c, uint32_t slot, std::size_t count, bool requeueAll)
{
    const int rounds = CountFromEnv("PUBLISH_BURST_ROUNDS", 0);
    for (int round = 0; round < rounds; ++round)
    {
        const std::size_t before = c.peer->Snapshot().decoded;
        if (requeueAll)
        {
            const Library::Thread::Lock guard(*u.registry);
            for (auto& [security, element] : u.securities)
                u.securityContainer->EnqueueForReader(slot, element->GetId());
        }
        ChangeLotSizes(u, 0, count, 1);
        if (!c.peer->WaitUntil([&](const tsim::ProtocolPeer::State& s)
                               { return s.decoded >= before + count; },
                               std::chrono::minutes(1)))
            return;
    }
}

// A burst of changes: 10,000 securities changed at once (under the registry's lock), timed from the
// change to the last of their current-values records at the simulator. Run first as the first change
// after the initial data (its cycle goes over every security), then once that cycle has passed
// (PostFirstCycle: only the changed securities are filled). TcpNoDelay:1 connects with tcp_nodelay=1.
// The burst is made just after a cycle, so the time includes the wait for the next one (up to
// sender_sleep_tmo).
void ChangeBurstThroughput(benchmark::State& state)
{
    Universe& u = TheUniverse();
    const bool afterFirstCycle = state.range(0) != 0;
    if (state.range(1) != 0)
        UseNoDelaySettings(u);
    for (auto _ : state)
    {
        Connection c;
        const bool ready = ConnectReady(u, c, state);
        u.registry->UseSettings({});
        if (!ready)
            return;
        if (afterFirstCycle && !RunFirstChangeCycle(u, c, state))
            return;
        const std::size_t count = std::min<std::size_t>(BurstChanges, u.securities.size());
        const std::size_t before = c.peer->Snapshot().decoded;
        const auto changed = Clock::now();
        ChangeLotSizes(u, 0, count, 1);
        if (!c.peer->WaitUntil([&](const tsim::ProtocolPeer::State& s)
                               { return s.decoded >= before + count; },
                               std::chrono::minutes(1)))
        {
            state.SkipWithError("the changes did not arrive");
            return;
        }
        const double took = std::chrono::duration<double>(Clock::now() - changed).count();
        state.SetIterationTime(took);
        state.counters["changes/s"] = static_cast<double>(count) / took;
        // The burst's own cycle, from the start of its pass over the securities (the container's last-pass
        // tick; a pass that finds nothing queued leaves it) to the last record at the simulator, without
        // the wait for that cycle; millisecond ticks.
        const uint32_t slot = c.portal->GetReaderSlot(u.securityContainer);
        const uint32_t passMs = Library::Utils::GetTickCount() - u.securityContainer->GetLastPassTick(slot);
        state.counters["pass_ms"] = passMs;
        state.counters["pass_changes/s"] = static_cast<double>(count) / (std::max(passMs, 1u) / 1000.0);
        RepeatBursts(u, c, slot, count, !afterFirstCycle);
    }
}
BENCHMARK(ChangeBurstThroughput)
    ->ArgNames({"PostFirstCycle", "TcpNoDelay"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// From a change of one security (under the registry's lock, as a writer makes it) to its current-values
// record at the simulator, with the portal cycling every 15 ms; both ends on the steady clock of this
// thread, the end when the simulator's decode wakes it. The first change after connecting is timed apart
// (first_change_ms): its cycle goes over every security queued at registration. The samples then follow
// in steady state, each made as soon as the record before it arrived, that is just after a cycle: the
// worst moment, about one period from the next cycle. TcpNoDelay:1 connects with tcp_nodelay=1.
void ChangeToWireLatency(benchmark::State& state)
{
    Universe& u = TheUniverse();
    if (state.range(0) != 0)
        UseNoDelaySettings(u);
    for (auto _ : state)
    {
        Connection c;
        const bool ready = ConnectReady(u, c, state);
        u.registry->UseSettings({});
        if (!ready)
            return;
        const auto firstChanged = Clock::now();
        if (!RunFirstChangeCycle(u, c, state))
            return;
        state.counters["first_change_ms"] =
            std::chrono::duration<double, std::milli>(Clock::now() - firstChanged).count();
        std::vector<double> samples;
        for (int i = 0; i < LatencySamples; ++i)
        {
            const std::size_t before = c.peer->Snapshot().decoded;
            const auto changed = Clock::now();
            ChangeLotSizes(u, static_cast<std::size_t>(i) % u.securities.size(), 1, 1000);
            if (!c.peer->WaitUntil([&](const tsim::ProtocolPeer::State& s) { return s.decoded > before; },
                                   std::chrono::seconds(10)))
            {
                const std::string error = "change " + std::to_string(i) + " did not arrive (the portal " +
                                          (c.portal->IsConnected() ? "is" : "is not") + " connected)";
                state.SkipWithError(error.c_str());
                return;
            }
            samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
        }
        std::sort(samples.begin(), samples.end());
        const double p50 = samples[samples.size() / 2];
        const double p99 = samples[samples.size() * 99 / 100];
        state.SetIterationTime(p50 / 1000);
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        state.counters["max_ms"] = samples.back();
    }
}
BENCHMARK(ChangeToWireLatency)
    ->ArgName("TcpNoDelay")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
