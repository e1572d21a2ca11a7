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
// character (else it keeps those below 128). Moves p past the packed text.
template <bool Same>
[[gnu::always_inline]] inline void packWindow(const Step& s, const uint8_t* src, uint8_t*& p,
                                              const CharTable& table)
{
    if constexpr (Same)
    {
        // Up to and including the first NUL, or the last character of a text of at most 16: the window
        // bits up to and including the lowest of stop.
        const wide::Window window = wide::ReadWindow(src);
        wide::WriteWindow(p, window);
        if (const unsigned stop = window.zeros | s.stop; stop != 0) [[likely]]
        {
            p += wide::LowestBit(stop) + 1;
            return;
        }
        // Sixteen characters without NUL of a longer text; the rest by word.
        p += 16 + packText(p + 16, src + 16, s.count - 16, table);
    }
    else
    {
        // The window moves as it is up to its first NUL or the text's last character, when no character
        // before is above 127: the first marked byte (or the last character) is then not above 127.
        const wide::MarkedWindow window = wide::ReadMarkedWindow(src);
        if (const unsigned stop = window.marks | s.stop; stop != 0) [[likely]]
        {
            const size_t at = wide::LowestBit(stop);
            if (src[at] < 0x80) [[likely]]
            {
                wide::WriteWindow(p, window);
                p += at + 1;
                return;
            }
            // A character above 127 up to there: the whole text through the table.
            p += packText(p, src, s.count, table);
            return;
        }
        // Sixteen characters below 128 without NUL of a longer text; the rest by word.
        wide::WriteWindow(p, window);
        p += 16 + packText(p + 16, src + 16, s.count - 16, table);
    }
}

// A text of 8 to 16 characters whose window does not fit: its first eight characters and its last
// eight (those in between written twice); when Same is false and one of them is above 127, the
// whole text through the table by word. Moves p past it.
template <bool Same>
[[gnu::always_inline]] inline void packPairText(const Step& s, uint8_t*& p, const uint8_t* src,
                                                const CharTable& table)
{
    const size_t from = s.count - 8;
    const wide::PairWindow pair = wide::ReadPair(src, from);
    if (!Same && pair.highs != 0)
    {
        p += packText(p, src, s.count, table);
        return;
    }
    // Up to and including the first NUL of the first eight, else of the last eight, else the whole text.
    size_t n = s.count;
    if ((pair.zeros & 0xFFu) != 0)
        n = static_cast<unsigned>(__builtin_ctz(pair.zeros)) + 1u;
    else if (pair.zeros != 0)
        n = from + static_cast<unsigned>(__builtin_ctz(pair.zeros)) - 7u;
    wide::WritePair(p, from, pair);
    p += n;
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

// One integer of T at the step's offset; answers the packed position after it.
template <typename T>
[[gnu::always_inline]] inline uint8_t* packOne(const Step& s, const uint8_t* base, uint8_t* p)
{
    Store(p, wide::Swap(Load<T>(base + s.offset)));
    return p + sizeof(T);
}

// A run of the step's bytes or integers of T in 16-byte blocks (PackOp::..._BLOCKS).
template <typename T>
[[gnu::always_inline]] inline uint8_t* packBlocks(const Step& s, const uint8_t* base, uint8_t* p)
{
    if constexpr (sizeof(T) == 1)
        wide::CopyBlocks(p, base + s.offset, s.bytes);
    else
        wide::SwapBlocks<T>(p, base + s.offset, s.bytes);
    return p + s.bytes;
}

// A counted list of T (bytes when T is uint8_t) with its elements in 16-byte blocks
// (PackOp::LIST_..._BLOCKS), moving p past it; false (p unchanged) when its count lies outside 0 to
// its room, which the general code answers by the count rule.
template <typename T>
[[gnu::always_inline]] inline bool packListBlocks(const Step& s, const uint8_t* base, uint8_t*& p)
{
    // A negative count fails the unsigned comparison as a large number.
    const auto count = static_cast<uint32_t>(int32_t{Load<int16_t>(base + s.offset)});
    if (count > s.count) [[unlikely]]
        return false;
    Store(p, __builtin_bswap16(static_cast<uint16_t>(count)));
    const size_t bytes = size_t{count} * sizeof(T);
    if constexpr (sizeof(T) == 1)
        wide::CopyBlocks(p + 2, base + s.dataOffset, bytes);
    else
        wide::SwapBlocks<T>(p + 2, base + s.dataOffset, bytes);
    p += 2 + bytes;
    return true;
}

template <bool Same> Packed packGeneral(const Step* s, const uint8_t* base, uint8_t* p, const Rules& rules);

// The program's steps from s on into an output with room for its largest packing. Same: the character
// table keeps every character (else it keeps those below 128). The operations here call nothing: a step
// that needs a call (a copy or characters of any length, a list counted past its room, nested records)
// is left to packGeneral, which goes on here after it.
// Each operation ends by jumping to the next step's own (a computed goto, a GNU extension): one indirect
// jump per operation, through a table of the operations in PackOp's order; an operation that packs the
// steps after its own as well (FusedSteps) skips them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
// The text of step s[k] by its window.
#define XW_WINDOW(k) packWindow<Same>(s[k], base + s[k].offset, p, table)
#define XW_NEXT_STEP(steps)                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        s += (steps);                                                                                        \
        goto* kOps[static_cast<uint8_t>(s->pack)];                                                           \
    } while (0)
template <bool Same> Packed packSteps(const Step* s, const uint8_t* base, uint8_t* p, const Rules& rules)
{
    static_assert(static_cast<uint8_t>(PackOp::TEXT_WIDE_TEXT_WIDE_SWAP8) == 32,
                  "one table entry per PackOp, in its order");
    static const void* const kOps[] = {&&general,
                                       &&end,
                                       &&general,
                                       &&swap2One,
                                       &&swap4One,
                                       &&swap8One,
                                       &&swap2,
                                       &&swap4,
                                       &&swap8,
                                       &&general,
                                       &&textWide,
                                       &&textPair,
                                       &&text,
                                       &&general,
                                       &&general,
                                       &&copyBlocks,
                                       &&swap2Blocks,
                                       &&swap4Blocks,
                                       &&swap8Blocks,
                                       &&listCopyBlocks,
                                       &&listSwap2Blocks,
                                       &&listSwap4Blocks,
                                       &&listSwap8Blocks,
                                       &&textWideSwap2,
                                       &&textWideSwap4,
                                       &&textWideSwap8,
                                       &&textWideSwap2Blocks,
                                       &&textWideSwap4Blocks,
                                       &&textWideSwap8Blocks,
                                       &&textWideTextWide,
                                       &&textWideTextWideSwap2,
                                       &&textWideTextWideSwap4,
                                       &&textWideTextWideSwap8};
    const CharTable& table = *rules.chars;
    goto* kOps[static_cast<uint8_t>(s->pack)];
textWide:
    XW_WINDOW(0);
    XW_NEXT_STEP(1);
textWideSwap2:
    XW_WINDOW(0);
    p = packOne<uint16_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap4:
    XW_WINDOW(0);
    p = packOne<uint32_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap8:
    XW_WINDOW(0);
    p = packOne<uint64_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap2Blocks:
    XW_WINDOW(0);
    p = packBlocks<uint16_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap4Blocks:
    XW_WINDOW(0);
    p = packBlocks<uint32_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap8Blocks:
    XW_WINDOW(0);
    p = packBlocks<uint64_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideTextWide:
    XW_WINDOW(0);
    XW_WINDOW(1);
    XW_NEXT_STEP(2);
textWideTextWideSwap2:
    XW_WINDOW(0);
    XW_WINDOW(1);
    p = packOne<uint16_t>(s[2], base, p);
    XW_NEXT_STEP(3);
textWideTextWideSwap4:
    XW_WINDOW(0);
    XW_WINDOW(1);
    p = packOne<uint32_t>(s[2], base, p);
    XW_NEXT_STEP(3);
textWideTextWideSwap8:
    XW_WINDOW(0);
    XW_WINDOW(1);
    p = packOne<uint64_t>(s[2], base, p);
    XW_NEXT_STEP(3);
textPair:
    packPairText<Same>(*s, p, base + s->offset, table);
    XW_NEXT_STEP(1);
text:
    p += packText(p, base + s->offset, s->count, table);
    XW_NEXT_STEP(1);
swap2One:
    p = packOne<uint16_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap4One:
    p = packOne<uint32_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap8One:
    p = packOne<uint64_t>(*s, base, p);
    XW_NEXT_STEP(1);
copyBlocks:
    p = packBlocks<uint8_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap2Blocks:
    p = packBlocks<uint16_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap4Blocks:
    p = packBlocks<uint32_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap8Blocks:
    p = packBlocks<uint64_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap2:
    SwapRun<uint16_t>(p, base + s->offset, s->count);
    p += s->bytes;
    XW_NEXT_STEP(1);
swap4:
    SwapRun<uint32_t>(p, base + s->offset, s->count);
    p += s->bytes;
    XW_NEXT_STEP(1);
swap8:
    SwapRun<uint64_t>(p, base + s->offset, s->count);
    p += s->bytes;
    XW_NEXT_STEP(1);
listCopyBlocks:
    if (!packListBlocks<uint8_t>(*s, base, p))
        goto general;
    XW_NEXT_STEP(1);
listSwap2Blocks:
    if (!packListBlocks<uint16_t>(*s, base, p))
        goto general;
    XW_NEXT_STEP(1);
listSwap4Blocks:
    if (!packListBlocks<uint32_t>(*s, base, p))
        goto general;
    XW_NEXT_STEP(1);
listSwap8Blocks:
    if (!packListBlocks<uint64_t>(*s, base, p))
        goto general;
    XW_NEXT_STEP(1);
general:
    return packGeneral<Same>(s, base, p, rules);
end:
    return {p, Fault::NONE};
}
#undef XW_NEXT_STEP
#undef XW_WINDOW
#pragma GCC diagnostic pop

// A step that packSteps leaves, by the general code of its kind; then the steps after it.
template <bool Same>
[[gnu::noinline]] Packed packGeneral(const Step* s, const uint8_t* base, uint8_t* p, const Rules& rules)
{
    // The output holds the largest packing of the steps from here on (Step::tail).
    Writer w{p, p + s->tail, rules};
    Fault f = Fault::NONE;
    switch (s->kind)
    {
    case StepKind::COPY:
        std::memcpy(p, base + s->offset, s->count);
        w.p = p + s->bytes;
        break;
    case StepKind::CHARS:
        convert(p, base + s->offset, s->count, *rules.chars);
        w.p = p + s->bytes;
        break;
    case StepKind::LIST:
    {
        uint8_t* at = p;
        f = packListRoomy(*s, base, at, w);
        w.p = at;
        break;
    }
    case StepKind::REPEAT:
        f = encodeRecords(*s->sub, base + s->offset, s->count, s->stride, w);
        break;
    default:
        f = Fault::BAD_LAYOUT; // code 9 is decoded only
        break;
    }
    if (f != Fault::NONE)
        return {nullptr, f};
    return packSteps<Same>(s + 1, base, w.p, rules);
}

} // namespace

Packed PackRoomy(const Program& program, const uint8_t* native, uint8_t* out, const Rules& rules)
{
    const Step* first = program.roomy.data();
    return rules.chars->same ? packSteps<true>(first, native, out, rules)
                             : packSteps<false>(first, native, out, rules);
}

Fault EncodeRoomy(const Program& program, const uint8_t* native, uint8_t* out, size_t /*outSize: roomy*/,
                  const Rules& rules, size_t& written)
{
    const Packed packed = PackRoomy(program, native, out, rules);
    written = packed.fault == Fault::NONE ? static_cast<size_t>(packed.end - out) : 0;
    return packed.fault;
}

} // namespace xw_proto::layout
