// The walk over a compiled layout's flat program in both directions. It never allocates; every packed
// byte is checked against its buffer before it is read or written, once per run of fixed-size steps
// and once per text or list.

#include "xw_proto/LayoutWalk.h"

#include <algorithm>
#include <cstring>

#include "WideBytes.h"

namespace xw_proto::layout
{
namespace
{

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

// Eight characters through the table.
[[gnu::always_inline]] inline void convert8(uint8_t* dst, const uint8_t* src, const uint8_t* map)
{
    dst[0] = map[src[0]];
    dst[1] = map[src[1]];
    dst[2] = map[src[2]];
    dst[3] = map[src[3]];
    dst[4] = map[src[4]];
    dst[5] = map[src[5]];
    dst[6] = map[src[6]];
    dst[7] = map[src[7]];
}

// n characters from src to dst through the table; eight at a time pass as they are when none is above
// 127 and the table keeps those.
void convert(uint8_t* dst, const uint8_t* src, size_t n, const CharTable& t)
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
        const uint64_t w = load<uint64_t>(src + i);
        if (t.asciiSame && (w & 0x8080808080808080ull) == 0)
            store(dst + i, w);
        else
            convert8(dst + i, src + i, map);
    }
    for (; i < n; ++i)
        dst[i] = map[src[i]];
}

// Whether any of the eight bytes of v is 0.
constexpr bool hasZero(uint64_t v)
{
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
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

// The high bit of the first 0 byte of v (little-endian), with higher bits after it that mean nothing;
// 0 when no byte of v is 0.
constexpr uint64_t firstZeroBits(uint64_t v)
{
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// Eight characters v through the table into dst.
[[gnu::always_inline]] inline void put8(uint8_t* dst, uint64_t v, const CharTable& t)
{
    if (t.same || (t.asciiSame && (v & 0x8080808080808080ull) == 0))
    {
        store(dst, v);
        return;
    }
    uint8_t bytes[8];
    std::memcpy(bytes, &v, sizeof bytes);
    convert8(dst, bytes, t.map.data());
}

// Packs a text of capacity characters from src into dst, which has room for all of them: up to and
// including its first NUL, through the table. Bytes of dst after the packed text, up to the capacity,
// may be written as well (Rules::scratchTail). Answers the packed length. Eight characters at a time: the
// length search and the conversion read each word once.
[[gnu::always_inline]] inline size_t packText(uint8_t* dst, const uint8_t* src, size_t capacity,
                                              const CharTable& t)
{
    size_t i = 0;
    for (; i + 8 <= capacity; i += 8)
    {
        const uint64_t v = load<uint64_t>(src + i);
        put8(dst + i, v, t);
        if (const uint64_t zero = firstZeroBits(v); zero != 0)
            return i + static_cast<size_t>(__builtin_ctzll(zero) >> 3) + 1;
    }
    if (i == capacity)
        return capacity;
    if (capacity >= 8)
    {
        // The last eight characters of the field; those before i hold no NUL and are written again
        // as they were.
        const size_t from = capacity - 8;
        const uint64_t v = load<uint64_t>(src + from);
        put8(dst + from, v, t);
        const uint64_t zero = firstZeroBits(v);
        return zero != 0 ? from + static_cast<size_t>(__builtin_ctzll(zero) >> 3) + 1 : capacity;
    }
    for (; i < capacity; ++i)
    {
        const uint8_t c = src[i];
        dst[i] = t.map[c];
        if (c == 0)
            return i + 1;
    }
    return capacity;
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

struct Writer
{
    uint8_t* p;
    uint8_t* end;
    const Rules& rules;

    bool room(size_t n) const { return static_cast<size_t>(end - p) >= n; }
};

// Checked: every run, text and list is checked against the room left; unchecked only when the output
// has room for the program's largest packing (lists still check their own).
template <bool Checked = true> Fault encodeSteps(const Program& program, const uint8_t* base, Writer& w);

// count nested records of sub, stride bytes apart from data on.
Fault encodeRecords(const Program& sub, const uint8_t* data, size_t count, uint32_t stride, Writer& w)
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

// ---- packing with room for the largest packing ----------------------------------------------------
//
// The output has room for the program's largest packing, the bytes after the packed ones are scratch
// and the character table keeps every character below 128: nothing is checked but list counts, and a
// text moves as one 16-byte window where its step allows it.

// A text of a wide step: its window holds its first 16 characters. Same: the table keeps every
// character (else it keeps those below 128). Answers the packed position after the text.
template <bool Same>
[[gnu::always_inline]] inline uint8_t* packWideText(const Step& s, uint8_t* p, const uint8_t* src,
                                                    const CharTable& chars)
{
    const wide::Window window = wide::ReadWindow(src);
    const unsigned stop = window.zeros | s.stop;
    if (stop != 0)
    {
        // Up to and including the first NUL, or the last character of a text of at most 16: the window
        // bits up to and including the lowest of stop.
        const size_t n = static_cast<unsigned>(__builtin_ctz(stop)) + 1u;
        if (Same || (window.highs & (stop ^ (stop - 1))) == 0)
            wide::WriteWindow(p, window);
        else
            convert(p, src, n, chars);
        return p + n;
    }
    // Sixteen characters without NUL of a longer text; the rest by word.
    if (Same || window.highs == 0)
        wide::WriteWindow(p, window);
    else
        convert(p, src, 16, chars);
    return p + 16 + packText(p + 16, src + 16, s.count - 16, chars);
}

// A text of 8 to 16 characters whose window does not fit: its first eight characters, then, when
// they hold no NUL, its last eight (those in between written twice). Same as for packWideText.
template <bool Same>
[[gnu::always_inline]] inline uint8_t* packPairText(const Step& s, uint8_t* p, const uint8_t* src,
                                                    const CharTable& chars)
{
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t head = load<uint64_t>(src);
    if (const uint64_t zero = firstZeroBits(head); zero != 0)
    {
        const size_t n = static_cast<unsigned>(__builtin_ctzll(zero)) / 8u + 1u;
        if (Same || (head & kHigh) == 0)
            store(p, head);
        else
            convert(p, src, n, chars);
        return p + n;
    }
    const size_t from = s.count - 8;
    const uint64_t tail = load<uint64_t>(src + from);
    const uint64_t zero = firstZeroBits(tail);
    const size_t n = zero != 0 ? from + static_cast<unsigned>(__builtin_ctzll(zero)) / 8u + 1u : s.count;
    if (Same || ((head | tail) & kHigh) == 0)
    {
        store(p, head);
        store(p + from, tail);
    }
    else
    {
        convert(p, src, n, chars);
    }
    return p + n;
}

// A counted list; p is the packed position and is moved past the list.
[[gnu::always_inline]] inline Fault packListRoomy(const Step& s, const uint8_t* base, uint8_t*& p, Writer& w)
{
    const int16_t stored = load<int16_t>(base + s.offset);
    if (w.rules.counts == CountRule::REFUSE && (stored < 0 || stored > static_cast<int32_t>(s.count)))
        return Fault::BAD_COUNT;
    const auto count = static_cast<uint16_t>(std::clamp<int32_t>(stored, 0, static_cast<int32_t>(s.count)));
    store(p, __builtin_bswap16(count));
    p += 2;
    const uint8_t* data = base + s.dataOffset;
    switch (s.element)
    {
    case StepKind::COPY:
        std::memcpy(p, data, count);
        p += count;
        return Fault::NONE;
    case StepKind::SWAP2:
        SwapRun<uint16_t>(p, data, count);
        p += size_t{count} * 2;
        return Fault::NONE;
    case StepKind::SWAP4:
        SwapRun<uint32_t>(p, data, count);
        p += size_t{count} * 4;
        return Fault::NONE;
    case StepKind::SWAP8:
        SwapRun<uint64_t>(p, data, count);
        p += size_t{count} * 8;
        return Fault::NONE;
    case StepKind::CHARS:
        convert(p, data, count, *w.rules.chars);
        p += count;
        return Fault::NONE;
    default:
    {
        w.p = p;
        const Fault f = encodeRecords(*s.sub, data, count, s.stride, w);
        p = w.p;
        return f;
    }
    }
}

// The program's steps into an output with room for its largest packing. Same: the character table
// keeps every character (else it keeps those below 128).
template <bool Same> Fault packRoomy(const Program& program, const uint8_t* base, Writer& w)
{
    uint8_t* p = w.p;
    const CharTable& chars = *w.rules.chars;
    for (const Step* step = program.roomy.data();; ++step)
    {
        const Step& s = *step;
        const uint8_t* src = base + s.offset;
        Fault f = Fault::NONE;
        switch (s.pack)
        {
        case PackOp::END:
            w.p = p;
            return Fault::NONE;
        case PackOp::TEXT_WIDE:
            p = packWideText<Same>(s, p, src, chars);
            break;
        case PackOp::TEXT_PAIR:
            p = packPairText<Same>(s, p, src, chars);
            break;
        case PackOp::TEXT:
            p += packText(p, src, s.count, chars);
            break;
        case PackOp::SWAP2_ONE:
            Store(p, __builtin_bswap16(Load<uint16_t>(src)));
            p += 2;
            break;
        case PackOp::SWAP4_ONE:
            Store(p, __builtin_bswap32(Load<uint32_t>(src)));
            p += 4;
            break;
        case PackOp::SWAP8_ONE:
            Store(p, __builtin_bswap64(Load<uint64_t>(src)));
            p += 8;
            break;
        case PackOp::COPY:
            std::memcpy(p, src, s.count);
            p += s.bytes;
            break;
        case PackOp::SWAP2:
            SwapRun<uint16_t>(p, src, s.count);
            p += s.bytes;
            break;
        case PackOp::SWAP4:
            SwapRun<uint32_t>(p, src, s.count);
            p += s.bytes;
            break;
        case PackOp::SWAP8:
            SwapRun<uint64_t>(p, src, s.count);
            p += s.bytes;
            break;
        case PackOp::CHARS:
            convert(p, src, s.count, chars);
            p += s.bytes;
            break;
        case PackOp::LIST:
            f = packListRoomy(s, base, p, w);
            if (f != Fault::NONE)
                return f;
            break;
        case PackOp::REPEAT:
            w.p = p;
            f = encodeRecords(*s.sub, src, s.count, s.stride, w);
            if (f != Fault::NONE)
                return f;
            p = w.p;
            break;
        case PackOp::NONE:
            return Fault::BAD_LAYOUT; // code 9 is decoded only
        default:
            __builtin_unreachable(); // every step has one of the operations above
        }
    }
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

Fault EncodeRoomy(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize,
                  const Rules& rules, size_t& written)
{
    Writer w{out, out + outSize, rules};
    const Fault f =
        rules.chars->same ? packRoomy<true>(program, native, w) : packRoomy<false>(program, native, w);
    written = f == Fault::NONE ? static_cast<size_t>(w.p - out) : 0;
    return f;
}

Fault Encode(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize, const Rules& rules,
             size_t& written)
{
    written = 0;
    if (!program.valid || !program.encodable)
        return Fault::BAD_LAYOUT;
    if (IsRoomy(program, outSize, rules))
        return EncodeRoomy(program, native, out, outSize, rules, written);
    Writer w{out, out + outSize, rules};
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
