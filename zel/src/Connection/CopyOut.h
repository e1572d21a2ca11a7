#pragma once
// Copying a text into a caller's fixed buffer.

#include <cstddef>
#include <cstring>

inline namespace zel_internal
{
// Copies text into a caller's buffer of `size` bytes, cut to size - 1 characters and terminated; nothing
// for a null buffer or a size of 0.
inline void CopyOut(char* buffer, size_t size, const char* text)
{
    if (buffer == nullptr || size == 0)
        return;
    const size_t n = strnlen(text, size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}
} // namespace zel_internal
