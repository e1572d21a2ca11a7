#pragma once

// Splits a text into fields by the runtime's delimiter format and stores each, converted, through the
// pointer arguments: "%s,%d" stores the text up to the comma and the number after it. Conversions:
// c/C one byte, s/S characters with their terminator (a width cuts the field), d int, h 16-bit int,
// f double; the character after the type letter delimits the field ("%%" for '%'). A null destination
// skips its conversion without consuming text. A field whose delimiter is missing takes the rest of
// the text and ends the scan. The caller's texts are never changed.

#include <cstddef>

extern "C"
{
    // 1 when memory for the private copies ran out, otherwise 0. Each string destination must hold its
    // field and the terminator: only a width bounds the copy.
    int pcsscanf(const char* text, const char* format, ...);

    // The same with every s/S conversion taking two arguments, the destination and its size in bytes;
    // a field that does not fit with its terminator is not stored and ends the scan with the result 2.
    int pcsscanf_s(const char* text, const char* format, ...);
}

namespace libv
{
// Results of pcsscanf and pcsscanf_s.
inline constexpr int ScanDone = 0;
inline constexpr int ScanRaised = 1;
inline constexpr int ScanFieldTooLong = 2;
} // namespace libv
