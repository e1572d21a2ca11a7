#pragma once
// A fixed number of flags in one 64-bit word, addressed by index. Setting or clearing an index outside
// the set raises std::runtime_error "[ERROR] BitSet: wrong bit index (<i>). NumBits=<N>.".

#include <cstdint>
#include <stdexcept>
#include <string>

namespace TS
{
template <uint32_t N> class CBitSet
{
    static_assert(N > 0 && N <= 64, "CBitSet holds at most 64 flags in one word");

public:
    static constexpr uint32_t NumBits = N;

    // True when flag `index` is set; false for an index outside the set.
    constexpr bool Test(uint32_t index) const noexcept { return index < N && ((m_word >> index) & 1u) != 0; }
    // Sets flag `index`; throws for an index of N or more.
    void Set(uint32_t index)
    {
        Check(index);
        m_word |= uint64_t{1} << index;
    }
    // Clears flag `index`; throws for an index of N or more.
    void Clear(uint32_t index)
    {
        Check(index);
        m_word &= ~(uint64_t{1} << index);
    }
    // Sets or clears flag `index`.
    void Assign(uint32_t index, bool on) { on ? Set(index) : Clear(index); }
    // The whole word (bits N and above are always 0).
    constexpr uint64_t Word() const noexcept { return m_word; }

    bool operator==(const CBitSet&) const = default;

private:
    static void Check(uint32_t index)
    {
        if (index >= N)
            throw std::runtime_error("[ERROR] BitSet: wrong bit index (" + std::to_string(index) +
                                     "). NumBits=" + std::to_string(N) + ".");
    }

    uint64_t m_word = 0;
};
} // namespace TS
