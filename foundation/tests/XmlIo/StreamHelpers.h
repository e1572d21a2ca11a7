#pragma once
// In-memory streams for the XML stream tests.

#include "foundation/XmlIo/Streams.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace XmlIoTest
{
// Delivers the bytes of a text, at most `piece` bytes per call.
class MemoryInput : public Library::XmlIo::CInputStream
{
public:
    explicit MemoryInput(std::string data, std::size_t piece = SIZE_MAX)
        : m_data(std::move(data)), m_piece(piece)
    {
    }
    std::size_t Read(void* destination, std::size_t size) override
    {
        ++reads;
        const std::size_t n = std::min({size, m_piece, m_data.size() - m_offset});
        std::memcpy(destination, m_data.data() + m_offset, n);
        m_offset += n;
        largestRequest = std::max(largestRequest, size);
        return n;
    }
    std::size_t reads = 0;
    std::size_t largestRequest = 0;

private:
    std::string m_data;
    std::size_t m_piece;
    std::size_t m_offset = 0;
};

// Collects what is written.
class StringOutput : public Library::XmlIo::COutputStream
{
public:
    void Write(const void* data, std::size_t size) override
    {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};
} // namespace XmlIoTest
