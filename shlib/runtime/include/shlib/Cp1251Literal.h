#pragma once
// Windows-1251 bytes of a UTF-8 string literal, converted while compiling, so that text tables stay
// readable in the source and still hold the code page every text of the system uses. A character the
// code page lacks stops the compilation.
//
//   const char* text = shlib::Cp1251<"Ошибка!">;

#include "common/Cp1251Table.h"

#include <cstddef>

namespace shlib
{
namespace detail
{
consteval char Cp1251Byte(char32_t point)
{
    if (point < 0x80)
        return static_cast<char>(point);
    for (int i = 0; i < 128; ++i)
        if (common::Cp1251High[i] == point)
            return static_cast<char>(0x80 + i);
    throw "character outside Windows-1251";
}
} // namespace detail

template <std::size_t N> struct Cp1251Literal
{
    char text[N]{};

    consteval Cp1251Literal(const char (&utf8)[N])
    {
        std::size_t out = 0;
        for (std::size_t i = 0; i + 1 < N;)
        {
            const auto lead = static_cast<unsigned char>(utf8[i]);
            char32_t point = 0;
            std::size_t length = 1;
            if (lead < 0x80)
                point = lead;
            else if ((lead & 0xE0) == 0xC0)
                point = lead & 0x1F, length = 2;
            else if ((lead & 0xF0) == 0xE0)
                point = lead & 0x0F, length = 3;
            else
                throw "UTF-8 sequence not supported";
            if (i + length > N - 1)
                throw "truncated UTF-8 sequence";
            for (std::size_t k = 1; k < length; ++k)
            {
                const auto next = static_cast<unsigned char>(utf8[i + k]);
                if ((next & 0xC0) != 0x80)
                    throw "bad UTF-8 continuation byte";
                point = (point << 6) | (next & 0x3F);
            }
            text[out++] = detail::Cp1251Byte(point);
            i += length;
        }
    }
};

template <Cp1251Literal S> inline constexpr const char* Cp1251 = S.text;
} // namespace shlib
