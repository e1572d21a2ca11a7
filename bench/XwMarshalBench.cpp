// Packing and unpacking of protocol messages by the client library's layout table, on records of every
// message of the catalogue, beside memcpy of the same bytes. Records/s are the items per second; MB/s
// count native bytes for packing (what is read) and body bytes for unpacking (what arrives), and the
// memcpy runs copy exactly those bytes.

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "XwCatalogRecords.h"
#include "xw_proto/Marshal.h"
#include "zel/Catalog.h"

using namespace xw_proto;

namespace
{

const MarshalTable& Table()
{
    static const std::unique_ptr<MarshalTable> table = MarshalTable::Prepare(_x_mtable);
    return *table;
}

struct Sample
{
    uint32_t id;
    std::vector<uint8_t> native;
    std::vector<uint8_t> body;
};

// Text characters of codes, accounts and names as the gateway mostly sends them: letters and digits.
std::vector<uint8_t> AsciiAlphabet()
{
    std::vector<uint8_t> a;
    for (int c = '0'; c <= 'z'; ++c)
        if (std::isalnum(c) != 0)
            a.push_back(static_cast<uint8_t>(c));
    return a;
}

// Records of the messages: `variants` random ones per message (texts and lists of random length), or
// full ones (every text and list at its longest). Only messages with a body. Texts are of every
// character that survives the conversion, or of letters and digits only (ascii).
std::vector<Sample> MakeSamples(xw_test::Fill fill, int variants, uint32_t onlyId = 0, bool ascii = false)
{
    xw_test::RecordMaker maker =
        ascii ? xw_test::RecordMaker(2024, AsciiAlphabet()) : xw_test::RecordMaker(2024, TextMode::CONVERT);
    std::vector<Sample> samples;
    for (const xw_test::CatalogMessage& m : xw_test::CatalogMessages())
    {
        if (m.layout->size == 0 || (onlyId != 0 && m.id != onlyId))
            continue;
        for (int v = 0; v < variants; ++v)
        {
            Sample s{m.id, maker.Make(*m.layout, fill), std::vector<uint8_t>(MAX_BODY_SIZE)};
            const int n = Table().Pack(s.id, s.native.data(), s.native.size(), s.body.data(), s.body.size(),
                                       TextMode::CONVERT);
            s.body.resize(n < 0 ? 0 : static_cast<size_t>(n));
            samples.push_back(std::move(s));
        }
    }
    return samples;
}

const std::vector<Sample>& Catalogue()
{
    static const std::vector<Sample> samples = MakeSamples(xw_test::Fill::RANDOM, 8);
    return samples;
}

int64_t NativeBytes(const std::vector<Sample>& samples)
{
    int64_t n = 0;
    for (const Sample& s : samples)
        n += static_cast<int64_t>(s.native.size());
    return n;
}

int64_t BodyBytes(const std::vector<Sample>& samples)
{
    int64_t n = 0;
    for (const Sample& s : samples)
        n += static_cast<int64_t>(s.body.size());
    return n;
}

void Pack(benchmark::State& state, const std::vector<Sample>& samples, TextMode mode)
{
    std::vector<uint8_t> out(MAX_BODY_SIZE);
    for (auto _ : state)
    {
        for (const Sample& s : samples)
        {
            benchmark::DoNotOptimize(
                Table().Pack(s.id, s.native.data(), s.native.size(), out.data(), out.size(), mode));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
    state.SetBytesProcessed(state.iterations() * NativeBytes(samples));
}

void Unpack(benchmark::State& state, const std::vector<Sample>& samples, TextMode mode)
{
    std::vector<uint8_t> record(RECORD_BUFFER_SIZE);
    for (auto _ : state)
    {
        for (const Sample& s : samples)
        {
            benchmark::DoNotOptimize(
                Table().Unpack(s.id, s.body.data(), s.body.size(), record.data(), record.size(), mode));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
    state.SetBytesProcessed(state.iterations() * BodyBytes(samples));
}

// memcpy of each record's native image (the bytes packing reads) or of each body (the bytes
// unpacking reads).
void Copy(benchmark::State& state, const std::vector<Sample>& samples, bool bodies)
{
    std::vector<uint8_t> out(RECORD_BUFFER_SIZE);
    for (auto _ : state)
    {
        for (const Sample& s : samples)
        {
            const std::vector<uint8_t>& from = bodies ? s.body : s.native;
            std::memcpy(out.data(), from.data(), from.size());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
    state.SetBytesProcessed(state.iterations() * (bodies ? BodyBytes(samples) : NativeBytes(samples)));
}

void BM_PackCatalogue(benchmark::State& state)
{
    Pack(state, Catalogue(), state.range(0) ? TextMode::CONVERT : TextMode::AS_IS);
}
BENCHMARK(BM_PackCatalogue)->ArgName("convert")->Arg(1)->Arg(0);

void BM_UnpackCatalogue(benchmark::State& state)
{
    Unpack(state, Catalogue(), state.range(0) ? TextMode::CONVERT : TextMode::AS_IS);
}
BENCHMARK(BM_UnpackCatalogue)->ArgName("convert")->Arg(1)->Arg(0);

void BM_MemcpyCatalogueNative(benchmark::State& state)
{
    Copy(state, Catalogue(), false);
}
BENCHMARK(BM_MemcpyCatalogueNative);

void BM_MemcpyCatalogueBodies(benchmark::State& state)
{
    Copy(state, Catalogue(), true);
}
BENCHMARK(BM_MemcpyCatalogueBodies);

// The messages the gateway publishes most, full: current parameters (212), order book (218), security
// description (201), order (204); texts of every character, or of letters and digits (ascii).
const std::vector<Sample>& Hot(uint32_t id, bool ascii = false)
{
    static std::vector<std::pair<uint64_t, std::vector<Sample>>> cache;
    const uint64_t key = id | (ascii ? uint64_t{1} << 32 : 0);
    for (auto& [k, samples] : cache)
        if (k == key)
            return samples;
    cache.emplace_back(key, MakeSamples(xw_test::Fill::FULL, 1, id, ascii));
    return cache.back().second;
}

void BM_PackMessage(benchmark::State& state)
{
    Pack(state, Hot(static_cast<uint32_t>(state.range(0))), TextMode::CONVERT);
}
BENCHMARK(BM_PackMessage)->ArgName("id")->Arg(212)->Arg(218)->Arg(201)->Arg(204);

void BM_UnpackMessage(benchmark::State& state)
{
    Unpack(state, Hot(static_cast<uint32_t>(state.range(0))), TextMode::CONVERT);
}
BENCHMARK(BM_UnpackMessage)->ArgName("id")->Arg(212)->Arg(218)->Arg(201)->Arg(204);

void BM_PackMessageAscii(benchmark::State& state)
{
    Pack(state, Hot(static_cast<uint32_t>(state.range(0)), true), TextMode::CONVERT);
}
BENCHMARK(BM_PackMessageAscii)->ArgName("id")->Arg(201)->Arg(204);

void BM_UnpackMessageAscii(benchmark::State& state)
{
    Unpack(state, Hot(static_cast<uint32_t>(state.range(0)), true), TextMode::CONVERT);
}
BENCHMARK(BM_UnpackMessageAscii)->ArgName("id")->Arg(201)->Arg(204);

void BM_MemcpyMessageNative(benchmark::State& state)
{
    Copy(state, Hot(static_cast<uint32_t>(state.range(0))), false);
}
BENCHMARK(BM_MemcpyMessageNative)->ArgName("id")->Arg(212)->Arg(218)->Arg(201)->Arg(204);

} // namespace

BENCHMARK_MAIN();
