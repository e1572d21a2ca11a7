// State and exported functions of the layout codec.

#include "zel/Codec.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "Codec/CodecTable.h"
#include "xw_proto/ProtocolConstants.h"
#include "zel/Catalog.h"

extern "C" {
ZEL_CODEC_EXPORT int16_t MaxLVer = 0;
ZEL_CODEC_EXPORT int16_t MaxLT = 0;
const int32_t VlfLevelHugeValues = 2; // declared exported in zel/Codec.h
}

namespace zel::codec
{

namespace
{

constexpr int kMaxLevel = kLevelCount - 1;
constexpr uint16_t kNoEntry = 0xFFFF;

// One table as the codec looks ids up in it. Published once built and never changed or freed, so
// lookups need no lock while SetMTable swaps tables.
struct CompiledTable
{
    explicit CompiledTable(const X_MTABLE_TYPE* table) : index(new uint16_t[0x10000])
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

    Compiler compiler;
    std::vector<Entry> entries;
    std::unique_ptr<uint16_t[]> index;
};

std::mutex g_tablesMutex;
std::vector<std::unique_ptr<CompiledTable>> g_tables; // every table ever published, kept alive
std::atomic<const CompiledTable*> g_current{nullptr};
std::once_flag g_initOnce;
uint16_t g_levelHash[kLevelCount] = {};

void publish(const X_MTABLE_TYPE* table)
{
    auto compiled = std::make_unique<CompiledTable>(table);
    std::lock_guard lock(g_tablesMutex);
    g_current.store(compiled.get(), std::memory_order_release);
    g_tables.push_back(std::move(compiled));
}

const CompiledTable::Entry* findEntry(uint16_t id)
{
    const CompiledTable* table = g_current.load(std::memory_order_acquire);
    return table ? table->find(id) : nullptr;
}

// Writes the alignment of the layout and of every layout nested in it into their word 0.
void storeAlignments(int64_t* layout, int depth)
{
    if (layout == nullptr || depth > 16)
        return;
    // A layout without codes (the shared empty one) keeps its stored word: its computed alignment, 0,
    // would give anyone who aligns by it a mask of all ones.
    if (layout[1] != 0)
        layout[0] = CodeAlignment(layout);
    for (size_t i = 1; layout[i] != 0; ++i)
    {
        int64_t c = layout[i];
        if (c >= -1999 && c <= -1)
        {
            c = layout[++i];
            if (c == 0)
                break;
        }
        if (c == 9)
        {
            if (layout[i + 1] == 0 || layout[i + 2] == 0)
                break;
            c = layout[i + 2];
            i += 2;
        }
        if (c >= 4096 || c < -1999)
            storeAlignments(reinterpret_cast<int64_t*>(static_cast<intptr_t>(c)), depth + 1);
    }
}

void initialise(X_MTABLE_TYPE* table)
{
    int highest = 0;
    if (!ComputeLevelHashes(table, g_levelHash, highest))
        std::abort();
    MaxLVer = static_cast<int16_t>(highest);
    MaxLT = 32;
    for (size_t i = 0; table[i].id != 0; ++i)
        storeAlignments(table[i].layout, 0);
    publish(table);
}

} // namespace

bool ComputeLevelHashes(const X_MTABLE_TYPE* table, uint16_t (&hashes)[kLevelCount], int& highest)
{
    highest = 0;
    size_t count = 0;
    for (; table[count].id != 0; ++count)
        highest = std::max<int>(highest, table[count].level);
    if (highest >= kLevelCount)
        return false;
    std::fill(std::begin(hashes), std::end(hashes), uint16_t{0});
    for (size_t i = 0; i < count; ++i)
    {
        const uint16_t h = MessageHash(table[i].layout);
        // A level below 0 is outside the hash table; such a message counts from level 0.
        for (int level = std::max<int>(table[i].level, 0); level <= highest; ++level)
            hashes[level] ^= h;
    }
    return true;
}

uint16_t MessageHash(const int64_t* layout)
{
    return HashLayout(layout, 0, xw_proto::DIGEST_LAYOUT_START, xw_proto::DIGEST_NESTED_ENTER,
                      xw_proto::DIGEST_NESTED_LEAVE, xw_proto::DIGEST_LAYOUT_END);
}

const Program* FindProgram(uint16_t id)
{
    const CompiledTable::Entry* e = findEntry(id);
    return e ? e->program : nullptr;
}

int Decode(uint16_t id, const void* packed, size_t packedSize, void* native, size_t nativeSize, size_t* consumed)
{
    if (consumed)
        *consumed = 0;
    const Program* program = FindProgram(id);
    if (program == nullptr)
        return kUnknownId;
    return DecodeRecord(*program, packed, packedSize, native, nativeSize, consumed);
}

} // namespace zel::codec

using namespace zel::codec;

extern "C" {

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
    return EncodeRecord(*program, native, nativeSize, out, outSize);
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
    publish(table);
}

int xc_GetLt(int32_t value)
{
    // Only entry 0 of the level-type table is ever set, to 0.
    return value == 0 ? 0 : -1;
}

unsigned char c_hton(unsigned char c)
{
    return ToNetwork(c);
}

unsigned char c_ntoh(unsigned char c)
{
    return FromNetwork(c);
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
