#pragma once
// Small helpers the benchmarks share: reproducible input bytes and a duration in seconds.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench
{
// `size` bytes of a fixed pseudo-random sequence started at `seed` (the same bytes at every run).
inline std::vector<unsigned char> PseudoRandomBytes(std::size_t size, uint32_t seed)
{
    std::vector<unsigned char> data(size);
    uint32_t x = seed;
    for (unsigned char& b : data)
    {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return data;
}

// The duration in seconds.
template <class Rep, class Period> double Seconds(std::chrono::duration<Rep, Period> d)
{
    return std::chrono::duration<double>(d).count();
}
} // namespace bench
