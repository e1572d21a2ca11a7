#pragma once
// What the stream kinds share: a new stream object and its release, and the file stream's identity,
// which a spilling memory stream takes on; the memory stream's growth of a block.

#include "mordal32/Mordal32.h"

namespace mordal
{
// A zeroed, counted stream object of the kind with the current time; null when memory is short.
vStream* NewStream(uint32_t kind);
// Frees the stream's name and the object.
void ReleaseStream(vStream* stream);
// Gives the stream the file stream's operations over a new temporary file and writes data into it;
// false (the stream unchanged) when the file cannot be made or written.
bool BecomeTemporaryFile(vStream* stream, const unsigned char* data, uint32_t length);
// Grows a block of `capacity` bytes through `realloc` to hold `needed` bytes as a memory stream grows
// its buffer (doubling, in steps of 1024 bytes), updating both; false, both unchanged, when no size is
// granted.
bool GrowBlock(unsigned char*& buffer, uint32_t& capacity, uint64_t needed, vReallocFunction realloc);
} // namespace mordal
