#pragma once
// Windows-1251 bytes of a UTF-8 string literal, converted while compiling, so that text tables stay
// readable in the source and still hold the code page every text of the system uses. A character the
// code page lacks stops the compilation.
//
//   const char* text = crypto_ui::Cp1251<"Ошибка!">;

#include <cstddef>

namespace crypto_ui
{
namespace detail
{
// Unicode code points of the bytes 0x80-0xFF (0x98 is unassigned and stands for U+0098).
inline constexpr char16_t Cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

consteval char Cp1251Byte(char32_t point)
{
    if (point < 0x80)
        return static_cast<char>(point);
    for (int i = 0; i < 128; ++i)
        if (Cp1251High[i] == point)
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
} // namespace crypto_ui
