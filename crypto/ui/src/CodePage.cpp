/*
 * Converts single bytes by range arithmetic, and whole texts by running the byte functions in
 * place up to the terminator. The conversion to 866 with the numero sign handles that one byte
 * itself and leaves the rest to the plain one. Bytes without a counterpart become 126, so a round
 * trip does not restore them.
 */
#include "crypto_ui/CodePage.h"

namespace crypto_ui
{
unsigned char Cp1251ToCp866(unsigned char byte)
{
    if (byte < 128)
        return byte;
    if (byte == 168)
        return 240;
    if (byte == 184)
        return 241;
    // 192 becomes 128 and 239 becomes 175.
    if (byte >= 192 && byte <= 239)
        return static_cast<unsigned char>(byte - 64);
    if (byte >= 240)
        return static_cast<unsigned char>(byte - 16);
    return 126;
}

void Cp1251ToCp866Text(char* text)
{
    if (text == nullptr)
        return;
    // Byte by byte, the terminating NUL included (it stays NUL).
    for (char* p = text;; ++p)
    {
        *p = static_cast<char>(Cp1251ToCp866(static_cast<unsigned char>(*p)));
        // Testing the converted byte is enough, because no non-zero byte converts to 0.
        if (*p == '\0')
            break;
    }
}

unsigned char Cp1251ToCp866WithNumero(unsigned char byte, int mode)
{
    if (mode == CODE_PAGE_UNCHANGED)
        return byte;
    if (byte == 185)
        return 252;
    return Cp1251ToCp866(byte);
}

unsigned char Cp866ToCp1251WithNumero(unsigned char byte, int mode)
{
    if (mode == CODE_PAGE_UNCHANGED || byte < 128)
        return byte;
    if (byte == 240)
        return 168;
    if (byte == 241)
        return 184;
    if (byte == 252)
        return 185;
    // Bytes below 128 have already returned, so this covers 128 to 175.
    if (byte <= 175)
        return static_cast<unsigned char>(byte + 64);
    if (byte >= 224 && byte <= 239)
        return static_cast<unsigned char>(byte + 16);
    return 126;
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
} // namespace crypto_ui
