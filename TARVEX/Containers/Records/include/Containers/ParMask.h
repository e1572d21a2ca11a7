#pragma once
// A set of up to 128 parameter positions (the presence mask of a current-parameters record), with the
// highest byte index used so that only the used bytes need copying.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TS
{
class CParMask
{
public:
    static constexpr std::size_t Positions = 128;
    static constexpr std::size_t Bytes = Positions / 8;

    // The positions as two 64-bit words: position i is bit i % 64 of word i / 64.
    using Words = std::array<uint64_t, 2>;

    virtual ~CParMask() = default;

    // Every position and the top byte index to zero.
    void Clear();
    // Sets position i (bit i % 8 of byte i / 8) and raises the top byte index; false past 127.
    bool Set(std::size_t i);
    // Whether position i is set; false past 127.
    bool Test(std::size_t i) const;
    // Clears, then sets positions 0 .. n - 1 (those past 127 skipped); answers n.
    std::size_t SetFirst(std::size_t n);
    // The words of positions 0 .. n - 1 (those past 127 left out).
    static Words FirstWords(std::size_t n);
    // Exactly the positions of the words, the top byte index the highest set (as Clear, then Set of each).
    void Assign(const Words& words);
    // The positions as words (the inverse of Assign): a walk over the set positions need not test each.
    Words GetWords() const;

    const uint8_t* GetBits() const { return m_bits; }
    // Largest byte index set so far (0 when none).
    uint64_t GetTop() const { return m_top; }

private:
    uint8_t m_bits[Bytes] = {};
    uint64_t m_top = 0;
};

// Inline: a fill of every security clears or sets its reader's mask once.
inline void CParMask::Clear()
{
    std::memset(m_bits, 0, sizeof m_bits);
    m_top = 0;
}

inline CParMask::Words CParMask::FirstWords(std::size_t n)
{
    const std::size_t set = std::min(n, Positions);
    Words words{};
    for (std::size_t w = 0; w < words.size(); ++w)
    {
        const std::size_t below = set > w * 64 ? set - w * 64 : 0;
        words[w] = below >= 64 ? ~uint64_t{0} : (uint64_t{1} << below) - 1;
    }
    return words;
}

inline std::size_t CParMask::SetFirst(std::size_t n)
{
    Assign(FirstWords(n));
    return n;
}

inline void CParMask::Assign(const Words& words)
{
    static_assert(sizeof(Words) == Bytes);
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(m_bits, words.data(), Bytes); // byte b of a word is its bits 8b .. 8b + 7
    else
        for (std::size_t w = 0; w < words.size(); ++w)
            for (std::size_t b = 0; b < 8; ++b)
                m_bits[w * 8 + b] = static_cast<uint8_t>(words[w] >> (b * 8));
    const std::size_t w = words[1] != 0 ? 1 : 0;
    m_top = words[w] == 0 ? 0 : w * 8 + static_cast<std::size_t>(63 - std::countl_zero(words[w])) / 8;
}

inline CParMask::Words CParMask::GetWords() const
{
    Words words{};
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(words.data(), m_bits, Bytes);
    else
        for (std::size_t w = 0; w < words.size(); ++w)
            for (std::size_t b = 0; b < 8; ++b)
                words[w] |= uint64_t{m_bits[w * 8 + b]} << (b * 8);
    return words;
}
} // namespace TS
