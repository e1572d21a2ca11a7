#pragma once
// A byte vector whose every block is wiped before it is given back, also when the vector grows: the
// buffers of protected messages hold keys and plain text.

#include "Internal.h"

#include <cstddef>
#include <new>
#include <vector>

namespace mordal
{
template <typename T> struct WipingAllocator
{
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <typename U> WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept
    {
        Wipe(p, n * sizeof(T));
        ::operator delete(p);
    }
    template <typename U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

using SecretBuffer = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// Appends n bytes.
inline void Append(SecretBuffer& buffer, const void* data, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), p, p + n);
}
} // namespace mordal
