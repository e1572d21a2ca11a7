#pragma once
// MD5 inside the library: the digest of a buffer and the compression step on its own, which the random
// pool uses as a keyed block function.

#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>

namespace mordal
{
// The MD5 digest of the bytes.
void Md5(const void* data, std::size_t length, unsigned char digest[16]);
// The RFC 1321 transform of one 64-byte block, added to the four state words.
void Md5Transform(uint32_t state[4], const unsigned char block[64]);
} // namespace mordal
