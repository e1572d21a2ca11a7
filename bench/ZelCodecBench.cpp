// Throughput of the layout codec (records/s and MB/s of native records) for the ten largest layouts of
// the catalogue and for the ten that carry most of the traffic, each beside a plain memcpy of the same
// records as the ceiling.

#include "zel/Catalog.h"
#include "zel/Codec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zel::catalog;

// Records rotate through a batch so that one hot record does not flatter the numbers.
constexpr size_t kBatch = 64;

// Typical contents: texts about half their width, lists about half full, random numbers.
void fill(const LayoutDesc& l, uint8_t* base, std::mt19937& rng)
{
    // Both bounds are inclusive, so the upper limits passed below have to be values that still fit
    // the field.
    auto between = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    for (const FieldDesc& f : l.Fields())
    {
        uint8_t* at = base + f.offset;
        switch (f.kind)
        {
        case FieldKind::TEXT:
        {
            // A capacity of 13 gives 0..6 plus 3, so 3 to 9 characters of the 12 that fit. The sum
            // never passes capacity - 1, which leaves at least one of the caller's zero bytes as
            // the terminator.
            const int length = between(0, f.capacity - 1) / 2 + (f.capacity - 1) / 4;
            for (int i = 0; i < length; ++i)
                at[i] = static_cast<uint8_t>(between(0, 1) ? between('A', 'Z') : between(0xC0, 0xFF));
            break;
        }
        case FieldKind::NESTED:
            fill(GetLayout(f.nested), at, rng);
            break;
        case FieldKind::LIST:
        {
            // For a capacity of 10 this draws 2 to 8 elements. The upper bound rounds up but never
            // exceeds the capacity: a capacity of 1 gives 0 or 1, and 3 gives 0 to 3.
            const auto count = static_cast<int16_t>(between(f.capacity / 4, (f.capacity * 3 + 3) / 4));
            std::memcpy(at, &count, sizeof count);
            for (int i = 0; i < count; ++i)
            {
                // The field's own offset holds only the count. The elements start at
                // elementOffset, which is measured from the start of the enclosing record, hence
                // base and not at.
                uint8_t* element = base + f.elementOffset + static_cast<size_t>(i) * f.width;
                if (f.element == FieldKind::NESTED)
                    fill(GetLayout(f.nested), element, rng);
                else
                    for (uint32_t b = 0; b < f.width; ++b)
                        element[b] = static_cast<uint8_t>(rng());
            }
            break;
        }
        default:
            for (uint32_t b = 0; b < f.width; ++b)
                at[b] = static_cast<uint8_t>(rng());
            break;
        }
    }
}

// natives[i] and packed[i] are the same record before and after encoding. A packed entry is empty
// when the encoder returned no positive length.
struct Sample
{
    uint16_t id;
    size_t nativeSize;
    std::vector<std::vector<uint8_t>> natives;
    std::vector<std::vector<uint8_t>> packed;
};

// The id must be one that FindMessage knows, since its layout is read at once. Seeding with the id
// gives a message the same records in every run, so results stay comparable.
Sample makeSample(uint16_t id)
{
    const MessageDesc* m = FindMessage(id);
    const LayoutDesc& l = GetLayout(m->layout);
    Sample s{id, l.size, {}, {}};
    std::mt19937 rng(id);
    for (size_t i = 0; i < kBatch; ++i)
    {
        // The zero fill matters: fill() writes neither text terminators nor unused list elements,
        // so both keep these zeros.
        std::vector<uint8_t> native(l.size, 0);
        fill(l, native.data(), rng);
        std::vector<uint8_t> out(1 << 16);
        const int n = xc_Encode(id, native.data(), native.size(), out.data(), out.size());
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        s.natives.push_back(std::move(native));
        s.packed.push_back(std::move(out));
    }
    return s;
}

// One iteration handles one record, and bytes are counted at native size for all three benchmarks,
// even for decode, whose input is the packed form. That makes their MB/s directly comparable;
// packed_bytes is the mean over the batch.
void finish(benchmark::State& state, const Sample& s)
{
    size_t packedBytes = 0;
    for (const auto& p : s.packed)
        packedBytes += p.size();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.nativeSize));
    state.counters["native_bytes"] = static_cast<double>(s.nativeSize);
    state.counters["packed_bytes"] = static_cast<double>(packedBytes) / static_cast<double>(kBatch);
}

void encode(benchmark::State& state, const Sample& s)
{
    // Allocated once outside the timed loop, so that only the encoding is measured.
    std::vector<uint8_t> out(1 << 16);
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& native = s.natives[i++ % kBatch];
        benchmark::DoNotOptimize(xc_Encode(s.id, native.data(), native.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    finish(state, s);
}

void decode(benchmark::State& state, const Sample& s)
{
    std::vector<uint8_t> native(s.nativeSize);
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& packed = s.packed[i++ % kBatch];
        benchmark::DoNotOptimize(xc_Decode(s.id, packed.data(), packed.size(), native.data(), native.size()));
        benchmark::ClobberMemory();
    }
    finish(state, s);
}

void copy(benchmark::State& state, const Sample& s)
{
    std::vector<uint8_t> out(s.nativeSize);
    size_t i = 0;
    for (auto _ : state)
    {
        const auto& native = s.natives[i++ % kBatch];
        std::memcpy(out.data(), native.data(), native.size());
        benchmark::ClobberMemory();
    }
    finish(state, s);
}

// The first message found for a layout stands for it, so messages sharing a layout are not
// measured twice. Returns fewer than ten ids if the catalogue has fewer layouts with a body.
std::vector<uint16_t> largestMessages()
{
    // One message per layout, the layouts ordered by native size.
    std::vector<const MessageDesc*> byLayout;
    for (const MessageDesc& m : Messages())
    {
        if (m.layout == LayoutId::NO_BODY)
            continue;
        if (std::none_of(byLayout.begin(), byLayout.end(),
                         [&m](const MessageDesc* o) { return o->layout == m.layout; }))
            byLayout.push_back(&m);
    }
    std::sort(byLayout.begin(), byLayout.end(),
              [](const MessageDesc* a, const MessageDesc* b)
              { return GetLayout(a->layout).size > GetLayout(b->layout).size; });
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < byLayout.size() && ids.size() < 10; ++i)
        ids.push_back(static_cast<uint16_t>(byLayout[i]->id));
    return ids;
}

// What the gateway sends most: orders, trades, all trades, quotes, security descriptions, current
// parameters, order books, positions, futures limits and alert/transaction body pieces.
const std::vector<uint16_t> kFrequent = {
    N_ZELF_ORDER_EX12,        N_ZELF_TRADE_EX11,      N_ZELF_ALLTRADE_EX6,   N_ZELF_QUOTE_EX5,
    N_ZELF_SEC_DESC_EX7,      N_ZELF_DATA_MAGIC_EX,   N_ZELF_BOOK_MAGIC_EX3, N_ZELF_POSITION_EX5,
    N_ZELF_FCLIENT_LIMIT_EX5, N_ZELF_ALERT_MAGIC_BODY};

// The registered lambdas hold pointers to these elements, so the vector must not reallocate once
// registration has begun.
std::vector<Sample> g_samples; // kept alive for the registered benchmarks

// Builds every sample up front, outside any timing. The group prefix keeps the names apart when a
// layout belongs to both groups.
void registerGroup(const char* group, const std::vector<uint16_t>& ids)
{
    for (uint16_t id : ids)
    {
        const std::string name = std::string(group) + "/" + GetLayout(FindMessage(id)->layout).name;
        const Sample* s = &g_samples.emplace_back(makeSample(id));
        benchmark::RegisterBenchmark((name + "/encode").c_str(),
                                     [s](benchmark::State& st) { encode(st, *s); });
        benchmark::RegisterBenchmark((name + "/decode").c_str(),
                                     [s](benchmark::State& st) { decode(st, *s); });
        benchmark::RegisterBenchmark((name + "/memcpy").c_str(), [s](benchmark::State& st) { copy(st, *s); });
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Ten ids at most from largestMessages() plus the ten of kFrequent. Raise this with either
    // list, or emplace_back could move the samples and leave the lambdas' pointers dangling.
    g_samples.reserve(20);
    registerGroup("largest", largestMessages());
    registerGroup("frequent", kFrequent);
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows, so whatever is left is a mistyped option
    // and ends the run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
