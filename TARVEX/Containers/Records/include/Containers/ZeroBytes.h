#pragma once
// The zero bytes of a word of text read eight characters at a time (little-endian: byte b of a word is
// its bits 8b .. 8b + 7).

#include <bit>
#include <cstddef>
#include <cstdint>

namespace TS::ZeroBytes
{
static_assert(std::endian::native == std::endian::little, "byte b of a word is its bits 8b .. 8b + 7");

// Flags of the word's zero bytes: none when it has none, else the lowest flag is its first zero byte's
// (a flag above it may be false).
inline uint64_t Flags(uint64_t word)
{
    constexpr uint64_t Ones = 0x0101010101010101ull;
    constexpr uint64_t Highs = 0x8080808080808080ull;
    return (word - Ones) & ~word & Highs;
}

// The index of the first zero byte that the flags (Flags, not none) give.
inline std::size_t FirstIndex(uint64_t flags)
{
    return static_cast<std::size_t>(std::countr_zero(flags)) / 8;
}

// The bytes of the word below the first zero byte its flags (Flags, not none) give, the others zero.
inline uint64_t BelowFirst(uint64_t word, uint64_t flags)
{
    return word & ((uint64_t{1} << (std::countr_zero(flags) & ~7)) - 1);
}
} // namespace TS::ZeroBytes
