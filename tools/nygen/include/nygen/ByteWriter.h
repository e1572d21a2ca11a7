#pragma once

// Appends little-endian numbers, fixed text fields and counted texts to a byte string, as the server's
// data files store them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace nygen
{

class ByteWriter
{
public:
    template <typename T> void Value(T value)
    {
        if constexpr (std::is_floating_point_v<T>)
        {
            uint64_t raw = 0;
            static_assert(sizeof(T) == sizeof raw);
            std::memcpy(&raw, &value, sizeof raw);
            Value(raw);
        }
        else
        {
            using Unsigned = std::make_unsigned_t<T>;
            const auto raw = static_cast<Unsigned>(value);
            for (std::size_t i = 0; i < sizeof(T); ++i)
                m_bytes.push_back(static_cast<char>((raw >> (8 * i)) & 0xFF));
        }
    }
    // A field of exactly size bytes: the text cut to size - 1 bytes, then zeros.
    void Field(const char* text, std::size_t size)
    {
        const std::size_t length = std::min(std::strlen(text), size - 1);
        m_bytes.append(text, length);
        m_bytes.append(size - length, '\0');
    }
    // A counted text with its terminating zero counted (an empty text is written with length 0).
    void Text(const std::string& text)
    {
        if (text.empty())
        {
            Value<uint32_t>(0);
            return;
        }
        Value(static_cast<uint32_t>(text.size() + 1));
        m_bytes.append(text);
        m_bytes.push_back('\0');
    }
    void Raw(const std::string& bytes) { m_bytes.append(bytes); }
    // Overwrites a number at an offset already written.
    template <typename T> void Patch(std::size_t offset, T value)
    {
        ByteWriter piece;
        piece.Value(value);
        m_bytes.replace(offset, sizeof(T), piece.Bytes());
    }

    std::size_t Size() const { return m_bytes.size(); }
    const std::string& Bytes() const { return m_bytes; }
    std::string Take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

} // namespace nygen
