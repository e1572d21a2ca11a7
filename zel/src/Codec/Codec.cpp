// State and exported functions of the layout codec. Layouts are compiled, walked and hashed by the
// network library's layout walk; the codec adds its own rules (texts always converted, list counts
// clamped) and its own lookups.

#include "zel/Codec.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "Codec/CodecTable.h"
#include "xw_proto/LayoutDigest.h"
#include "xw_proto/LayoutWalk.h"
#include "xw_proto/ProtocolConstants.h"
#include "xw_proto/WireCodePage.h"
#include "zel/Catalog.h"

extern "C"
{
    ZEL_CODEC_EXPORT int16_t MaxLVer = 0;
    ZEL_CODEC_EXPORT int16_t MaxLT = 0;
    const int32_t VlfLevelHugeValues = 2; // declared exported in zel/Codec.h
}

namespace zel::codec
{

namespace
{

namespace layout = xw_proto::layout;

constexpr int kMaxLevel = kLevelCount - 1;
constexpr uint16_t kNoEntry = 0xFFFF;

// The codec converts every text, and sends a count outside a list's room clamped to it.
// xc_Encode writes the bytes of the body alone: its caller's buffer after them is left as it is.
constexpr layout::Rules kEncodeRules{&layout::TO_WIRE_CHARS, layout::CountRule::CLAMP, false};
constexpr layout::Rules kDecodeRules{&layout::FROM_WIRE_CHARS, layout::CountRule::CLAMP, false};

// One table as the codec looks ids up in it. Published once built and never changed or freed, so
// lookups need no lock while SetMTable swaps tables.
struct CompiledTable
{
    explicit CompiledTable(const X_MTABLE_TYPE* table) : compiler(true), index(new uint16_t[0x10000])
    {
        std::fill(index.get(), index.get() + 0x10000, kNoEntry);
        for (size_t i = 0; table != nullptr && table[i].id != 0 && i < kNoEntry; ++i)
        {
            const X_MTABLE_TYPE& e = table[i];
            entries.push_back({e.level, compiler.Compile(e.layout)});
            // The first entry of an id wins, as a search of the table from its start finds it.
            if (e.id <= 0xFFFF && index[e.id] == kNoEntry)
                index[e.id] = static_cast<uint16_t>(i);
        }
    }

    struct Entry
    {
        int16_t level;
        const Program* program;
    };

    const Entry* find(uint16_t id) const
    {
        const uint16_t i = index[id];
        return i == kNoEntry ? nullptr : &entries[i];
    }

    layout::Compiler compiler;
    std::vector<Entry> entries;
    std::unique_ptr<uint16_t[]> index;
};

std::mutex g_tablesMutex;
std::vector<std::unique_ptr<CompiledTable>> g_tables; // every table ever published, kept alive
std::atomic<const CompiledTable*> g_current{nullptr};
std::once_flag g_initOnce;
uint16_t g_levelHash[kLevelCount] = {};

const CompiledTable* publish(const X_MTABLE_TYPE* table)
{
    auto compiled = std::make_unique<CompiledTable>(table);
    std::lock_guard lock(g_tablesMutex);
    g_tables.reserve(g_tables.size() + 1);
    g_current.store(compiled.get(), std::memory_order_release);
    g_tables.push_back(std::move(compiled));
    return g_tables.back().get();
}

const CompiledTable::Entry* findEntry(uint16_t id)
{
    const CompiledTable* table = g_current.load(std::memory_order_acquire);
    return table ? table->find(id) : nullptr;
}

int result(layout::Fault fault)
{
    switch (fault)
    {
    case layout::Fault::SHORT_INPUT:
        return XC_SHORT_INPUT;
    case layout::Fault::NO_ROOM:
        return XC_NO_ROOM;
    case layout::Fault::NONE:
    case layout::Fault::BAD_COUNT: // counts are clamped, never refused
    case layout::Fault::BAD_LAYOUT:
        break;
    }
    return XC_BAD_LAYOUT;
}

void initialise(X_MTABLE_TYPE* table)
{
    int highest = 0;
    if (!ComputeLevelHashes(table, g_levelHash, highest))
    {
        std::fprintf(stderr, "zel: the message table's highest protocol level %d is above %d\n", highest,
                     kMaxLevel);
        std::abort();
    }
    MaxLVer = static_cast<int16_t>(highest);
    MaxLT = 32;
    try
    {
        // The shared empty layout keeps its stored word: its alignment by the codes, 0, would give anyone
        // who aligns by it a mask of all ones.
        for (const CompiledTable::Entry& e : publish(table)->entries)
            layout::StoreAlignments(*e.program, layout::EmptyLayoutWord::KEEP);
    }
    catch (const std::bad_alloc& e)
    {
        std::fprintf(stderr, "zel: no memory to prepare the message table (%s)\n", e.what());
        std::abort();
    }
}

} // namespace

bool ComputeLevelHashes(const X_MTABLE_TYPE* table, uint16_t (&hashes)[kLevelCount], int& highest)
{
    return layout::LevelHashes(table, hashes, highest);
}

uint16_t MessageHash(const int64_t* layout)
{
    return layout::LayoutHash(layout);
}

const Program* FindProgram(uint16_t id)
{
    const CompiledTable::Entry* e = findEntry(id);
    return e ? e->program : nullptr;
}

int Decode(uint16_t id, const void* packed, size_t packedSize, void* native, size_t nativeSize,
           size_t* consumed)
{
    if (consumed)
        *consumed = 0;
    const Program* program = FindProgram(id);
    if (program == nullptr)
        return XC_UNKNOWN_ID;
    if (!program->valid)
        return XC_BAD_LAYOUT;
    if (program->ops.empty())
        return 0;
    if (native == nullptr || nativeSize < program->nativeSize)
        return XC_NO_ROOM;
    if (packed == nullptr)
        packedSize = 0;
    // The whole image is written: gaps, text tails and unused list room as zeros.
    auto* base = static_cast<uint8_t*>(native);
    std::memset(base, 0, program->nativeSize);
    size_t read = 0;
    const layout::Fault f =
        layout::Decode(*program, static_cast<const uint8_t*>(packed), packedSize, base, kDecodeRules, read);
    if (f != layout::Fault::NONE)
        return result(f);
    if (consumed)
        *consumed = read;
    return static_cast<int>(program->nativeSize);
}

} // namespace zel::codec

using namespace zel::codec;

extern "C"
{

    void xc_EDInit(X_MTABLE_TYPE* table)
    {
        if (table == nullptr)
            return;
        std::call_once(g_initOnce, initialise, table);
    }

    int xc_Encode(uint16_t id, const void* native, size_t nativeSize, void* out, size_t outSize)
    {
        const Program* program = FindProgram(id);
        if (program == nullptr)
            return XC_UNKNOWN_ID;
        if (!program->valid || !program->encodable)
            return XC_BAD_LAYOUT;
        if (program->ops.empty())
            return 0;
        if (native == nullptr || nativeSize < program->nativeSize || out == nullptr)
            return XC_NO_ROOM;
        size_t written = 0;
        const layout::Fault f = layout::Encode(*program, static_cast<const uint8_t*>(native),
                                               static_cast<uint8_t*>(out), outSize, kEncodeRules, written);
        return f == layout::Fault::NONE ? static_cast<int>(written) : result(f);
    }

    int xc_Decode(uint16_t id, const void* packed, size_t packedSize, void* native, size_t nativeSize)
    {
        return Decode(id, packed, packedSize, native, nativeSize, nullptr);
    }

    uint32_t GetHSum(int16_t level)
    {
        if (level < 0 || level > kMaxLevel)
            return 0;
        return xw_proto::LevelDigest(g_levelHash[level]);
    }

    int CheckHSum(int16_t level, uint32_t value)
    {
        if (level < 0 || level > kMaxLevel)
            return -1;
        return value == GetHSum(level) ? 0 : -1;
    }

    int GetMLevel(uint16_t id)
    {
        const CompiledTable::Entry* e = findEntry(id);
        return e ? e->level : -1;
    }

    void SetMTable(X_MTABLE_TYPE* table)
    {
        try
        {
            publish(table);
        }
        catch (const std::bad_alloc& e)
        {
            std::fprintf(stderr,
                         "zel: SetMTable: no memory to prepare the table (%s); the table in use stays\n",
                         e.what());
        }
    }

    int xc_GetLt(int32_t value)
    {
        // Only entry 0 of the level-type table is ever set, to 0.
        return value == 0 ? 0 : -1;
    }

    unsigned char c_hton(unsigned char c)
    {
        return xw_proto::Cp1251ToWire[c];
    }

    unsigned char c_ntoh(unsigned char c)
    {
        return xw_proto::WireToCp1251[c];
    }

} // extern "C"

namespace
{

// The library's table is prepared as the library is loaded, before any of its functions runs.
__attribute__((constructor)) void prepareCodecAtLoad()
{
    xc_EDInit(_x_mtable);
}

} // namespace
