#pragma once
// Zeroing memory that held a secret (a password, a key, plain text) in a way the compiler keeps, even
// when the memory is released or never read again right after. The one wipe every layer uses.

#include <cstddef>
#include <string>

namespace Platform
{
// Zeroes `size` bytes at `data`; null or 0 does nothing.
void SecureWipe(void* data, std::size_t size) noexcept;

// Zeroes the text's characters and empties it (its storage stays with it, zeroed).
void SecureWipe(std::string& text) noexcept;
} // namespace Platform
