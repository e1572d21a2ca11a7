// A connection's prepared layout table: the entries sorted by id over their compiled layouts, the level
// digests, and packing and unpacking by the shared layout walk with this library's rules (text mode of
// the connection, counts outside a list's room refused).

#include "xw_proto/Marshal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "xw_proto/LayoutWalk.h"
#include "xw_proto/ProtocolConstants.h"
#include "xw_proto/WireCodePage.h"

namespace xw_proto
{
namespace
{

[[noreturn]] void Fatal(const char* what, const int64_t* layout)
{
    std::fprintf(stderr, "xw_proto: unusable message table: %s (layout %p)\n", what,
                 static_cast<const void*>(layout));
    std::abort();
}

size_t AlignUp8(size_t n)
{
    return (n + 7) & ~size_t{7};
}

// Slot of an id in an index of 2^(32 - shift) slots.
uint32_t Slot(uint32_t id, uint32_t shift)
{
    return static_cast<uint32_t>((id * 0x9E3779B1u) >> shift);
}

// Packing's rules by text mode: the output after the packed bytes is scratch (Pack's contract).
constexpr layout::Rules kPackConverted{&layout::TO_WIRE_CHARS, layout::CountRule::REFUSE, true};
constexpr layout::Rules kPackAsIs{&layout::SAME_CHARS, layout::CountRule::REFUSE, true};

static_assert(kPackConverted.scratchTail && kPackAsIs.scratchTail && layout::TO_WIRE_CHARS.asciiSame &&
                  layout::SAME_CHARS.same,
              "both packing rules allow the roomy path");

const layout::Rules& PackRules(TextMode mode)
{
    return mode == TextMode::CONVERT ? kPackConverted : kPackAsIs;
}

layout::Rules UnpackRules(TextMode mode)
{
    return {mode == TextMode::CONVERT ? &layout::FROM_WIRE_CHARS : &layout::SAME_CHARS,
            layout::CountRule::REFUSE, false};
}

int Result(layout::Fault fault)
{
    switch (fault)
    {
    case layout::Fault::SHORT_INPUT:
        return MARSHAL_SHORT_BODY;
    case layout::Fault::BAD_COUNT:
        return MARSHAL_BAD_COUNT;
    case layout::Fault::NO_ROOM:
        return MARSHAL_NO_ROOM;
    case layout::Fault::NONE:
    case layout::Fault::BAD_LAYOUT:
        break; // a prepared table holds no layout the walk refuses
    }
    return MARSHAL_UNKNOWN_ID;
}

} // namespace

uint8_t TextCharToWire(uint8_t c)
{
    return Cp1251ToWire[c];
}
uint8_t TextCharFromWire(uint8_t c)
{
    return WireToCp1251[c];
}

std::unique_ptr<MarshalTable> MarshalTable::Prepare(const X_MTABLE_TYPE* table)
{
    if (table == nullptr)
        return nullptr;
    size_t count = 0;
    int highest = 0;
    for (; table[count].id != 0; ++count)
        highest = std::max<int>(highest, table[count].level);
    if (highest >= LEVEL_COUNT)
    {
        std::fprintf(stderr, "xw_proto: unusable message table: protocol level %d is not below %d\n", highest,
                     LEVEL_COUNT);
        std::abort();
    }

    try
    {
        std::unique_ptr<MarshalTable> prepared(new MarshalTable);
        prepared->highest_ = highest;
        prepared->entries_.reserve(count);
        for (size_t i = 0; i < count; ++i)
        {
            const X_MTABLE_TYPE& e = table[i];
            if (e.layout == nullptr)
                Fatal(layout::RefusalText(layout::Refusal::NO_LAYOUT), nullptr);
            const layout::Program* program = prepared->compiler_.Compile(e.layout);
            // The table is part of the program, not input: a layout it cannot walk is a build fault.
            if (!program->valid)
                Fatal(layout::RefusalText(program->refusal), program->refused);
            layout::StoreAlignments(*program, layout::EmptyLayoutWord::CLEAR);
            // A packed record is never larger than its native image.
            prepared->entries_.push_back(
                {e.id, program->end, e.layout, e.level, static_cast<uint32_t>(program->packedMax), program});
        }
        // The highest level was checked above, so the hashes have room for every level.
        layout::LevelHashes(table, prepared->levelHashes_, prepared->highest_);
        std::stable_sort(prepared->entries_.begin(), prepared->entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.id < b.id; });
        prepared->buildIndex();
        return prepared;
    }
    catch (const std::bad_alloc&)
    {
        // The caller reports the failed allocation for its connection.
        return nullptr;
    }
}

void MarshalTable::buildIndex()
{
    low_.fill(NO_ENTRY);
    for (size_t i = entries_.size(); i-- > 0;)
        if (entries_[i].id < LOW_IDS && i < NO_ENTRY)
            low_[entries_[i].id] = static_cast<uint16_t>(i); // the first entry of an id counts
    // Tables longer than the index can number are searched instead.
    if (entries_.empty() || entries_.size() >= NO_ENTRY / 4)
        return;
    uint32_t bits = 2;
    while ((size_t{1} << bits) < entries_.size() * 4)
        ++bits;
    indexShift_ = 32 - bits;
    index_.assign(size_t{1} << bits, NO_ENTRY);
    const uint32_t mask = (uint32_t{1} << bits) - 1;
    for (size_t i = 0; i < entries_.size(); ++i)
    {
        if (i > 0 && entries_[i - 1].id == entries_[i].id)
            continue; // the first entry of an id counts
        uint32_t slot = Slot(entries_[i].id, indexShift_);
        while (index_[slot] != NO_ENTRY)
            slot = (slot + 1) & mask;
        index_[slot] = static_cast<uint16_t>(i);
    }
}

[[gnu::always_inline]] inline const MarshalTable::Entry* MarshalTable::lookup(uint32_t id) const
{
    if (id < LOW_IDS)
    {
        const uint16_t i = low_[id];
        if (i != NO_ENTRY)
            return &entries_[i];
        if (entries_.size() < NO_ENTRY)
            return nullptr;
    }
    if (!index_.empty())
    {
        const uint32_t mask = static_cast<uint32_t>(index_.size() - 1);
        for (uint32_t slot = Slot(id, indexShift_);; slot = (slot + 1) & mask)
        {
            const uint16_t i = index_[slot];
            if (i == NO_ENTRY)
                return nullptr;
            if (entries_[i].id == id)
                return &entries_[i];
        }
    }
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, uint32_t key) { return e.id < key; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

const MarshalTable::Entry* MarshalTable::Find(uint32_t id) const
{
    return lookup(id);
}

uint16_t MarshalTable::LevelHash(int level) const
{
    return level >= 0 && level < LEVEL_COUNT ? levelHashes_[level] : 0;
}

uint32_t MarshalTable::LevelDigest(int level) const
{
    return xw_proto::LevelDigest(LevelHash(level));
}

// The roomy path of an entry with native bytes, when the call allows it (Pack's usual call): a whole record
// into an output with room for its largest packing. Both packing rules allow the roomy path (IsRoomy). A
// prepared table's programs are valid and encodable (code 9 is refused by its compiler).
#define XW_PACK_ROOMY(e)                                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        if (out != nullptr && outSize >= (e).packedMax && native != nullptr &&                               \
            (nativeSize == LAYOUT_IMAGE || nativeSize >= (e).nativeSize)) [[likely]]                         \
        {                                                                                                    \
            auto* const to = static_cast<uint8_t*>(out);                                                     \
            const layout::Packed packed =                                                                    \
                layout::PackRoomy(*(e).program, static_cast<const uint8_t*>(native), to, PackRules(mode));   \
            return packed.end != nullptr ? static_cast<int>(packed.end - to) : Result(packed.fault);         \
        }                                                                                                    \
    } while (0)

int MarshalTable::Pack(uint32_t id, const void* native, size_t nativeSize, void* out, size_t outSize,
                       TextMode mode) const
{
    // A message of the low ids, found by its position alone; any other call as packById takes it.
    if (id < LOW_IDS && low_[id] != NO_ENTRY) [[likely]]
    {
        const Entry& e = entries_[low_[id]];
        if (e.nativeSize == 0)
            return 0;
        XW_PACK_ROOMY(e);
    }
    return packById(id, native, nativeSize, out, outSize, mode);
}

int MarshalTable::packById(uint32_t id, const void* native, size_t nativeSize, void* out, size_t outSize,
                           TextMode mode) const
{
    const Entry* e = lookup(id);
    if (e == nullptr)
        return MARSHAL_UNKNOWN_ID;
    // A message without native bytes packs to nothing: the control messages (no fields), and records of
    // empty nested layouts only.
    if (e->nativeSize == 0)
        return 0;
    XW_PACK_ROOMY(*e);
    return packChecked(*e, native, nativeSize, out, outSize, mode);
}

#undef XW_PACK_ROOMY

int MarshalTable::packChecked(const Entry& e, const void* native, size_t nativeSize, void* out,
                              size_t outSize, TextMode mode)
{
    if ((nativeSize != LAYOUT_IMAGE && nativeSize < e.nativeSize) || native == nullptr)
        return MARSHAL_NO_ROOM;
    if (out == nullptr)
        outSize = 0;
    else if (outSize > static_cast<size_t>(INT32_MAX))
        outSize = INT32_MAX;
    size_t written = 0;
    const layout::Fault f = layout::Encode(*e.program, static_cast<const uint8_t*>(native),
                                           static_cast<uint8_t*>(out), outSize, PackRules(mode), written);
    if (f != layout::Fault::NONE)
        return Result(f);
    return static_cast<int>(written);
}

int MarshalTable::Unpack(uint32_t id, const void* body, size_t bodySize, void* record, size_t recordSize,
                         TextMode mode, size_t* consumed) const
{
    if (consumed != nullptr)
        *consumed = 0;
    const Entry* e = lookup(id);
    if (e == nullptr)
        return MARSHAL_UNKNOWN_ID;
    const size_t rounded = AlignUp8(e->nativeSize);
    if (rounded > recordSize || (record == nullptr && rounded != 0))
        return MARSHAL_NO_ROOM;
    if (body == nullptr)
        bodySize = 0;
    if (rounded != 0)
        std::memset(record, 0, rounded);
    size_t read = 0;
    const layout::Fault f = layout::Decode(*e->program, static_cast<const uint8_t*>(body), bodySize,
                                           static_cast<uint8_t*>(record), UnpackRules(mode), read);
    if (f != layout::Fault::NONE)
        return Result(f);
    if (consumed != nullptr)
        *consumed = read;
    return static_cast<int>(rounded);
}

} // namespace xw_proto
