#pragma once
// A set of up to 128 parameter positions (the presence mask of a current-parameters record), with the
// highest byte index used so that only the used bytes need copying.

#include <array>
#include <cstddef>
#include <cstdint>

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
    // Exactly the positions of the words, the top byte index the highest set (as Clear, then Set of each).
    void Assign(const Words& words);

    const uint8_t* GetBits() const { return m_bits; }
    // Largest byte index set so far (0 when none).
    uint64_t GetTop() const { return m_top; }

private:
    uint8_t m_bits[Bytes] = {};
    uint64_t m_top = 0;
};
} // namespace TS
