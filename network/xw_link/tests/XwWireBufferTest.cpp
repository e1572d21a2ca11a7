// The frame buffer of the send path keeps its bytes through every way it grows: reallocated while mostly
// full, copied into fresh room while mostly empty (after DropFront or Clear), and across Swap.

#include "WireBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
std::vector<unsigned char> Bytes(const xw_link::WireBuffer& buffer)
{
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.Size());
}

// Appends a frame of `length` bytes counting up from `seed` to both the buffer and its model.
void AddFrame(xw_link::WireBuffer& buffer, std::vector<unsigned char>& model, int width, size_t length,
              unsigned char seed)
{
    std::vector<unsigned char> body(length);
    for (size_t i = 0; i < length; ++i)
        body[i] = static_cast<unsigned char>(seed + i);
    buffer.AppendFrame(width, body.data(), body.size());
    for (int i = width - 1; i >= 0; --i)
        model.push_back(static_cast<unsigned char>(length >> (8 * i)));
    model.insert(model.end(), body.begin(), body.end());
}

TEST(XwWireBuffer, KeepsItsBytesThroughEveryGrowth)
{
    struct Case
    {
        const char* name;
        size_t frames;  // frames appended before the growth looked at
        size_t dropped; // bytes dropped from the front before it
        size_t reserve; // an explicit Reserve before the last frames, 0 for none
    };
    const Case cases[] = {
        {"appends only (each doubling while full)", 200, 0, 0},
        {"one frame, then a large reserve", 1, 0, 1 << 20},
        {"mostly dropped, then a reserve past the room", 200, 9000, 1 << 16},
        {"all but one byte dropped", 50, 2649, 1 << 15},
        {"a reserve below the room", 20, 0, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const int width : {2, 4})
        {
            xw_link::WireBuffer buffer;
            std::vector<unsigned char> model;
            for (size_t i = 0; i < c.frames; ++i)
                AddFrame(buffer, model, width, 1 + i % 97, static_cast<unsigned char>(i));
            const size_t dropped = std::min(c.dropped, model.size());
            buffer.DropFront(dropped);
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(dropped));
            if (c.reserve != 0)
                buffer.Reserve(c.reserve);
            ASSERT_EQ(Bytes(buffer), model);
            for (size_t i = 0; i < 300; ++i)
                AddFrame(buffer, model, width, 1 + i % 251, static_cast<unsigned char>(i * 7));
            ASSERT_EQ(Bytes(buffer), model);

            xw_link::WireBuffer other;
            other.Swap(buffer);
            EXPECT_TRUE(buffer.Empty());
            EXPECT_EQ(Bytes(other), model);
            // The swapped-in empty buffer grows from nothing; the full one goes on growing.
            std::vector<unsigned char> fresh;
            AddFrame(buffer, fresh, width, 5000, 3);
            AddFrame(other, model, width, 5000, 9);
            EXPECT_EQ(Bytes(buffer), fresh);
            EXPECT_EQ(Bytes(other), model);
        }
    }
}

// Frames written into room taken at once (Extend, PutFrame) are the frames AppendFrame appends, for every
// length the short copies cover and past them, each byte of the frame its own, and the bytes around the
// room untouched.
TEST(XwWireBuffer, FramesPutIntoExtendedRoomAreTheAppendedFrames)
{
    for (const int width : {2, 4})
    {
        SCOPED_TRACE(width);
        std::vector<std::vector<unsigned char>> bodies;
        for (size_t length = 0; length <= 40; ++length)
        {
            std::vector<unsigned char> body(length);
            for (size_t i = 0; i < length; ++i)
                body[i] = static_cast<unsigned char>(0x40 + length + 3 * i);
            bodies.push_back(body);
        }
        xw_link::WireBuffer appended;
        xw_link::WireBuffer put;
        appended.AppendFrame(width, "head", 4);
        put.AppendFrame(width, "head", 4);
        size_t size = 0;
        for (const auto& body : bodies)
        {
            appended.AppendFrame(width, body.data(), body.size());
            size += static_cast<size_t>(width) + body.size();
        }
        unsigned char* at = put.Extend(size);
        unsigned char* const end = at + size;
        for (const auto& body : bodies)
            at = xw_link::WireBuffer::PutFrame(at, width, body.data(), body.size());
        EXPECT_EQ(at, end);
        appended.AppendFrame(width, "tail", 4);
        put.AppendFrame(width, "tail", 4);
        EXPECT_EQ(Bytes(put), Bytes(appended));
    }
}
} // namespace
