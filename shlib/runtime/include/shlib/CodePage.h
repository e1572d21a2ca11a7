#pragma once
// Code-page conversions of names, passwords and protocol texts between Windows-1251 and code page 866.

#include <array>
#include <cstddef>
#include <cstdint>

namespace shlib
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
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}

// The inverse of the table above: every byte from 128 that some Windows-1251 byte becomes maps back to
// it, every other one becomes '~'.
constexpr std::array<uint8_t, 256> Inverted(const std::array<uint8_t, 256>& forward)
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = c < 0x80 ? static_cast<uint8_t>(c) : static_cast<uint8_t>('~');
    for (int c = 0x80; c < 256; ++c)
        if (forward[static_cast<std::size_t>(c)] >= 0x80)
            t[forward[static_cast<std::size_t>(c)]] = static_cast<uint8_t>(c);
    return t;
}
} // namespace detail

// The one pair of tables between the two code pages, the numero sign kept; characters code page 866
// lacks become '~' (126). Windows-1251 to 866: below 128 unchanged; 168 to 240, 184 to 241, 185 to 252;
// 192-239 minus 64; 240-255 minus 16. 866 to Windows-1251: the inverse, 128-175 plus 64, 224-239 plus 16.
inline constexpr std::array<uint8_t, 256> CP1251_TO_CP866 = detail::MakeCp1251ToCp866();
inline constexpr std::array<uint8_t, 256> CP866_TO_CP1251 = detail::Inverted(CP1251_TO_CP866);

// The table's conversion, except that the numero sign (185) becomes 126 as well.
unsigned char Cp1251ToCp866(unsigned char byte);
// A whole terminated text, in place.
void Cp1251ToCp866Text(char* text);

// The conversions that keep the numero sign, in both directions, for protocol texts. Mode 1 leaves the
// bytes alone; any other mode converts.
inline constexpr int CODE_PAGE_UNCHANGED = 1;
// To 866 by CP1251_TO_CP866.
unsigned char Cp1251ToCp866WithNumero(unsigned char byte, int mode);
// From 866 by CP866_TO_CP1251.
unsigned char Cp866ToCp1251WithNumero(unsigned char byte, int mode);
void Cp1251ToCp866WithNumeroText(char* text, int mode);
void Cp866ToCp1251WithNumeroText(char* text, int mode);
} // namespace shlib
