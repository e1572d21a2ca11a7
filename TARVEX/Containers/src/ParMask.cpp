/*
 * Keeps a fixed-size set of bit positions in a byte array, along with m_top, the index of the
 * highest byte that has a bit set, or 0 for an empty set. Single-bit and whole-word writes both
 * keep m_top in step, so the bytes after it are zero.
 */
#include "Containers/ParMask.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace TS
{
void CParMask::Clear()
{
    std::memset(m_bits, 0, sizeof m_bits);
    m_top = 0;
}

bool CParMask::Set(std::size_t i)
{
    const std::size_t byte = i / 8;
    if (byte >= Bytes)
        return false;
    m_bits[byte] = static_cast<uint8_t>(m_bits[byte] | (1u << (i % 8)));
    if (byte > m_top)
        m_top = byte;
    return true;
}

bool CParMask::Test(std::size_t i) const
{
    const std::size_t byte = i / 8;
    return byte < Bytes && (m_bits[byte] & (1u << (i % 8))) != 0;
}

std::size_t CParMask::SetFirst(std::size_t n)
{
    const std::size_t set = std::min(n, Positions);
    Words words{};
    for (std::size_t w = 0; w < words.size(); ++w)
    {
        // For n = 70, word 0 is filled and word 1 gets 70 - 64 = 6 bits, 0x3F. A full word is
        // handled apart because shifting a 64-bit value by 64 is undefined.
        const std::size_t below = set > w * 64 ? set - w * 64 : 0;
        words[w] = below >= 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1;
    }
    Assign(words);
    return n;
}

void CParMask::Assign(const Words& words)
{
    static_assert(sizeof(Words) == Bytes);
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(m_bits, words.data(), Bytes); // byte b of a word is its bits 8b .. 8b + 7
    else
        for (std::size_t w = 0; w < words.size(); ++w)
            for (std::size_t b = 0; b < 8; ++b)
                m_bits[w * 8 + b] = static_cast<uint8_t>(words[w] >> (b * 8));
    const std::size_t w = words[1] != 0 ? 1 : 0;
    // If bit 9 is the highest in word 1, the top byte is 8 + 9 / 8 = 9. Zero is tested first, as
    // countl_zero would give 64 and the difference -1.
    m_top = words[w] == 0 ? 0 : w * 8 + static_cast<std::size_t>(63 - std::countl_zero(words[w])) / 8;
}
} // namespace TS
