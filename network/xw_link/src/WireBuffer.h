#pragma once
// A growable byte buffer for frames in wire form (length prefix and bytes, one after another). It only
// grows: cleared and refilled it keeps its room, so that the send path reuses two buffers for good.
// Growth leaves the new bytes unset, since each caller writes them at once. A buffer grown while mostly
// full is reallocated, which moves a large block without copying its bytes where the allocator can (a
// send queue that fills up to its limit would otherwise copy its frames at every doubling).

#include "xw_link/TransportProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace xw_link
{
class WireBuffer
{
public:
    const unsigned char* Data() const { return m_bytes.get(); }
    unsigned char* Data() { return m_bytes.get(); }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    void Clear() { m_size = 0; }

    // Room for at least this many bytes in all; throws std::bad_alloc.
    void Reserve(size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        if (m_size > m_capacity / 2)
        {
            // realloc keeps the block on failure: it stays with its owner.
            void* grown = std::realloc(m_bytes.get(), capacity);
            if (grown == nullptr)
                throw std::bad_alloc();
            static_cast<void>(m_bytes.release());
            m_bytes.reset(static_cast<unsigned char*>(grown));
        }
        else
        {
            // Mostly unused room is not worth carrying over: only the bytes are copied.
            Bytes grown(static_cast<unsigned char*>(std::malloc(capacity)));
            if (grown == nullptr)
                throw std::bad_alloc();
            if (m_size != 0)
                std::memcpy(grown.get(), m_bytes.get(), m_size);
            m_bytes = std::move(grown);
        }
        m_capacity = capacity;
    }

    // Appends length bytes (throws std::bad_alloc).
    void Append(const void* bytes, size_t length)
    {
        unsigned char* at = Grow(length);
        if (length != 0)
            std::memcpy(at, bytes, length);
    }

    // Grows the buffer by length bytes (throws std::bad_alloc) and answers where they start; the caller
    // writes them at once (PutFrame).
    unsigned char* Extend(size_t length) { return Grow(length); }

    // Writes one frame at `at` as AppendFrame appends it; answers the position after it.
    [[gnu::always_inline]] static unsigned char* PutFrame(unsigned char* at, int width, const void* bytes,
                                                          size_t length)
    {
        PutPrefix(at, width, static_cast<uint32_t>(length));
        at += width;
        const auto* from = static_cast<const unsigned char*>(bytes);
        // The short frames (a message without body is four bytes) without a call: two copies of eight
        // or four bytes that overlap cover every length from 4 to 16.
        if (length >= 8 && length <= 16)
        {
            std::memcpy(at, from, 8);
            std::memcpy(at + length - 8, from + length - 8, 8);
        }
        else if (length >= 4 && length < 8)
        {
            std::memcpy(at, from, 4);
            std::memcpy(at + length - 4, from + length - 4, 4);
        }
        else if (length != 0)
        {
            std::memcpy(at, from, length);
        }
        return at + length;
    }

    // Appends one frame: its length in the prefix width, big-endian, then its bytes. Inlined: the send
    // paths append every frame.
    [[gnu::always_inline]] void AppendFrame(int width, const void* bytes, size_t length)
    {
        unsigned char* at = Grow(static_cast<size_t>(width) + length);
        PutPrefix(at, width, static_cast<uint32_t>(length));
        if (length != 0)
            std::memcpy(at + width, bytes, length);
    }

    // Starts taking for writing the `lines` cache lines from `ahead` bytes past the end, when they lie
    // within the room already there: the appends that reach them then find them their own, not still
    // held by the thread that last read this room. A few instructions, without a loop or a call.
    template <size_t ahead, size_t lines> [[gnu::always_inline]] void PrefetchTail() const
    {
        if (m_size + ahead + lines * 64 > m_capacity)
            return;
        const unsigned char* at = m_bytes.get() + m_size + ahead;
        for (size_t line = 0; line < lines; ++line)
            PrefetchForWriting(at + line * 64);
    }

    // Cuts the buffer back to its first bytes.
    void Truncate(size_t size) { m_size = std::min(m_size, size); }

    // Drops the first bytes, moving the rest to the front.
    void DropFront(size_t count)
    {
        if (count >= m_size)
        {
            m_size = 0;
            return;
        }
        std::memmove(m_bytes.get(), m_bytes.get() + count, m_size - count);
        m_size -= count;
    }

    void Swap(WireBuffer& other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    // The line at `at` taken for writing. The compiler's prefetch for writing is a plain prefetch for the
    // base x86-64 target, which leaves the line shared with its last reader; the instruction itself is
    // a no-op on processors without it.
    [[gnu::always_inline]] static void PrefetchForWriting(const unsigned char* at)
    {
#if defined(__x86_64__)
        asm volatile("prefetchw %0" : : "m"(*at));
#else
        __builtin_prefetch(at, 1);
#endif
    }

    [[gnu::always_inline]] unsigned char* Grow(size_t length)
    {
        const size_t needed = m_size + length;
        if (needed > m_capacity) [[unlikely]]
            GrowTo(needed);
        unsigned char* at = m_bytes.get() + m_size;
        m_size = needed;
        return at;
    }

    // Kept out of the appends, which run once per frame and grow the buffer only now and then.
    [[gnu::noinline]] void GrowTo(size_t needed)
    {
        Reserve(std::max(m_capacity * 2, needed));
    }

    struct Free
    {
        void operator()(unsigned char* bytes) const { std::free(bytes); }
    };
    using Bytes = std::unique_ptr<unsigned char, Free>;

    Bytes m_bytes;
    size_t m_size = 0;
    size_t m_capacity = 0;
};
} // namespace xw_link
