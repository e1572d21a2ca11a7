#pragma once
// Clearing a record in full before it is filled.

#include <cstddef>
#include <cstring>

#pragma GCC visibility push(hidden)

namespace zel::recordapi
{
// Every byte of n at record 0. A call of its own, so that the library's memset (wide stores) clears the
// record rather than the string store or store loop the compiler picks for a known size.
[[gnu::noipa]] inline void ClearBytes(void* record, size_t n)
{
    std::memset(record, 0, n);
}
} // namespace zel::recordapi

#pragma GCC visibility pop
