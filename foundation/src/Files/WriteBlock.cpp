#include "foundation/Files/WriteBlock.h"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Library::BinaryFile
{
void CWriteBlock::AppendStreamed(std::string_view bytes)
{
    char* to = Room(bytes.size());
    const char* from = bytes.data();
    std::size_t count = bytes.size();
#if defined(__x86_64__)
    constexpr std::size_t Line = 64;
    // The start up to the first whole cache line, then whole lines in streaming stores, then the rest.
    const std::size_t head = std::min(count, (Line - reinterpret_cast<std::uintptr_t>(to) % Line) % Line);
    if (head != 0)
        std::memcpy(to, from, head);
    std::size_t at = head;
    for (; count - at >= Line; at += Line)
    {
        const auto* source = reinterpret_cast<const __m128i*>(from + at);
        auto* target = reinterpret_cast<__m128i*>(to + at);
        const __m128i a = _mm_loadu_si128(source);
        const __m128i b = _mm_loadu_si128(source + 1);
        const __m128i c = _mm_loadu_si128(source + 2);
        const __m128i d = _mm_loadu_si128(source + 3);
        _mm_stream_si128(target, a);
        _mm_stream_si128(target + 1, b);
        _mm_stream_si128(target + 2, c);
        _mm_stream_si128(target + 3, d);
    }
    // The streamed stores reach memory before any later store (the hand-over to the writing thread).
    _mm_sfence();
    if (count != at)
        std::memcpy(to + at, from + at, count - at);
#else
    if (count != 0)
        std::memcpy(to, from, count);
#endif
    Commit(count);
}
} // namespace Library::BinaryFile
