#pragma once
// Text fields of the wire records: N bytes of which at most N-1 are characters, always NUL-terminated.

#include <cstddef>
#include <cstring>

#pragma GCC visibility push(hidden)

namespace zel::recordapi
{
// Terminates an N-byte field at position N-1. These two exist once per capacity and are named apart
// from the library's exported 512-byte chop and strncpy2, which a plain call would prefer.
template <size_t N> inline void Chop(char (&field)[N])
{
    field[N - 1] = '\0';
}

// Copies at most N-1 characters of text into an N-byte field, up to and including its NUL, and
// terminates the field at position N-1; the bytes behind a shorter text keep what they held.
template <size_t N> inline void CopyText(char (&field)[N], const char* text)
{
    // The characters found first and moved at once (the field may be the text itself).
    const size_t n = ::strnlen(text, N - 1);
    std::memmove(field, text, n);
    if (n + 1 < N)
        field[n] = '\0';
    Chop(field);
}
} // namespace zel::recordapi

#pragma GCC visibility pop
