#pragma once
// Code-page conversions of names, passwords and protocol texts between Windows-1251 and code page 866.

#include <cstdint>

namespace crypto_ui
{
// Below 128 unchanged; 168 to 240, 184 to 241; 192-239 minus 64; 240-255
// minus 16; every other byte from 128 becomes 126.
unsigned char Cp1251ToCp866(unsigned char byte);
// A whole terminated text, in place.
void Cp1251ToCp866Text(char* text);

// The conversions that keep the numero sign, in both directions, for protocol texts. Mode 1 leaves the
// bytes alone; any other mode converts.
inline constexpr int CODE_PAGE_UNCHANGED = 1;
// To 866: as above, and 185 (the numero sign) to 252.
unsigned char Cp1251ToCp866WithNumero(unsigned char byte, int mode);
// From 866: 240 to 168, 241 to 184, 252 to 185, 128-175 plus 64, 224-239 plus 16, every other byte
// from 128 becomes 126.
unsigned char Cp866ToCp1251WithNumero(unsigned char byte, int mode);
void Cp1251ToCp866WithNumeroText(char* text, int mode);
void Cp866ToCp1251WithNumeroText(char* text, int mode);
} // namespace crypto_ui
