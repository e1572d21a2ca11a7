#pragma once
// The library's own stream helpers over vStream: exact reads and writes, big-endian numbers, skips,
// lines and texts. Every helper leaves the system error of its last step in the thread's I/O error word.

#include "mordal32/Mordal32.h"

#include <cstdint>

namespace mordal
{
// 0 when n bytes came; otherwise 259 when an I/O error is recorded, else the packet end result.
vResult ReadExactly(vStream* stream, void* buffer, int n);
// 0 when n bytes went; otherwise vIORet of the recorded error, or 259.
vResult WriteExactly(vStream* stream, const void* buffer, int n);
// A big-endian unsigned number of 1 to 8 bytes into value (272 for more than 8).
vResult ReadNumber(vStream* stream, int bytes, uint64_t& value);
// The value as b big-endian bytes (b at most 4; 272 when it does not fit).
vResult WriteNumber(vStream* stream, uint64_t value, int bytes);
// Skips n bytes in 512-byte chunks.
vResult Skip(vStream* stream, long n);
// Reads one line (LF ends it, a CR before it is dropped, byte 26 ends it and, first on a line, the text)
// into buffer, cut to size - 1 characters; the bytes consumed, 0 at the end of the stream.
int ReadLine(vStream* stream, char* buffer, int size, bool& endOfText);
// Writes text up to its first zero byte, or length bytes when length >= 0.
vResult WriteText(vStream* stream, const char* text, int length = -1);
// Writes text and "\r\n".
vResult WriteLine(vStream* stream, const char* text);
} // namespace mordal
