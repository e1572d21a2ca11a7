// The walk over a compiled layout in both directions. It never allocates; every packed byte is checked
// against its buffer before it is read or written.

#include "xw_proto/LayoutWalk.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace xw_proto::layout
{
namespace
{

constexpr std::array<uint8_t, 256> makeSame()
{
    std::array<uint8_t, 256> t{};
    for (size_t c = 0; c < t.size(); ++c)
        t[c] = static_cast<uint8_t>(c);
    return t;
}
constexpr std::array<uint8_t, 256> kSame = makeSame();

template <typename T> T load(const uint8_t* src)
{
    T v;
    std::memcpy(&v, src, sizeof v);
    return v;
}

template <typename T> void store(uint8_t* dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}

// ---- packing -----------------------------------------------------------------------------------

struct Writer
{
    uint8_t* p;
    uint8_t* end;
    const Rules& rules;

    bool room(size_t n) const { return static_cast<size_t>(end - p) >= n; }
    void put2(uint16_t v)
    {
        v = __builtin_bswap16(v);
        std::memcpy(p, &v, 2);
        p += 2;
    }
    void put4(uint32_t v)
    {
        v = __builtin_bswap32(v);
        std::memcpy(p, &v, 4);
        p += 4;
    }
    void put8(uint64_t v)
    {
        v = __builtin_bswap64(v);
        std::memcpy(p, &v, 8);
        p += 8;
    }
};

Fault encodeFields(const Program& program, const uint8_t* base, Writer& w);

Fault encodeElement(OpKind kind, const Program* sub, const uint8_t* src, Writer& w)
{
    switch (kind)
    {
    case OpKind::U8:
        if (!w.room(1))
            return Fault::NO_ROOM;
        *w.p++ = *src;
        return Fault::NONE;
    case OpKind::Char:
        if (!w.room(1))
            return Fault::NO_ROOM;
        *w.p++ = w.rules.chars[*src];
        return Fault::NONE;
    case OpKind::U16:
        if (!w.room(2))
            return Fault::NO_ROOM;
        w.put2(load<uint16_t>(src));
        return Fault::NONE;
    case OpKind::U32:
        if (!w.room(4))
            return Fault::NO_ROOM;
        w.put4(load<uint32_t>(src));
        return Fault::NONE;
    case OpKind::U64:
        if (!w.room(8))
            return Fault::NO_ROOM;
        w.put8(load<uint64_t>(src));
        return Fault::NONE;
    case OpKind::Nested:
        return encodeFields(*sub, src, w);
    default:
        return Fault::BAD_LAYOUT;
    }
}

Fault encodeText(const Op& op, const uint8_t* src, Writer& w)
{
    // Up to and including the first NUL; all N characters when there is none.
    const void* nul = std::memchr(src, 0, op.capacity);
    const size_t n =
        nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - src) + 1 : op.capacity;
    if (!w.room(n))
        return Fault::NO_ROOM;
    for (size_t i = 0; i < n; ++i)
        *w.p++ = w.rules.chars[src[i]];
    return Fault::NONE;
}

Fault encodeList(const Op& op, const uint8_t* base, Writer& w)
{
    if (!w.room(2))
        return Fault::NO_ROOM;
    const int16_t stored = load<int16_t>(base + op.offset);
    if (w.rules.counts == CountRule::REFUSE && (stored < 0 || stored > op.capacity))
        return Fault::BAD_COUNT;
    // A count outside 0..room would make the peer read elements that were never sent, or this side
    // read past the record: it goes out clamped. A negative count means the list holds nothing, so 0.
    const auto count = static_cast<uint16_t>(std::clamp<int>(stored, 0, op.capacity));
    w.put2(count);
    const uint8_t* data = base + op.dataOffset;
    if (op.element == OpKind::U8)
    {
        if (!w.room(count))
            return Fault::NO_ROOM;
        std::memcpy(w.p, data, count);
        w.p += count;
        return Fault::NONE;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (const Fault f = encodeElement(op.element, op.sub, data + i * op.elementSize, w); f != Fault::NONE)
            return f;
    }
    return Fault::NONE;
}

Fault encodeFields(const Program& program, const uint8_t* base, Writer& w)
{
    for (const Op& op : program.ops)
    {
        const uint8_t* src = base + op.offset;
        Fault f = Fault::NONE;
        switch (op.kind)
        {
        case OpKind::Chars:
            f = encodeText(op, src, w);
            break;
        case OpKind::Array:
            for (uint32_t i = 0; i < op.capacity && f == Fault::NONE; ++i)
                f = encodeElement(op.element, op.sub, src + i * op.elementSize, w);
            break;
        case OpKind::List:
            f = encodeList(op, base, w);
            break;
        case OpKind::RecordList:
            return Fault::BAD_LAYOUT;
        default:
            f = encodeElement(op.kind, op.sub, src, w);
            break;
        }
        if (f != Fault::NONE)
            return f;
    }
    return Fault::NONE;
}

// ---- unpacking ---------------------------------------------------------------------------------

struct Reader
{
    const uint8_t* p;
    const uint8_t* end;
    const Rules& rules;

    bool has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
    uint16_t get2()
    {
        const uint16_t v = load<uint16_t>(p);
        p += 2;
        return __builtin_bswap16(v);
    }
    uint32_t get4()
    {
        const uint32_t v = load<uint32_t>(p);
        p += 4;
        return __builtin_bswap32(v);
    }
    uint64_t get8()
    {
        const uint64_t v = load<uint64_t>(p);
        p += 8;
        return __builtin_bswap64(v);
    }
};

// dst == nullptr reads the packed bytes and drops them (elements beyond a list's room).
Fault decodeFields(const Program& program, Reader& r, uint8_t* base);

Fault decodeElement(OpKind kind, const Program* sub, Reader& r, uint8_t* dst)
{
    switch (kind)
    {
    case OpKind::U8:
    case OpKind::Char:
    {
        if (!r.has(1))
            return Fault::SHORT_INPUT;
        const uint8_t v = *r.p++;
        if (dst != nullptr)
            *dst = kind == OpKind::Char ? r.rules.chars[v] : v;
        return Fault::NONE;
    }
    case OpKind::U16:
    {
        if (!r.has(2))
            return Fault::SHORT_INPUT;
        const uint16_t v = r.get2();
        if (dst != nullptr)
            store(dst, v);
        return Fault::NONE;
    }
    case OpKind::U32:
    {
        if (!r.has(4))
            return Fault::SHORT_INPUT;
        const uint32_t v = r.get4();
        if (dst != nullptr)
            store(dst, v);
        return Fault::NONE;
    }
    case OpKind::U64:
    {
        if (!r.has(8))
            return Fault::SHORT_INPUT;
        const uint64_t v = r.get8();
        if (dst != nullptr)
            store(dst, v);
        return Fault::NONE;
    }
    case OpKind::Nested:
        return decodeFields(*sub, r, dst);
    default:
        return Fault::BAD_LAYOUT;
    }
}

Fault decodeText(const Op& op, Reader& r, uint8_t* dst)
{
    for (uint32_t i = 0; i < op.capacity; ++i)
    {
        if (!r.has(1))
            return Fault::SHORT_INPUT;
        const uint8_t c = r.rules.chars[*r.p++];
        if (dst != nullptr)
            dst[i] = c;
        if (c == 0)
            break;
    }
    // A received text always ends within its field.
    if (dst != nullptr && op.capacity >= 4)
        dst[op.capacity - 1] = 0;
    return Fault::NONE;
}

Fault decodeList(const Op& op, Reader& r, uint8_t* base)
{
    if (!r.has(2))
        return Fault::SHORT_INPUT;
    const uint16_t packed = r.get2();
    uint16_t count = packed;
    if (r.rules.counts == CountRule::REFUSE)
    {
        if (count > op.capacity)
            return Fault::BAD_COUNT;
    }
    else if (static_cast<int16_t>(packed) < 0)
    {
        count = 0; // the sender had nothing to send
    }
    const uint16_t kept = std::min<uint16_t>(count, op.capacity);
    if (base != nullptr)
        store(base + op.offset, static_cast<int16_t>(kept));
    uint8_t* data = base != nullptr ? base + op.dataOffset : nullptr;
    if (op.element == OpKind::U8)
    {
        // Elements beyond the room are read and dropped, so the fields after the list stay in step.
        if (!r.has(count))
            return Fault::SHORT_INPUT;
        if (data != nullptr)
            std::memcpy(data, r.p, kept);
        r.p += count;
        return Fault::NONE;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t* dst = data != nullptr && i < kept ? data + i * op.elementSize : nullptr;
        if (const Fault f = decodeElement(op.element, op.sub, r, dst); f != Fault::NONE)
            return f;
    }
    return Fault::NONE;
}

Fault decodeFields(const Program& program, Reader& r, uint8_t* base)
{
    for (const Op& op : program.ops)
    {
        uint8_t* dst = base != nullptr ? base + op.offset : nullptr;
        Fault f = Fault::NONE;
        switch (op.kind)
        {
        case OpKind::Chars:
            f = decodeText(op, r, dst);
            break;
        case OpKind::Array:
            for (uint32_t i = 0; i < op.capacity && f == Fault::NONE; ++i)
                f = decodeElement(op.element, op.sub, r, dst != nullptr ? dst + i * op.elementSize : nullptr);
            break;
        case OpKind::List:
        case OpKind::RecordList:
            f = decodeList(op, r, base);
            break;
        default:
            f = decodeElement(op.kind, op.sub, r, dst);
            break;
        }
        if (f != Fault::NONE)
            return f;
    }
    return Fault::NONE;
}

} // namespace

const uint8_t* SameChars()
{
    return kSame.data();
}

Fault Encode(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize, const Rules& rules,
             size_t& written)
{
    written = 0;
    if (!program.valid || !program.encodable)
        return Fault::BAD_LAYOUT;
    Writer w{out, out + outSize, rules};
    const Fault f = encodeFields(program, native, w);
    if (f == Fault::NONE)
        written = static_cast<size_t>(w.p - out);
    return f;
}

Fault Decode(const Program& program, const uint8_t* packed, size_t packedSize, uint8_t* native,
             const Rules& rules, size_t& consumed)
{
    consumed = 0;
    if (!program.valid)
        return Fault::BAD_LAYOUT;
    Reader r{packed, packed + packedSize, rules};
    const Fault f = decodeFields(program, r, native);
    if (f == Fault::NONE)
        consumed = static_cast<size_t>(r.p - packed);
    return f;
}

} // namespace xw_proto::layout
