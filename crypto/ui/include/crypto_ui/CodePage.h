#pragma once
// Code-page conversions of names, passwords and protocol texts between Windows-1251 and code page 866.

#include <cstdint>

namespace crypto_ui
{
// The providers' conversion: below 128 unchanged; 168 to 240, 184 to 241; 192-239 minus 64; 240-255
// minus 16; every other byte from 128 becomes 126.
unsigned char Cp1251ToCp866(unsigned char byte);
// A whole terminated text, in place.
void Cp1251ToCp866Text(char* text);

// xw_proto's conversions. Mode 1 leaves the bytes alone; any other mode converts.
// To 866: as the providers', and 185 (the numero sign) to 252.
unsigned char XwCp1251ToCp866(unsigned char byte, int mode);
// From 866: 240 to 168, 241 to 184, 252 to 185, 128-175 plus 64, 224-239 plus 16, every other byte
// from 128 becomes 126.
unsigned char XwCp866ToCp1251(unsigned char byte, int mode);
void XwCp1251ToCp866Text(char* text, int mode);
void XwCp866ToCp1251Text(char* text, int mode);
} // namespace crypto_ui
