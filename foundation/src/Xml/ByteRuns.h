#pragma once
// Ends of the runs of name bytes and of white space the parser steps over, found sixteen bytes at a
// time: one mask per block instead of a test and a branch per byte. The text must be followed by at
// least RunPadding bytes of which the first ends every run (the parser's zero bytes after its copy).

#include "ByteClasses.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Library::Xml::Detail
{
// Bytes a block scan may read beyond the last byte it inspects.
inline constexpr size_t RunPadding = 16;

#if defined(__SSE2__)
// Lanes of the block whose byte b has (unsigned) b - low < count.
[[gnu::always_inline]] inline __m128i InRange(__m128i block, char low, int count)
{
    const __m128i shifted = _mm_xor_si128(_mm_sub_epi8(block, _mm_set1_epi8(low)), _mm_set1_epi8(-128));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(count - 128)));
}

// A bit per byte of the block that is a name byte: an ASCII letter, digit, "-", ".", ":" or "_".
[[gnu::always_inline]] inline unsigned NameBytesOf(__m128i block)
{
    const __m128i letter = InRange(_mm_or_si128(block, _mm_set1_epi8(0x20)), 'a', 26);
    // "-" to ":" is "-", ".", "/", the digits and ":"; only "/" is not a name byte.
    const __m128i punctuation =
        _mm_andnot_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('/')), InRange(block, '-', 14));
    const __m128i underscore = _mm_cmpeq_epi8(block, _mm_set1_epi8('_'));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, punctuation), underscore)));
}

// A bit per byte of the block that is a space, tab, line feed or carriage return.
[[gnu::always_inline]] inline unsigned SpaceBytesOf(__m128i block)
{
    const __m128i space =
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\t')));
    const __m128i breaks =
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')), _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(space, breaks)));
}

template <unsigned (*Mask)(__m128i)> [[gnu::always_inline]] inline char* SkipBlocks(char* p)
{
    for (;; p += 16)
    {
        const unsigned in = Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if (in != 0xFFFF)
            return p + __builtin_ctz(~in);
    }
}
#endif

// The first byte from p on that is not a name byte.
[[gnu::always_inline]] inline char* SkipNameBytes(char* p)
{
#if defined(__SSE2__)
    return SkipBlocks<NameBytesOf>(p);
#else
    while (Is(*p, NameByte))
        ++p;
    return p;
#endif
}

// The first byte from p on that is not white space. Most runs inside tags are one byte long, so the
// first two bytes are tested on their own.
[[gnu::always_inline]] inline char* SkipSpaces(char* p)
{
    if (!Is(p[0], SpaceByte))
        return p;
    if (!Is(p[1], SpaceByte))
        return p + 1;
#if defined(__SSE2__)
    return SkipBlocks<SpaceBytesOf>(p + 2);
#else
    p += 2;
    while (Is(*p, SpaceByte))
        ++p;
    return p;
#endif
}
} // namespace Library::Xml::Detail
