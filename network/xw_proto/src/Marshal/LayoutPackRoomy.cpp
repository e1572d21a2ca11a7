// Packing into an output with room for the program's largest packing: the bytes after the packed ones
// are scratch and the character table keeps every character below 128, so nothing is checked but list
// counts, and a text moves as one 16-byte window where its step allows it.

#include <algorithm>
#include <cstring>

#include "LayoutPack.h"
#include "WideBytes.h"
#include "xw_proto/LayoutWalk.h"

namespace xw_proto::layout
{
namespace
{

using walk::convert;
using walk::encodeRecords;
using walk::firstZeroBits;
using walk::packText;
using walk::Writer;
using wide::Load;
using wide::Store;
using wide::SwapRun;

// A text of a wide step: its window holds its first 16 characters. Same: the table keeps every
// character (else it keeps those below 128). Answers the packed position after the text.
template <bool Same>
[[gnu::always_inline]] inline uint8_t* packWideText(const Step& s, uint8_t* p, const uint8_t* src,
                                                    const CharTable& chars)
{
    if constexpr (Same)
    {
        const wide::Window window = wide::ReadWindow(src);
        wide::WriteWindow(p, window);
        // Up to and including the first NUL, or the last character of a text of at most 16: the window
        // bits up to and including the lowest of stop.
        if (const unsigned stop = window.zeros | s.stop; stop != 0)
            return p + static_cast<unsigned>(__builtin_ctz(stop)) + 1u;
        // Sixteen characters without NUL of a longer text; the rest by word.
        return p + 16 + packText(p + 16, src + 16, s.count - 16, chars);
    }
    else
    {
        // The window moves as it is up to its first NUL or the text's last character, when no character
        // before is above 127: the first marked byte (or the last character) is then not above 127.
        const wide::MarkedWindow window = wide::ReadMarkedWindow(src);
        if (const unsigned stop = window.marks | s.stop; stop != 0)
        {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(stop));
            if (src[at] < 0x80)
            {
                wide::WriteWindow(p, window);
                return p + at + 1u;
            }
            // A character above 127 up to there: the whole text through the table.
            return p + packText(p, src, s.count, chars);
        }
        // Sixteen characters below 128 without NUL of a longer text; the rest by word.
        wide::WriteWindow(p, window);
        return p + 16 + packText(p + 16, src + 16, s.count - 16, chars);
    }
}

// A text of 8 to 16 characters whose window does not fit: its first eight characters, then, when
// they hold no NUL, its last eight (those in between written twice). Same as for packWideText.
template <bool Same>
[[gnu::always_inline]] inline uint8_t* packPairText(const Step& s, uint8_t* p, const uint8_t* src,
                                                    const CharTable& chars)
{
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const uint64_t head = Load<uint64_t>(src);
    if (const uint64_t zero = firstZeroBits(head); zero != 0)
    {
        const size_t n = static_cast<unsigned>(__builtin_ctzll(zero)) / 8u + 1u;
        if (Same || (head & kHigh) == 0)
            Store(p, head);
        else
            convert(p, src, n, chars);
        return p + n;
    }
    const size_t from = s.count - 8;
    const uint64_t tail = Load<uint64_t>(src + from);
    const uint64_t zero = firstZeroBits(tail);
    const size_t n = zero != 0 ? from + static_cast<unsigned>(__builtin_ctzll(zero)) / 8u + 1u : s.count;
    if (Same || ((head | tail) & kHigh) == 0)
    {
        Store(p, head);
        Store(p + from, tail);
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
    const int16_t stored = Load<int16_t>(base + s.offset);
    if (w.rules.counts == CountRule::REFUSE && (stored < 0 || stored > static_cast<int32_t>(s.count)))
        return Fault::BAD_COUNT;
    const auto count = static_cast<uint16_t>(std::clamp<int32_t>(stored, 0, static_cast<int32_t>(s.count)));
    Store(p, __builtin_bswap16(count));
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
// Each operation ends by jumping to the next step's own (a computed goto, a GNU extension): one indirect
// jump per step, through a table of the operations in PackOp's order.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define XW_NEXT_STEP()                                                                                       \
    do                                                                                                       \
    {                                                                                                        \
        ++s;                                                                                                 \
        goto* kOps[static_cast<uint8_t>(s->pack)];                                                           \
    } while (0)
template <bool Same> Fault packRoomy(const Program& program, const uint8_t* base, Writer& w)
{
    static_assert(static_cast<uint8_t>(PackOp::TEXT_WIDE_SWAP8) == 17,
                  "one table entry per PackOp, in its order");
    static const void* const kOps[] = {
        &&none,  &&end,   &&copy,   &&swap2One,      &&swap4One,      &&swap8One,
        &&swap2, &&swap4, &&swap8,  &&chars,         &&textWide,      &&textPair,
        &&text,  &&list,  &&repeat, &&textWideSwap2, &&textWideSwap4, &&textWideSwap8};
    uint8_t* p = w.p;
    const CharTable& table = *w.rules.chars;
    const Step* s = program.roomy.data();
    Fault f = Fault::NONE;
    goto* kOps[static_cast<uint8_t>(s->pack)];
textWide:
    p = packWideText<Same>(*s, p, base + s->offset, table);
    XW_NEXT_STEP();
textWideSwap2:
    p = packWideText<Same>(*s, p, base + s->offset, table);
    Store(p, __builtin_bswap16(Load<uint16_t>(base + s->dataOffset)));
    p += 2;
    XW_NEXT_STEP();
textWideSwap4:
    p = packWideText<Same>(*s, p, base + s->offset, table);
    Store(p, __builtin_bswap32(Load<uint32_t>(base + s->dataOffset)));
    p += 4;
    XW_NEXT_STEP();
textWideSwap8:
    p = packWideText<Same>(*s, p, base + s->offset, table);
    Store(p, __builtin_bswap64(Load<uint64_t>(base + s->dataOffset)));
    p += 8;
    XW_NEXT_STEP();
textPair:
    p = packPairText<Same>(*s, p, base + s->offset, table);
    XW_NEXT_STEP();
text:
    p += packText(p, base + s->offset, s->count, table);
    XW_NEXT_STEP();
swap2One:
    Store(p, __builtin_bswap16(Load<uint16_t>(base + s->offset)));
    p += 2;
    XW_NEXT_STEP();
swap4One:
    Store(p, __builtin_bswap32(Load<uint32_t>(base + s->offset)));
    p += 4;
    XW_NEXT_STEP();
swap8One:
    Store(p, __builtin_bswap64(Load<uint64_t>(base + s->offset)));
    p += 8;
    XW_NEXT_STEP();
copy:
    std::memcpy(p, base + s->offset, s->count);
    p += s->bytes;
    XW_NEXT_STEP();
swap2:
    SwapRun<uint16_t>(p, base + s->offset, s->count);
    p += s->bytes;
    XW_NEXT_STEP();
swap4:
    SwapRun<uint32_t>(p, base + s->offset, s->count);
    p += s->bytes;
    XW_NEXT_STEP();
swap8:
    SwapRun<uint64_t>(p, base + s->offset, s->count);
    p += s->bytes;
    XW_NEXT_STEP();
chars:
    convert(p, base + s->offset, s->count, table);
    p += s->bytes;
    XW_NEXT_STEP();
list:
    f = packListRoomy(*s, base, p, w);
    if (f != Fault::NONE)
        return f;
    XW_NEXT_STEP();
repeat:
    w.p = p;
    f = encodeRecords(*s->sub, base + s->offset, s->count, s->stride, w);
    if (f != Fault::NONE)
        return f;
    p = w.p;
    XW_NEXT_STEP();
none:
    return Fault::BAD_LAYOUT; // code 9 is decoded only
end:
    w.p = p;
    return Fault::NONE;
}
#undef XW_NEXT_STEP
#pragma GCC diagnostic pop

} // namespace

Fault EncodeRoomy(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize,
                  const Rules& rules, size_t& written)
{
    walk::Writer w{out, out + outSize, rules};
    const Fault f =
        rules.chars->same ? packRoomy<true>(program, native, w) : packRoomy<false>(program, native, w);
    written = f == Fault::NONE ? static_cast<size_t>(w.p - out) : 0;
    return f;
}

} // namespace xw_proto::layout
