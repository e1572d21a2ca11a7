#pragma once
// What the layout walk's packers share: the output they write, the text moves both the checked walk and
// the packer for outputs with room for the largest packing run, and the packing of nested records.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "WideBytes.h"
#include "xw_proto/LayoutWalk.h"

namespace xw_proto::layout::walk
{

// The packed output: the position written next and the end of the buffer.
struct Writer
{
    uint8_t* p;
    uint8_t* end;
    const Rules& rules;

    bool room(size_t n) const { return static_cast<size_t>(end - p) >= n; }
};

// n characters from src to dst through the table.
void convert(uint8_t* dst, const uint8_t* src, size_t n, const CharTable& t);

// Packs count nested records of sub, stride bytes apart from data on, each checked against the room left.
Fault encodeRecords(const Program& sub, const uint8_t* data, size_t count, uint32_t stride, Writer& w);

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
        wide::Store(dst, v);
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
        const uint64_t v = wide::Load<uint64_t>(src + i);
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
        const uint64_t v = wide::Load<uint64_t>(src + from);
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

} // namespace xw_proto::layout::walk
