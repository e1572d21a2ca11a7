// The walk over a compiled layout's flat program in both directions. It never allocates; every packed
// byte is checked against its buffer before it is read or written, once per run of fixed-size steps
// and once per text or list.

#include "xw_proto/LayoutWalk.h"

#include <algorithm>
#include <cstring>

#include "LayoutPack.h"
#include "WideBytes.h"

namespace xw_proto::layout
{

// Eight characters at a time pass as they are when none is above 127 and the table keeps those.
void walk::convert(uint8_t* dst, const uint8_t* src, size_t n, const CharTable& t)
{
    if (n == 0)
        return;
    if (t.same)
    {
        std::memcpy(dst, src, n);
        return;
    }
    const uint8_t* map = t.map.data();
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const uint64_t w = wide::Load<uint64_t>(src + i);
        if (t.asciiSame && (w & 0x8080808080808080ull) == 0)
            wide::Store(dst + i, w);
        else
            walk::convert8(dst + i, src + i, map);
    }
    for (; i < n; ++i)
        dst[i] = map[src[i]];
}

namespace
{

using walk::convert;
using walk::convert8;
using walk::encodeRecords;
using walk::firstZeroBits;
using walk::packText;
using walk::put8;
using walk::Writer;
using wide::Load;
using wide::Store;
using wide::SwapRun;

template <typename T> T load(const uint8_t* src)
{
    return Load<T>(src);
}

template <typename T> void store(uint8_t* dst, T v)
{
    Store(dst, v);
}

// Whether any of the eight bytes of v is 0.
constexpr bool hasZero(uint64_t v)
{
    return firstZeroBits(v) != 0;
}

// Eight characters v (read from src) through the table into dst.
[[gnu::always_inline]] inline void convertChunk(uint8_t* dst, const uint8_t* src, uint64_t v,
                                                const CharTable& t)
{
    if (t.same || (t.asciiSame && (v & 0x8080808080808080ull) == 0))
        store(dst, v);
    else
        convert8(dst, src, t.map.data());
}

// Characters up to and including the first that the table makes 0, at most n of them, from src to
// dst (dst == nullptr only reads). Answers how many were taken; ended tells whether a NUL was among them.
// Eight at a time while none of them is 0, when no other character becomes 0.
template <bool Write>
size_t convertText(uint8_t* dst, const uint8_t* src, size_t n, const CharTable& t, bool& ended)
{
    size_t i = 0;
    if (t.onlyZeroIsZero)
    {
        for (; i + 8 <= n; i += 8)
        {
            const uint64_t v = load<uint64_t>(src + i);
            if (hasZero(v))
                break;
            if constexpr (Write)
                convertChunk(dst + i, src + i, v, t);
        }
    }
    for (; i < n; ++i)
    {
        const uint8_t c = t.map[src[i]];
        if constexpr (Write)
            dst[i] = c;
        if (c == 0)
        {
            ended = true;
            return i + 1;
        }
    }
    ended = false;
    return n;
}

// One fixed step from src to dst (packing: native to packed; unpacking: packed to native).
[[gnu::always_inline]] inline void fixedStep(const Step& s, uint8_t* dst, const uint8_t* src,
                                             const CharTable& chars)
{
    switch (s.kind)
    {
    case StepKind::COPY:
        std::memcpy(dst, src, s.count);
        break;
    case StepKind::SWAP2:
        SwapRun<uint16_t>(dst, src, s.count);
        break;
    case StepKind::SWAP4:
        SwapRun<uint32_t>(dst, src, s.count);
        break;
    case StepKind::SWAP8:
        SwapRun<uint64_t>(dst, src, s.count);
        break;
    case StepKind::CHARS:
        convert(dst, src, s.count, chars);
        break;
    default:
        break;
    }
}

// The steps of a fixed program (its packed size checked by the caller): packing reads the record at
// base and writes from p on, unpacking reads from p on and writes the record at base. Both answer the
// packed position after the record.
uint8_t* packFixed(const Program& program, const uint8_t* base, uint8_t* p, const CharTable& chars)
{
    for (const Step& s : program.steps)
    {
        fixedStep(s, p, base + s.offset, chars);
        p += s.bytes;
    }
    return p;
}

const uint8_t* unpackFixed(const Program& program, const uint8_t* p, uint8_t* base, const CharTable& chars)
{
    for (const Step& s : program.steps)
    {
        fixedStep(s, base + s.offset, p, chars);
        p += s.bytes;
    }
    return p;
}

// ---- packing -----------------------------------------------------------------------------------

// Checked: every run, text and list is checked against the room left; unchecked only when the output
// has room for the program's largest packing (lists still check their own).
template <bool Checked = true> Fault encodeSteps(const Program& program, const uint8_t* base, Writer& w);

// Packed length of a text of capacity characters: up to and including the first NUL; all of them when
// there is none.
size_t textLength(const uint8_t* src, size_t capacity)
{
    const void* nul = std::memchr(src, 0, capacity);
    return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - src) + 1 : capacity;
}

Fault encodeList(const Step& s, const uint8_t* base, Writer& w)
{
    if (!w.room(2))
        return Fault::NO_ROOM;
    const int16_t stored = load<int16_t>(base + s.offset);
    if (w.rules.counts == CountRule::REFUSE && (stored < 0 || stored > static_cast<int32_t>(s.count)))
        return Fault::BAD_COUNT;
    // A count outside 0..room would make the peer read elements that were never sent, or this side
    // read past the record: it goes out clamped. A negative count means the list holds nothing, so 0.
    const auto count = static_cast<uint16_t>(std::clamp<int32_t>(stored, 0, static_cast<int32_t>(s.count)));
    store(w.p, __builtin_bswap16(count));
    w.p += 2;
    const uint8_t* data = base + s.dataOffset;
    if (s.element == StepKind::NESTED)
        return encodeRecords(*s.sub, data, count, s.stride, w);
    const size_t bytes = size_t{count} * StepWidth(s.element);
    if (!w.room(bytes))
        return Fault::NO_ROOM;
    if (count == 0)
        return Fault::NONE;
    const Step run{s.element, s.element, count, 0, 0, 0, 0, 0, nullptr};
    fixedStep(run, w.p, data, *w.rules.chars);
    w.p += bytes;
    return Fault::NONE;
}

template <bool Checked> Fault encodeSteps(const Program& program, const uint8_t* base, Writer& w)
{
    // The output position stays in a register; the writer is brought up to date around the steps
    // that run elsewhere.
    uint8_t* p = w.p;
    const CharTable& chars = *w.rules.chars;
    const bool scratchTail = w.rules.scratchTail;
    for (const Step& s : program.steps)
    {
        const uint8_t* src = base + s.offset;
        if (IsFixedStep(s.kind))
        {
            if (Checked && s.run != 0 && static_cast<size_t>(w.end - p) < s.run)
                return Fault::NO_ROOM;
            fixedStep(s, p, src, chars);
            p += s.bytes;
            continue;
        }
        if (s.kind == StepKind::TEXT)
        {
            if (scratchTail && (!Checked || static_cast<size_t>(w.end - p) >= s.count))
            {
                p += packText(p, src, s.count, chars);
                continue;
            }
            // The bytes of the text alone: its exact length first.
            const size_t n = textLength(src, s.count);
            if (Checked && static_cast<size_t>(w.end - p) < n)
                return Fault::NO_ROOM;
            convert(p, src, n, chars);
            p += n;
            continue;
        }
        w.p = p;
        Fault f = Fault::NONE;
        switch (s.kind)
        {
        case StepKind::LIST:
            f = encodeList(s, base, w);
            break;
        case StepKind::REPEAT:
            f = encodeRecords(*s.sub, src, s.count, s.stride, w);
            break;
        default:
            return Fault::BAD_LAYOUT; // code 9 is decoded only
        }
        if (f != Fault::NONE)
            return f;
        p = w.p;
    }
    w.p = p;
    return Fault::NONE;
}

// ---- unpacking ---------------------------------------------------------------------------------

struct Reader
{
    const uint8_t* p;
    const uint8_t* end;
    const Rules& rules;

    size_t left() const { return static_cast<size_t>(end - p); }
    bool has(size_t n) const { return left() >= n; }
};

// Write == false reads the packed bytes and drops them (elements beyond a list's room); base is then
// not used.
template <bool Write> Fault decodeSteps(const Program& program, Reader& r, uint8_t* base);

// Unpacks count nested records of sub, stride bytes apart from data on.
Fault decodeRecords(const Program& sub, size_t count, uint32_t stride, Reader& r, uint8_t* data)
{
    if (sub.fixed)
    {
        if (!r.has(count * sub.fixedSize))
            return Fault::SHORT_INPUT;
        for (size_t i = 0; i < count; ++i)
            r.p = unpackFixed(sub, r.p, data + i * stride, *r.rules.chars);
        return Fault::NONE;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (const Fault f = decodeSteps<true>(sub, r, data + i * stride); f != Fault::NONE)
            return f;
    }
    return Fault::NONE;
}

// Skips count packed elements of a nested program.
Fault skipRecords(const Program& sub, size_t count, Reader& r)
{
    if (sub.fixed)
    {
        if (!r.has(count * sub.fixedSize))
            return Fault::SHORT_INPUT;
        r.p += count * sub.fixedSize;
        return Fault::NONE;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (const Fault f = decodeSteps<false>(sub, r, nullptr); f != Fault::NONE)
            return f;
    }
    return Fault::NONE;
}

// A received text from p on (end: the end of the body), into dst.
template <bool Write>
[[gnu::always_inline]] inline Fault decodeText(const Step& s, const uint8_t*& p, const uint8_t* end,
                                               const CharTable& chars, uint8_t* dst)
{
    bool ended = false;
    const size_t taken =
        convertText<Write>(dst, p, std::min<size_t>(s.count, static_cast<size_t>(end - p)), chars, ended);
    p += taken;
    if (!ended && taken < s.count)
        return Fault::SHORT_INPUT;
    // A received text always ends within its field.
    if constexpr (Write)
    {
        if (s.count >= 4)
            dst[s.count - 1] = 0;
    }
    return Fault::NONE;
}

template <bool Write> Fault decodeList(const Step& s, Reader& r, uint8_t* base)
{
    if (!r.has(2))
        return Fault::SHORT_INPUT;
    const uint16_t packed = __builtin_bswap16(load<uint16_t>(r.p));
    r.p += 2;
    uint16_t count = packed;
    if (r.rules.counts == CountRule::REFUSE)
    {
        if (count > s.count)
            return Fault::BAD_COUNT;
    }
    else if (static_cast<int16_t>(packed) < 0)
    {
        count = 0; // the sender had nothing to send
    }
    // Elements beyond the room are read and dropped, so the fields after the list stay in step.
    const uint16_t kept = static_cast<uint16_t>(std::min<uint32_t>(count, s.count));
    if constexpr (Write)
        store(base + s.offset, static_cast<int16_t>(kept));
    if (s.element != StepKind::NESTED)
    {
        const size_t width = StepWidth(s.element);
        if (!r.has(count * width))
            return Fault::SHORT_INPUT;
        if (Write && kept != 0)
        {
            const Step run{s.element, s.element, kept, 0, 0, 0, 0, 0, nullptr};
            fixedStep(run, base + s.dataOffset, r.p, *r.rules.chars);
        }
        r.p += count * width;
        return Fault::NONE;
    }
    if constexpr (Write)
    {
        if (const Fault f = decodeRecords(*s.sub, kept, s.stride, r, base + s.dataOffset); f != Fault::NONE)
            return f;
        return skipRecords(*s.sub, count - kept, r);
    }
    else
    {
        return skipRecords(*s.sub, count, r);
    }
}

template <bool Write> Fault decodeSteps(const Program& program, Reader& r, uint8_t* base)
{
    // The input position stays in a register; the reader is brought up to date around the steps that
    // run elsewhere.
    const uint8_t* p = r.p;
    const CharTable& chars = *r.rules.chars;
    for (const Step& s : program.steps)
    {
        if (IsFixedStep(s.kind))
        {
            if (s.run != 0)
            {
                if (static_cast<size_t>(r.end - p) < s.run)
                    return Fault::SHORT_INPUT;
                if constexpr (!Write)
                    p += s.run; // the whole run at once; its other steps do nothing
            }
            if constexpr (Write)
            {
                fixedStep(s, base + s.offset, p, chars);
                p += s.bytes;
            }
            continue;
        }
        uint8_t* dst = Write ? base + s.offset : nullptr;
        if (s.kind == StepKind::TEXT)
        {
            if (const Fault f = decodeText<Write>(s, p, r.end, chars, dst); f != Fault::NONE)
                return f;
            continue;
        }
        r.p = p;
        Fault f = Fault::NONE;
        switch (s.kind)
        {
        case StepKind::LIST:
        case StepKind::RECORDS:
            f = decodeList<Write>(s, r, base);
            break;
        case StepKind::REPEAT:
            if constexpr (Write)
                f = decodeRecords(*s.sub, s.count, s.stride, r, dst);
            else
                f = skipRecords(*s.sub, s.count, r);
            break;
        default:
            return Fault::BAD_LAYOUT;
        }
        if (f != Fault::NONE)
            return f;
        p = r.p;
    }
    r.p = p;
    return Fault::NONE;
}

} // namespace

Fault walk::encodeRecords(const Program& sub, const uint8_t* data, size_t count, uint32_t stride, Writer& w)
{
    if (sub.fixed)
    {
        if (!w.room(count * sub.fixedSize))
            return Fault::NO_ROOM;
        for (size_t i = 0; i < count; ++i)
            w.p = packFixed(sub, data + i * stride, w.p, *w.rules.chars);
        return Fault::NONE;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (const Fault f = encodeSteps(sub, data + i * stride, w); f != Fault::NONE)
            return f;
    }
    return Fault::NONE;
}

Fault Encode(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize, const Rules& rules,
             size_t& written)
{
    written = 0;
    if (!program.valid || !program.encodable)
        return Fault::BAD_LAYOUT;
    if (IsRoomy(program, outSize, rules))
        return EncodeRoomy(program, native, out, outSize, rules, written);
    walk::Writer w{out, out + outSize, rules};
    const Fault f = outSize < program.packedMax ? encodeSteps<true>(program, native, w)
                                                : encodeSteps<false>(program, native, w);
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
    const Fault f = decodeSteps<true>(program, r, native);
    if (f == Fault::NONE)
        consumed = static_cast<size_t>(r.p - packed);
    return f;
}

} // namespace xw_proto::layout
