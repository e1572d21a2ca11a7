/*
 * Converts single bytes, and terminated texts in place, between Windows-1251 and CP866 through
 * lookup tables; one pair of functions writes byte 185 as '~', the others leave it to the table
 * and take a mode that can switch the conversion off.
 */
#include "shlib/CodePage.h"

namespace shlib
{
unsigned char Cp1251ToCp866(unsigned char byte)
{
    const unsigned char NUMERO = 185;
    return byte == NUMERO ? static_cast<unsigned char>('~') : CP1251_TO_CP866[byte];
}

void Cp1251ToCp866Text(char* text)
{
    if (text == nullptr)
        return;
    // Byte by byte, the terminating NUL included (it stays NUL).
    for (char* p = text;; ++p)
    {
        *p = static_cast<char>(Cp1251ToCp866(static_cast<unsigned char>(*p)));
        // The test sees the converted byte, so the loop relies on the table giving NUL for NUL
        // alone.
        if (*p == '\0')
            break;
    }
}

unsigned char Cp1251ToCp866WithNumero(unsigned char byte, int mode)
{
    // Every mode value except CODE_PAGE_UNCHANGED converts.
    return mode == CODE_PAGE_UNCHANGED ? byte : CP1251_TO_CP866[byte];
}

unsigned char Cp866ToCp1251WithNumero(unsigned char byte, int mode)
{
    return mode == CODE_PAGE_UNCHANGED ? byte : CP866_TO_CP1251[byte];
}

void Cp1251ToCp866WithNumeroText(char* text, int mode)
{
    if (text == nullptr)
        return;
    for (char* p = text;; ++p)
    {
        *p = static_cast<char>(Cp1251ToCp866WithNumero(static_cast<unsigned char>(*p), mode));
        if (*p == '\0')
            break;
    }
}

void Cp866ToCp1251WithNumeroText(char* text, int mode)
{
    if (text == nullptr)
        return;
    for (char* p = text;; ++p)
    {
        *p = static_cast<char>(Cp866ToCp1251WithNumero(static_cast<unsigned char>(*p), mode));
        if (*p == '\0')
            break;
    }
}
} // namespace shlib
