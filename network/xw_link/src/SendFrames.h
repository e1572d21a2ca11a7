#pragma once
// The frames of the send queue in wire form (prefix and bytes, one after another): where a frame ends,
// and how frames group into socket sends of packets-size.

#include "Connection.h"

#include <cstddef>
#include <cstdint>

namespace xw_link
{
// The length of the frame at the position, prefix included.
inline size_t FrameAt(const unsigned char* bytes, size_t at, int width)
{
    return static_cast<size_t>(width) + GetPrefix(bytes + at, width);
}

// True when size bytes are exactly count frames in wire form of the prefix width, none longer than most.
inline bool IsWireRun(const unsigned char* bytes, size_t size, uint32_t count, int width, uint32_t most)
{
    if (bytes == nullptr && size != 0)
        return false;
    size_t at = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (size - at < static_cast<size_t>(width))
            return false;
        const uint32_t length = GetPrefix(bytes + at, width);
        if (length > most || size - at - static_cast<size_t>(width) < length)
            return false;
        at += static_cast<size_t>(width) + length;
    }
    return at == size;
}

// The end of the socket send that starts at from: whole frames up to limit bytes (packets-size; 0 when
// coalescing is off, one frame per send), at least one frame, never past to. frames receives their number.
inline size_t SendEnd(const unsigned char* bytes, size_t from, size_t to, int width, size_t limit,
                      int32_t& frames)
{
    size_t at = from;
    frames = 0;
    while (at < to)
    {
        const size_t frame = FrameAt(bytes, at, width);
        if (at > from && (limit == 0 || at - from + frame > limit))
            break;
        at += frame;
        ++frames;
    }
    return at;
}

// The start of the last socket send of the frames: what lies before it fills whole sends and leaves now.
inline size_t LastSendStart(const unsigned char* bytes, size_t size, int width, size_t limit)
{
    if (limit == 0)
        return size;
    size_t start = 0;
    int32_t frames = 0;
    for (size_t at = 0; at < size;)
    {
        start = at;
        at = SendEnd(bytes, at, size, width, limit, frames);
    }
    return start;
}
} // namespace xw_link
