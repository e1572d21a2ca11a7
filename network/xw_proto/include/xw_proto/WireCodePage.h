#pragma once
// Code page of texts on the wire: Windows-1251 in memory, CP866 in packed frames. One pair of tables,
// shared by the network library's marshaller and the client library's codec, so both ends agree byte
// for byte. Characters CP866 lacks travel as '~'.
#include <array>
#include <cstdint>

namespace xw_proto
{
namespace detail
{
constexpr std::array<uint8_t, 256> MakeCp1251ToCp866()
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
    {
        uint8_t v = '~';
        if (c < 0x80)
            v = static_cast<uint8_t>(c);
        else if (c == 0xA8) // Ё
            v = 0xF0;
        else if (c == 0xB8) // ё
            v = 0xF1;
        else if (c == 0xB9) // №
            v = 0xFC;
        else if (c >= 0xC0 && c <= 0xEF) // А..п
            v = static_cast<uint8_t>(c - 0x40);
        else if (c >= 0xF0) // р..я
            v = static_cast<uint8_t>(c - 0x10);
        t[static_cast<size_t>(c)] = v;
    }
    return t;
}

constexpr std::array<uint8_t, 256> MakeCp866ToCp1251()
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
    {
        uint8_t v = '~';
        if (c < 0x80)
            v = static_cast<uint8_t>(c);
        else if (c == 0xF0)
            v = 0xA8;
        else if (c == 0xF1)
            v = 0xB8;
        else if (c == 0xFC)
            v = 0xB9;
        else if (c >= 0x80 && c <= 0xAF)
            v = static_cast<uint8_t>(c + 0x40);
        else if (c >= 0xE0 && c <= 0xEF)
            v = static_cast<uint8_t>(c + 0x10);
        t[static_cast<size_t>(c)] = v;
    }
    return t;
}
} // namespace detail

inline constexpr std::array<uint8_t, 256> Cp1251ToWire = detail::MakeCp1251ToCp866();
inline constexpr std::array<uint8_t, 256> WireToCp1251 = detail::MakeCp866ToCp1251();
} // namespace xw_proto
