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
            if (src[at] < 0x80) [[likely]]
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

// One integer of T at the step's offset; answers the packed position after it.
template <typename T>
[[gnu::always_inline]] inline uint8_t* packOne(const Step& s, const uint8_t* base, uint8_t* p)
{
    Store(p, wide::Swap(Load<T>(base + s.offset)));
    return p + sizeof(T);
}

// A run of the step's integers of T in 16-byte blocks (PackOp::SWAPn_BLOCKS).
template <typename T>
[[gnu::always_inline]] inline uint8_t* packBlocks(const Step& s, const uint8_t* base, uint8_t* p)
{
    wide::SwapBlocks<T>(p, base + s.offset, s.bytes);
    return p + s.bytes;
}

// A counted list of T (bytes when T is uint8_t) with its elements in 16-byte blocks
// (PackOp::LIST_..._BLOCKS); null when the rule refuses its count.
template <typename T>
[[gnu::always_inline]] inline uint8_t* packListBlocks(const Step& s, const uint8_t* base, uint8_t* p,
                                                      CountRule rule)
{
    const int32_t stored = Load<int16_t>(base + s.offset);
    // A negative count fails the unsigned comparison as a large number.
    auto count = static_cast<uint32_t>(stored);
    if (count > s.count) [[unlikely]]
    {
        if (rule == CountRule::REFUSE)
            return nullptr;
        count = stored < 0 ? 0 : s.count;
    }
    Store(p, __builtin_bswap16(static_cast<uint16_t>(count)));
    const size_t bytes = size_t{count} * sizeof(T);
    if constexpr (sizeof(T) == 1)
        wide::CopyBlocks(p + 2, base + s.dataOffset, bytes);
    else
        wide::SwapBlocks<T>(p + 2, base + s.dataOffset, bytes);
    return p + 2 + bytes;
}

// The program's steps into an output with room for its largest packing (outEnd: the output's end). Same:
// the character table keeps every character (else it keeps those below 128).
// Each operation ends by jumping to the next step's own (a computed goto, a GNU extension): one indirect
// jump per operation, through a table of the operations in PackOp's order; an operation that packs the
// steps after its own as well (FusedSteps) skips them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#define XW_NEXT_STEP(steps)                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        s += (steps);                                                                                        \
        goto* kOps[static_cast<uint8_t>(s->pack)];                                                           \
    } while (0)
template <bool Same>
Packed packRoomy(const Step* s, const uint8_t* base, uint8_t* p, uint8_t* outEnd, const Rules& rules)
{
    static_assert(static_cast<uint8_t>(PackOp::TEXT_WIDE_TEXT_WIDE_SWAP8) == 31,
                  "one table entry per PackOp, in its order");
    static const void* const kOps[] = {&&none,
                                       &&end,
                                       &&copy,
                                       &&swap2One,
                                       &&swap4One,
                                       &&swap8One,
                                       &&swap2,
                                       &&swap4,
                                       &&swap8,
                                       &&chars,
                                       &&textWide,
                                       &&textPair,
                                       &&text,
                                       &&list,
                                       &&repeat,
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
    Fault f = Fault::NONE;
    goto* kOps[static_cast<uint8_t>(s->pack)];
textWide:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    XW_NEXT_STEP(1);
textWideSwap2:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packOne<uint16_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap4:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packOne<uint32_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap8:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packOne<uint64_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap2Blocks:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packBlocks<uint16_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap4Blocks:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packBlocks<uint32_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideSwap8Blocks:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packBlocks<uint64_t>(s[1], base, p);
    XW_NEXT_STEP(2);
textWideTextWide:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packWideText<Same>(s[1], p, base + s[1].offset, table);
    XW_NEXT_STEP(2);
textWideTextWideSwap2:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packWideText<Same>(s[1], p, base + s[1].offset, table);
    p = packOne<uint16_t>(s[2], base, p);
    XW_NEXT_STEP(3);
textWideTextWideSwap4:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packWideText<Same>(s[1], p, base + s[1].offset, table);
    p = packOne<uint32_t>(s[2], base, p);
    XW_NEXT_STEP(3);
textWideTextWideSwap8:
    p = packWideText<Same>(s[0], p, base + s[0].offset, table);
    p = packWideText<Same>(s[1], p, base + s[1].offset, table);
    p = packOne<uint64_t>(s[2], base, p);
    XW_NEXT_STEP(3);
textPair:
    p = packPairText<Same>(*s, p, base + s->offset, table);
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
swap2Blocks:
    p = packBlocks<uint16_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap4Blocks:
    p = packBlocks<uint32_t>(*s, base, p);
    XW_NEXT_STEP(1);
swap8Blocks:
    p = packBlocks<uint64_t>(*s, base, p);
    XW_NEXT_STEP(1);
copy:
    std::memcpy(p, base + s->offset, s->count);
    p += s->bytes;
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
chars:
    convert(p, base + s->offset, s->count, table);
    p += s->bytes;
    XW_NEXT_STEP(1);
listCopyBlocks:
    p = packListBlocks<uint8_t>(*s, base, p, rules.counts);
    if (p == nullptr)
        return {nullptr, Fault::BAD_COUNT};
    XW_NEXT_STEP(1);
listSwap2Blocks:
    p = packListBlocks<uint16_t>(*s, base, p, rules.counts);
    if (p == nullptr)
        return {nullptr, Fault::BAD_COUNT};
    XW_NEXT_STEP(1);
listSwap4Blocks:
    p = packListBlocks<uint32_t>(*s, base, p, rules.counts);
    if (p == nullptr)
        return {nullptr, Fault::BAD_COUNT};
    XW_NEXT_STEP(1);
listSwap8Blocks:
    p = packListBlocks<uint64_t>(*s, base, p, rules.counts);
    if (p == nullptr)
        return {nullptr, Fault::BAD_COUNT};
    XW_NEXT_STEP(1);
list:
{
    Writer w{p, outEnd, rules};
    f = packListRoomy(*s, base, p, w);
    if (f != Fault::NONE)
        return {nullptr, f};
    XW_NEXT_STEP(1);
}
repeat:
{
    Writer w{p, outEnd, rules};
    f = encodeRecords(*s->sub, base + s->offset, s->count, s->stride, w);
    if (f != Fault::NONE)
        return {nullptr, f};
    p = w.p;
    XW_NEXT_STEP(1);
}
none:
    return {nullptr, Fault::BAD_LAYOUT}; // code 9 is decoded only
end:
    return {p, Fault::NONE};
}
#undef XW_NEXT_STEP
#pragma GCC diagnostic pop

} // namespace

Packed PackRoomy(const Program& program, const uint8_t* native, uint8_t* out, uint8_t* end,
                 const Rules& rules)
{
    const Step* first = program.roomy.data();
    return rules.chars->same ? packRoomy<true>(first, native, out, end, rules)
                             : packRoomy<false>(first, native, out, end, rules);
}

Fault EncodeRoomy(const Program& program, const uint8_t* native, uint8_t* out, size_t outSize,
                  const Rules& rules, size_t& written)
{
    const Packed packed = PackRoomy(program, native, out, out + outSize, rules);
    written = packed.fault == Fault::NONE ? static_cast<size_t>(packed.end - out) : 0;
    return packed.fault;
}

} // namespace xw_proto::layout
