#pragma once
// Byte moves of the layout walk done many bytes at a time: runs of byte-swapped integers and the
// 16-byte window of a text. SSE2 (the x86-64 baseline) where the compiler offers it, plain words
// otherwise; both give the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xw_proto::layout::wide
{

template <typename T> [[gnu::always_inline]] inline T Load(const uint8_t* src)
{
    T v;
    std::memcpy(&v, src, sizeof v);
    return v;
}

template <typename T> [[gnu::always_inline]] inline void Store(uint8_t* dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}

template <typename T> [[gnu::always_inline]] inline T Swap(T v)
{
    if constexpr (sizeof(T) == 2)
        return __builtin_bswap16(v);
    else if constexpr (sizeof(T) == 4)
        return __builtin_bswap32(v);
    else
        return __builtin_bswap64(v);
}

#if defined(__SSE2__)
// The integers of T in 16 bytes, each byte-swapped.
template <typename T> [[gnu::always_inline]] inline __m128i Swap16Bytes(__m128i v)
{
    // Bytes swapped within each 16-bit lane, then the lanes reversed within each integer.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    if constexpr (sizeof(T) == 4)
    {
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
    }
    else if constexpr (sizeof(T) == 8)
    {
        v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
        v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    }
    return v;
}
#endif

// n integers of T from src to dst, each byte-swapped, two at a time by plain words.
template <typename T>
[[gnu::always_inline]] inline void SwapRunWords(uint8_t* dst, const uint8_t* src, size_t n)
{
    size_t i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const T a = Load<T>(src + i * sizeof(T));
        const T b = Load<T>(src + (i + 1) * sizeof(T));
        Store(dst + i * sizeof(T), Swap(a));
        Store(dst + (i + 1) * sizeof(T), Swap(b));
    }
    if (i < n)
        Store(dst + i * sizeof(T), Swap(Load<T>(src + i * sizeof(T))));
}

// n integers of T from src to dst, each byte-swapped (the same in both directions). Reads and writes
// exactly n * sizeof(T) bytes; 16 bytes at a time while that many are left.
template <typename T> [[gnu::always_inline]] inline void SwapRun(uint8_t* dst, const uint8_t* src, size_t n)
{
    if (n == 1)
    {
        Store(dst, Swap(Load<T>(src)));
        return;
    }
#if defined(__SSE2__)
    size_t i = 0;
    const size_t bytes = n * sizeof(T);
    for (; i + 16 <= bytes; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Swap16Bytes<T>(v));
    }
    for (; i < bytes; i += sizeof(T))
        Store(dst + i, Swap(Load<T>(src + i)));
#else
    SwapRunWords<T>(dst, src, n);
#endif
}

// The integers of T in the 16-byte blocks from src to dst that cover bytes bytes, each byte-swapped:
// the bytes up to the next multiple of 16 are read and written as well (the caller's room).
template <typename T>
[[gnu::always_inline]] inline void SwapBlocks(uint8_t* dst, const uint8_t* src, size_t bytes)
{
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 8)
    {
        // Two 64-bit values by plain words take fewer instructions than their swap in one register.
        for (size_t i = 0; i < bytes; i += 16)
        {
            const uint64_t a = Load<uint64_t>(src + i);
            const uint64_t b = Load<uint64_t>(src + i + 8);
            Store(dst + i, Swap(a));
            Store(dst + i + 8, Swap(b));
        }
        return;
    }
    for (size_t i = 0; i < bytes; i += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Swap16Bytes<T>(v));
    }
#else
    SwapRunWords<T>(dst, src, (bytes + 15) / 16 * (16 / sizeof(T)));
#endif
}

// The 16-byte blocks from src to dst that cover bytes bytes (read and written whole, as SwapBlocks).
[[gnu::always_inline]] inline void CopyBlocks(uint8_t* dst, const uint8_t* src, size_t bytes)
{
    for (size_t i = 0; i < bytes; i += 16)
    {
#if defined(__SSE2__)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
#else
        Store(dst + i, Load<uint64_t>(src + i));
        Store(dst + i + 8, Load<uint64_t>(src + i + 8));
#endif
    }
}

// A 16-byte window of a text: its first 16 bytes, and which of them are 0 and which are above 127.
struct Window
{
#if defined(__SSE2__)
    __m128i bytes;
#else
    uint64_t lo, hi;
#endif
    unsigned zeros; // bit i: byte i is 0
    unsigned highs; // bit i: byte i is above 127
};

// The position of the lowest set bit of v (not 0), as an index. On x86-64 by one instruction whose
// 32-bit result already is the 64-bit index (the compiler's count would be widened once more).
[[gnu::always_inline]] inline size_t LowestBit(unsigned v)
{
#if defined(__x86_64__)
    uint64_t at;
    __asm__("bsfl %1, %k0" : "=r"(at) : "rm"(v) : "cc");
    return at;
#else
    return static_cast<unsigned>(__builtin_ctz(v));
#endif
}

// Bit i set for each byte i of v whose top bit is set (within 8 bits).
constexpr unsigned TopBits(uint64_t v)
{
    v &= 0x8080808080808080ull;
    return static_cast<unsigned>((v >> 7) * 0x0102040810204080ull >> 56);
}
// Bit i set for each byte i of v that is 0.
constexpr unsigned ZeroBytes(uint64_t v)
{
    // Exact per byte: a byte is 0 when its low seven bits and its top bit are both clear.
    const uint64_t low = (v & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full;
    return TopBits(~(low | v));
}

// The zero and high bytes of the 16 bytes at src by plain words (as ReadWindow finds them).
inline void ScanWords(const uint8_t* src, unsigned& zeros, unsigned& highs)
{
    const uint64_t lo = Load<uint64_t>(src);
    const uint64_t hi = Load<uint64_t>(src + 8);
    zeros = ZeroBytes(lo) | ZeroBytes(hi) << 8;
    highs = TopBits(lo) | TopBits(hi) << 8;
}

// The 16 bytes at src (all readable).
[[gnu::always_inline]] inline Window ReadWindow(const uint8_t* src)
{
    Window w;
#if defined(__SSE2__)
    w.bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    w.zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w.bytes, _mm_setzero_si128())));
    w.highs = static_cast<unsigned>(_mm_movemask_epi8(w.bytes));
#else
    w.lo = Load<uint64_t>(src);
    w.hi = Load<uint64_t>(src + 8);
    ScanWords(src, w.zeros, w.highs);
#endif
    return w;
}

// A 16-byte window of a text with the bytes that end a plain copy of it: those that are 0 or above 127.
struct MarkedWindow
{
#if defined(__SSE2__)
    __m128i bytes;
#else
    uint64_t lo, hi;
#endif
    unsigned marks; // bit i: byte i is 0 or above 127 (Window's zeros | highs)
};

// The 16 bytes at src (all readable), with their marks.
[[gnu::always_inline]] inline MarkedWindow ReadMarkedWindow(const uint8_t* src)
{
    MarkedWindow w;
#if defined(__SSE2__)
    w.bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    // A zero byte compares all ones; a byte above 127 has its top bit already.
    const __m128i zeros = _mm_cmpeq_epi8(w.bytes, _mm_setzero_si128());
    w.marks = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(zeros, w.bytes)));
#else
    w.lo = Load<uint64_t>(src);
    w.hi = Load<uint64_t>(src + 8);
    unsigned zeros = 0;
    unsigned highs = 0;
    ScanWords(src, zeros, highs);
    w.marks = zeros | highs;
#endif
    return w;
}

// Two words of a text of 8 to 16 characters: its first eight bytes and the eight from `from` on, with
// which of them are 0 and which are above 127 (bits 0-7: the first word's, 8-15: the second's).
struct PairWindow
{
#if defined(__SSE2__)
    __m128i bytes;
#else
    uint64_t lo, hi;
#endif
    unsigned zeros;
    unsigned highs;
};

// The words at src and src + from (all readable).
[[gnu::always_inline]] inline PairWindow ReadPair(const uint8_t* src, size_t from)
{
    PairWindow w;
#if defined(__SSE2__)
    w.bytes = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + from)));
    w.zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w.bytes, _mm_setzero_si128())));
    w.highs = static_cast<unsigned>(_mm_movemask_epi8(w.bytes));
#else
    w.lo = Load<uint64_t>(src);
    w.hi = Load<uint64_t>(src + from);
    w.zeros = ZeroBytes(w.lo) | ZeroBytes(w.hi) << 8;
    w.highs = TopBits(w.lo) | TopBits(w.hi) << 8;
#endif
    return w;
}

// The pair's words at dst and dst + from (all writable).
[[gnu::always_inline]] inline void WritePair(uint8_t* dst, size_t from, const PairWindow& w)
{
#if defined(__SSE2__)
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), w.bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + from), _mm_unpackhi_epi64(w.bytes, w.bytes));
#else
    Store(dst, w.lo);
    Store(dst + from, w.hi);
#endif
}

// The window's 16 bytes at dst (all writable); W is Window or MarkedWindow.
template <typename W> [[gnu::always_inline]] inline void WriteWindow(uint8_t* dst, const W& w)
{
#if defined(__SSE2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), w.bytes);
#else
    Store(dst, w.lo);
    Store(dst + 8, w.hi);
#endif
}

} // namespace xw_proto::layout::wide
