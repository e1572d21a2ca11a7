#pragma once
// Classes of the bytes the XML parser tells apart, as one table indexed by the byte.

#include <array>
#include <cstdint>

namespace Library::Xml::Detail
{
enum ByteClass : uint8_t
{
    NameStartByte = 1, // ASCII letter, "_", ":"
    NameByte = 2,      // a name-start byte, ASCII digit, "-", "."
    SpaceByte = 4,     // space, tab, line feed, carriage return
};

constexpr std::array<uint8_t, 256> MakeByteClasses()
{
    std::array<uint8_t, 256> table{};
    for (int b = 0; b < 256; ++b)
    {
        const bool letter = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        const bool nameStart = letter || b == '_' || b == ':';
        const bool name = nameStart || (b >= '0' && b <= '9') || b == '-' || b == '.';
        const bool space = b == ' ' || b == '\t' || b == '\n' || b == '\r';
        table[b] = static_cast<uint8_t>((nameStart ? NameStartByte : 0) | (name ? NameByte : 0) |
                                        (space ? SpaceByte : 0));
    }
    return table;
}

inline constexpr std::array<uint8_t, 256> ByteClasses = MakeByteClasses();

inline bool Is(char byte, ByteClass byteClass)
{
    return (ByteClasses[static_cast<unsigned char>(byte)] & byteClass) != 0;
}
} // namespace Library::Xml::Detail
