// Preparation of a layout table, level digests, and the packer and unpacker that walk a message's
// layout entry by entry. The walk never allocates; every wire read and write and every native read and
// write is checked against its buffer before it is made.

#include "xw_proto/Marshal.h"
#include "xw_proto/WireCodePage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "xw_proto/ProtocolConstants.h"

namespace xw_proto
{
namespace
{

// ---- type codes --------------------------------------------------------------------------------

constexpr int kMaxDepth = 16;
// Layout addresses lie above this; smaller positive words are codes (or malformed).
constexpr int64_t kLowestAddress = 4096;
// Largest native image a layout may describe.
constexpr size_t kMaxNativeSize = size_t{1} << 24;
// Sizes beyond kMaxNativeSize saturate here while a layout is measured.
constexpr size_t kSaturated = kMaxNativeSize + 1;

bool IsArray(int64_t code)
{
    return IsFixedArrayCode(code) || IsCountedListCode(code);
}
bool IsAddress(int64_t code)
{
    return code >= kLowestAddress;
}
const int64_t* AsLayout(int64_t code)
{
    return reinterpret_cast<const int64_t*>(static_cast<intptr_t>(code));
}
size_t ScalarSize(int64_t code)
{
    return code == CODE_CHAR ? 1 : static_cast<size_t>(code);
}

size_t AlignUp(size_t p, size_t a)
{
    return (p + a - 1) & ~(a - 1);
}

// Word 0 of a layout, written by Prepare. Several connections may prepare tables that share layouts,
// so the word is read and written atomically; after the first preparation it never changes again.
int64_t LoadAlignment(const int64_t* layout)
{
    return std::atomic_ref<int64_t>(*const_cast<int64_t*>(layout)).load(std::memory_order_relaxed);
}
// Native alignment of a nested layout: its word 0, at least 1.
size_t NestedAlignment(const int64_t* layout)
{
    const int64_t a = LoadAlignment(layout);
    return a > 1 ? static_cast<size_t>(a) : 1;
}

size_t Saturate(size_t v)
{
    return std::min(v, kSaturated);
}

// Native position after the fields of layout, starting at p.
size_t MeasureFields(const int64_t* layout, size_t p);

// Native size and alignment of one element.
size_t ElementAlignment(int64_t code)
{
    return IsAddress(code) ? NestedAlignment(AsLayout(code)) : ScalarSize(code);
}
size_t ElementExtent(int64_t code)
{
    if (!IsAddress(code))
        return ScalarSize(code);
    const int64_t* nested = AsLayout(code);
    return Saturate(AlignUp(MeasureFields(nested, 0), NestedAlignment(nested)));
}

// Native position after n elements of code starting at p (each element at its own alignment).
size_t SkipElements(int64_t code, size_t n, size_t p)
{
    if (n == 0)
        return AlignUp(p, ElementAlignment(code));
    return Saturate(AlignUp(p, ElementAlignment(code)) + n * ElementExtent(code));
}

size_t MeasureFields(const int64_t* layout, size_t p)
{
    for (const int64_t* c = layout + 1; *c != CODE_END && p < kSaturated; ++c)
    {
        const int64_t code = *c;
        if (IsFixedArrayCode(code))
        {
            const int64_t element = *++c;
            p = element == CODE_CHAR ? p + static_cast<size_t>(-code)
                                     : SkipElements(element, static_cast<size_t>(-code), p);
        }
        else if (IsCountedListCode(code))
        {
            const int64_t element = *++c;
            p = SkipElements(element, static_cast<size_t>(ArrayLength(code)), AlignUp(p, 2) + 2);
        }
        else
        {
            p = SkipElements(code, 1, p);
        }
    }
    return Saturate(p);
}

// ---- preparation -------------------------------------------------------------------------------

[[noreturn]] void Fatal(const char* what, const int64_t* layout)
{
    std::fprintf(stderr, "xw_proto: unusable message table: %s (layout %p)\n", what,
                 static_cast<const void*>(layout));
    std::abort();
}

uint16_t Rotl2(uint16_t h)
{
    return static_cast<uint16_t>((h << 2) | (h >> 14));
}

int64_t AnalyseLayout(const int64_t* layout, uint16_t& h, int depth, bool store);

// Hash step and alignment of one element (a scalar or a nested layout).
int64_t AnalyseElement(int64_t code, const int64_t* owner, uint16_t& h, int depth, bool store)
{
    if (IsScalarCode(code))
    {
        h = static_cast<uint16_t>(Rotl2(h) ^ static_cast<uint16_t>(code));
        return code == CODE_CHAR ? 1 : code;
    }
    if (!IsAddress(code))
        Fatal("a word is neither a type code nor a layout", owner);
    h = static_cast<uint16_t>(Rotl2(h) ^ DIGEST_NESTED_ENTER);
    const int64_t a = AnalyseLayout(AsLayout(code), h, depth + 1, store);
    h = static_cast<uint16_t>(Rotl2(h) ^ DIGEST_NESTED_LEAVE);
    return a;
}

// Checks the layout's codes, continues the running hash over it, and stores its alignment (the
// largest alignment of its fields; 0 for a layout without fields) in word 0. A counted list counts at
// least 2 for its 16-bit count, as a compiler aligns a structure holding one. With store false the
// layout is only checked and hashed.
int64_t AnalyseLayout(const int64_t* layout, uint16_t& h, int depth, bool store)
{
    if (depth > kMaxDepth)
        Fatal("layouts nested deeper than 16 (a layout contains itself?)", layout);
    h = static_cast<uint16_t>(Rotl2(h) ^ DIGEST_LAYOUT_START);
    int64_t alignment = 0;
    for (size_t i = 1; layout[i] != CODE_END; ++i)
    {
        const int64_t code = layout[i];
        int64_t fieldAlignment;
        if (IsArray(code))
        {
            h = static_cast<uint16_t>(Rotl2(h) ^ static_cast<uint16_t>(code));
            const int64_t element = layout[++i];
            if (element == CODE_END)
                Fatal("an array code without element", layout);
            if (IsArray(element))
                Fatal("an array of arrays", layout);
            fieldAlignment = AnalyseElement(element, layout, h, depth, store);
            if (IsCountedListCode(code))
                fieldAlignment = std::max<int64_t>(fieldAlignment, 2);
        }
        else
        {
            fieldAlignment = AnalyseElement(code, layout, h, depth, store);
        }
        alignment = std::max(alignment, fieldAlignment);
    }
    h = static_cast<uint16_t>(Rotl2(h) ^ DIGEST_LAYOUT_END);
    if (store)
    {
        // The table's layouts belong to the application and are writable (X_MTABLE_TYPE holds int64_t*).
        std::atomic_ref<int64_t> word0(*const_cast<int64_t*>(layout));
        if (word0.load(std::memory_order_relaxed) != alignment)
            word0.store(alignment, std::memory_order_relaxed);
    }
    return alignment;
}

// ---- code pages ----------------------------------------------------------------------------------

constexpr std::array<uint8_t, 256> MakeIdentity()
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    return t;
}

constexpr const std::array<uint8_t, 256>& kToWire = Cp1251ToWire;
constexpr const std::array<uint8_t, 256>& kFromWire = WireToCp1251;
constexpr std::array<uint8_t, 256> kIdentity = MakeIdentity();

// ---- byte order ----------------------------------------------------------------------------------

template <typename T> T ToBig(T v)
{
    if constexpr (std::endian::native == std::endian::big || sizeof(T) == 1)
    {
        return v;
    }
    else if constexpr (sizeof(T) == 2)
    {
        return __builtin_bswap16(v);
    }
    else if constexpr (sizeof(T) == 4)
    {
        return __builtin_bswap32(v);
    }
    else
    {
        return __builtin_bswap64(v);
    }
}

// Copies one scalar, reversing its bytes when the wire order differs from the machine's.
template <typename T> void SwapCopy(uint8_t* to, const uint8_t* from)
{
    T v;
    std::memcpy(&v, from, sizeof v);
    v = ToBig(v);
    std::memcpy(to, &v, sizeof v);
}

// ---- the walk ------------------------------------------------------------------------------------

// One walk over a layout in either direction. The native side is the record (read when packing,
// written when unpacking), the wire side the body; positions are offsets into each.
template <bool kPack> class Walk
{
public:
    using NativePtr = std::conditional_t<kPack, const uint8_t*, uint8_t*>;
    using WirePtr = std::conditional_t<kPack, uint8_t*, const uint8_t*>;

    Walk(NativePtr native, size_t nativeSize, WirePtr wire, size_t wireSize, const uint8_t* chars)
        : native_(native), nativeSize_(nativeSize), wire_(wire), wireSize_(wireSize), chars_(chars)
    {
    }

    int Fields(const int64_t* layout, size_t& p)
    {
        for (const int64_t* c = layout + 1; *c != CODE_END; ++c)
        {
            const int64_t code = *c;
            int r;
            if (IsFixedArrayCode(code))
            {
                const int64_t element = *++c;
                r = element == CODE_CHAR ? Text(static_cast<size_t>(-code), p)
                                         : Array(element, static_cast<size_t>(-code), p);
            }
            else if (IsCountedListCode(code))
            {
                r = List(*++c, static_cast<size_t>(ArrayLength(code)), p);
            }
            else
            {
                r = Element(code, p);
            }
            if (r != 0)
                return r;
        }
        return 0;
    }

    size_t WirePosition() const { return w_; }

private:
    // Room for n more bytes on the wire side: the body's end when unpacking, the output's when packing.
    int WireRoom(size_t n) const
    {
        if (wireSize_ - w_ >= n)
            return 0;
        return kPack ? MARSHAL_NO_ROOM : MARSHAL_SHORT_BODY;
    }
    int NativeRoom(size_t p, size_t n) const
    {
        return p <= nativeSize_ && nativeSize_ - p >= n ? 0 : MARSHAL_NO_ROOM;
    }

    // The 16-bit count of a list (room already checked).
    void MoveCount(size_t p)
    {
        if constexpr (kPack)
        {
            SwapCopy<uint16_t>(wire_ + w_, native_ + p);
        }
        else
        {
            SwapCopy<uint16_t>(native_ + p, wire_ + w_);
        }
        w_ += 2;
    }

    void MoveChar(size_t p)
    {
        if constexpr (kPack)
        {
            wire_[w_] = chars_[native_[p]];
        }
        else
        {
            native_[p] = chars_[wire_[w_]];
        }
        ++w_;
    }

    int Element(int64_t code, size_t& p)
    {
        if (IsAddress(code))
        {
            const int64_t* nested = AsLayout(code);
            const size_t a = NestedAlignment(nested);
            p = AlignUp(p, a);
            if (int r = Fields(nested, p))
                return r;
            p = AlignUp(p, a);
            return 0;
        }
        if (code == CODE_CHAR)
        {
            if (int r = NativeRoom(p, 1))
                return r;
            if (int r = WireRoom(1))
                return r;
            MoveChar(p);
            ++p;
            return 0;
        }
        if (code == CODE_INT64)
            return Scalar<uint64_t>(p);
        if (code == CODE_INT32)
            return Scalar<uint32_t>(p);
        if (code == CODE_INT16)
            return Scalar<uint16_t>(p);
        return Scalar<uint8_t>(p);
    }

    // One integer at its own alignment, big-endian on the wire.
    template <typename T> int Scalar(size_t& p)
    {
        p = AlignUp(p, sizeof(T));
        if (int r = NativeRoom(p, sizeof(T)))
            return r;
        if (int r = WireRoom(sizeof(T)))
            return r;
        if constexpr (kPack)
        {
            SwapCopy<T>(wire_ + w_, native_ + p);
        }
        else
        {
            SwapCopy<T>(native_ + p, wire_ + w_);
        }
        w_ += sizeof(T);
        p += sizeof(T);
        return 0;
    }

    int Array(int64_t element, size_t n, size_t& p)
    {
        for (size_t i = 0; i < n; ++i)
        {
            if (int r = Element(element, p))
                return r;
        }
        return 0;
    }

    // A text of n characters: up to and including its first 0, the position then passes the whole field.
    // A received text of 4 or more characters always ends within its field.
    int Text(size_t n, size_t& p)
    {
        if (int r = NativeRoom(p, n))
            return r;
        // Characters that fit the wire side; the text must end (or fill its field) within them.
        const size_t limit = std::min(n, wireSize_ - w_);
        bool ended = false;
        for (size_t i = 0; i < limit; ++i)
        {
            MoveChar(p + i);
            // Only 0 converts to 0, so the wire byte tells whether the text ended, in both directions.
            if (wire_[w_ - 1] == 0)
            {
                ended = true;
                break;
            }
        }
        if (!ended && limit < n)
            return WireRoom(n - limit);
        if constexpr (!kPack)
        {
            if (n >= 4)
                native_[p + n - 1] = 0;
        }
        p += n;
        return 0;
    }

    // A counted list: 16-bit count at an even position, then count elements; the native position then
    // passes over the unused room (left as it is when packing, zeros when unpacking).
    int List(int64_t element, size_t room, size_t& p)
    {
        p = AlignUp(p, 2);
        if (int r = NativeRoom(p, 2))
            return r;
        if (int r = WireRoom(2))
            return r;
        size_t count;
        if constexpr (kPack)
        {
            int16_t n;
            std::memcpy(&n, native_ + p, sizeof n);
            if (n < 0 || static_cast<size_t>(n) > room)
                return MARSHAL_BAD_COUNT;
            count = static_cast<size_t>(n);
            MoveCount(p);
        }
        else
        {
            const size_t n = static_cast<size_t>(wire_[w_]) << 8 | wire_[w_ + 1];
            if (n > room)
                return MARSHAL_BAD_COUNT;
            count = n;
            MoveCount(p);
        }
        p += 2;
        if (int r = Array(element, count, p))
            return r;
        p = SkipElements(element, room - count, p);
        return 0;
    }

    NativePtr native_;
    size_t nativeSize_;
    WirePtr wire_;
    size_t wireSize_;
    size_t w_ = 0;
    const uint8_t* chars_;
};

} // namespace

uint8_t TextCharToWire(uint8_t c)
{
    return kToWire[c];
}
uint8_t TextCharFromWire(uint8_t c)
{
    return kFromWire[c];
}

uint16_t LayoutHash(const int64_t* layout)
{
    uint16_t h = 0;
    AnalyseLayout(layout, h, 0, false);
    return h;
}

std::unique_ptr<MarshalTable> MarshalTable::Prepare(const X_MTABLE_TYPE* table)
{
    if (table == nullptr)
        return nullptr;
    std::unique_ptr<MarshalTable> prepared(new (std::nothrow) MarshalTable);
    if (!prepared)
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
    prepared->highest_ = highest;

    try
    {
        prepared->entries_.reserve(count);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const X_MTABLE_TYPE& e = table[i];
        if (e.layout == nullptr)
            Fatal("a message without layout", nullptr);
        uint16_t h = 0;
        AnalyseLayout(e.layout, h, 0, true);
        const size_t size = MeasureFields(e.layout, 0);
        if (size > kMaxNativeSize)
            Fatal("a layout larger than 16 MiB", e.layout);
        // A message below level 0 counts from level 0.
        for (int level = std::max<int>(e.level, 0); level <= highest; ++level)
            prepared->levelHashes_[level] ^= h;
        prepared->entries_.push_back({e.id, e.layout, e.level, static_cast<uint32_t>(size)});
    }
    std::stable_sort(prepared->entries_.begin(), prepared->entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return prepared;
}

const MarshalTable::Entry* MarshalTable::Find(uint32_t id) const
{
    auto it = std::lower_bound(entries_.begin(), entries_.end(), id,
                               [](const Entry& e, uint32_t key) { return e.id < key; });
    return it != entries_.end() && it->id == id ? &*it : nullptr;
}

uint16_t MarshalTable::LevelHash(int level) const
{
    return level >= 0 && level < LEVEL_COUNT ? levelHashes_[level] : 0;
}

uint32_t MarshalTable::LevelDigest(int level) const
{
    return xw_proto::LevelDigest(LevelHash(level));
}

int MarshalTable::Pack(uint32_t id, const void* native, size_t nativeSize, void* out, size_t outSize,
                       TextMode mode) const
{
    const Entry* e = Find(id);
    if (e == nullptr)
        return MARSHAL_UNKNOWN_ID;
    if (nativeSize == LAYOUT_IMAGE)
        nativeSize = e->nativeSize;
    if (nativeSize < e->nativeSize || (native == nullptr && e->nativeSize != 0))
        return MARSHAL_NO_ROOM;
    outSize = std::min(outSize, static_cast<size_t>(INT32_MAX));
    if (out == nullptr)
        outSize = 0;
    Walk<true> walk(static_cast<const uint8_t*>(native), nativeSize, static_cast<uint8_t*>(out), outSize,
                    mode == TextMode::CONVERT ? kToWire.data() : kIdentity.data());
    size_t p = 0;
    if (int r = walk.Fields(e->layout, p))
        return r;
    return static_cast<int>(walk.WirePosition());
}

int MarshalTable::Unpack(uint32_t id, const void* body, size_t bodySize, void* record, size_t recordSize,
                         TextMode mode, size_t* consumed) const
{
    if (consumed != nullptr)
        *consumed = 0;
    const Entry* e = Find(id);
    if (e == nullptr)
        return MARSHAL_UNKNOWN_ID;
    const size_t rounded = AlignUp(e->nativeSize, 8);
    if (rounded > recordSize || (record == nullptr && rounded != 0))
        return MARSHAL_NO_ROOM;
    if (body == nullptr)
        bodySize = 0;
    if (rounded != 0)
        std::memset(record, 0, rounded);
    Walk<false> walk(static_cast<uint8_t*>(record), e->nativeSize, static_cast<const uint8_t*>(body),
                     bodySize, mode == TextMode::CONVERT ? kFromWire.data() : kIdentity.data());
    size_t p = 0;
    if (int r = walk.Fields(e->layout, p))
        return r;
    if (consumed != nullptr)
        *consumed = walk.WirePosition();
    return static_cast<int>(rounded);
}

} // namespace xw_proto
