// The gate security's current values as the data-file loader keeps them: the block's integer and double
// cells found by a scan of the block, held apart in a pooled block of the security's own.

#include "Kestrin/KestrinSecurity.h"

#include "Containers/FixedBlocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <new>
#include <utility>

namespace TS
{
namespace
{
// The bytes of the block of that many double cells followed by that many integer cells or values.
template <typename DoubleCell, typename IntCell>
constexpr std::size_t CellBytes(std::size_t doubles, std::size_t ints, bool intRun)
{
    static_assert(sizeof(DoubleCell) % alignof(IntCell) == 0, "the integer cells follow the doubles aligned");
    return doubles * sizeof(DoubleCell) + ints * (intRun ? sizeof(int32_t) : sizeof(IntCell));
}
} // namespace

void CKestrinSecurity::ReplaceCells(std::size_t doubles, std::size_t ints, bool intRun)
{
    const std::size_t bytes = CellBytes<DoubleCell, IntCell>(doubles, ints, intRun);
    const std::size_t held = CellBytes<DoubleCell, IntCell>(m_doubleCellCount, m_intCellCount, m_intRun != 0);
    m_doubleCellCount = static_cast<uint8_t>(doubles);
    m_intCellCount = static_cast<uint8_t>(ints);
    m_intRun = intRun ? 1 : 0;
    // A block of the same size serves the new cells as it is.
    if (bytes == held)
        return;
    if (m_currentCells != nullptr)
        RecordBlocks().Give(std::exchange(m_currentCells, nullptr), held);
    if (bytes != 0)
        m_currentCells = RecordBlocks().Take(bytes);
}

namespace
{
constexpr std::size_t BlockSlots = std::size(CKestrinCurrentParams{}.ldata);

// The eight bytes at the cell (two integer cells, or one double cell) as one word.
uint64_t Word(const void* cells)
{
    uint64_t word = 0;
    std::memcpy(&word, cells, sizeof word);
    return word;
}

// The number of bits set, without the library call a build for the plain x86-64 makes of std::popcount.
int BitCount(uint64_t bits)
{
    bits -= (bits >> 1) & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + ((bits >> 2) & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((bits * 0x0101010101010101ull) >> 56);
}

int BitCount(const std::array<uint64_t, 2>& bits)
{
    return BitCount(bits[0]) + BitCount(bits[1]);
}

} // namespace

CKestrinSecurity::CellSlots CKestrinSecurity::FindCellSlotsByWords(const CurrentParams& block)
{
    CellSlots found;
    for (std::size_t slot = 0; slot < BlockSlots; ++slot)
    {
        found.ints[slot / 64] |= static_cast<uint64_t>(block.ldata[slot] != 0) << (slot % 64);
        found.doubles[slot / 64] |= static_cast<uint64_t>(Word(&block.ddata[slot]) != 0) << (slot % 64);
    }
    return found;
}

CKestrinSecurity::CellSlots CKestrinSecurity::FindCellSlots(const CurrentParams& block)
{
#if defined(__SSE2__)
    CellSlots found;
    // Sixteen slots whose cells are all zero, as most of a block's are, are passed over at once.
    constexpr std::size_t Group = 16;
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t first = 0; first < BlockSlots; first += Group)
    {
        const auto* ints = reinterpret_cast<const __m128i*>(&block.ldata[first]);
        const auto* doubles = reinterpret_cast<const __m128i*>(&block.ddata[first]);
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(ints), _mm_loadu_si128(ints + 1)),
                                   _mm_or_si128(_mm_loadu_si128(ints + 2), _mm_loadu_si128(ints + 3)));
#pragma GCC unroll 4
        for (std::size_t at = 0; at < 8; at += 2)
            any = _mm_or_si128(
                any, _mm_or_si128(_mm_loadu_si128(doubles + at), _mm_loadu_si128(doubles + at + 1)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF)
            continue;
        uint64_t intBits = 0;
        uint64_t doubleBits = 0;
#pragma GCC unroll 4
        for (std::size_t four = 0; four < 4; ++four)
        {
            // Four integer cells: a zero test each.
            const __m128i zeroInts = _mm_cmpeq_epi32(_mm_loadu_si128(ints + four), zero);
            intBits |= static_cast<uint64_t>(~_mm_movemask_ps(_mm_castsi128_ps(zeroInts)) & 0xF)
                       << (four * 4);
        }
#pragma GCC unroll 8
        for (std::size_t two = 0; two < 8; ++two)
        {
            // Two double cells: zero where both halves are, the halves' tests ANDed with their swap.
            const __m128i halves = _mm_cmpeq_epi32(_mm_loadu_si128(doubles + two), zero);
            const __m128i whole = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
            doubleBits |= static_cast<uint64_t>(~_mm_movemask_pd(_mm_castsi128_pd(whole)) & 0x3) << (two * 2);
        }
        found.ints[first / 64] |= intBits << (first % 64);
        found.doubles[first / 64] |= doubleBits << (first % 64);
    }
    return found;
#else
    return FindCellSlotsByWords(block);
#endif
}

namespace
{
// The lowest and the highest slot of a set that is not empty.
std::size_t LowestSlot(const std::array<uint64_t, 2>& slots)
{
    return slots[0] != 0 ? static_cast<std::size_t>(std::countr_zero(slots[0]))
                         : 64 + static_cast<std::size_t>(std::countr_zero(slots[1]));
}
std::size_t HighestSlot(const std::array<uint64_t, 2>& slots)
{
    return slots[1] != 0 ? 127 - static_cast<std::size_t>(std::countl_zero(slots[1]))
                         : 63 - static_cast<std::size_t>(std::countl_zero(slots[0]));
}
} // namespace

void CKestrinSecurity::SetCurrentParams(const CurrentParams& block)
{
    // New values go to every reader again.
    m_ownParamsSent.store(0, std::memory_order_relaxed);
    const CellSlots slots = FindCellSlots(block);
    m_currentMask[0] = block.mask[0];
    m_currentMask[1] = block.mask[1];
    const auto doubleCount = static_cast<std::size_t>(BitCount(slots.doubles));
    const auto intCount = static_cast<std::size_t>(BitCount(slots.ints));
    // The integers as a run from the first to the last, the block's zeros between them included, when that
    // takes no more room than their cells: the fill copies a run whole.
    const std::size_t firstInt = intCount != 0 ? LowestSlot(slots.ints) : 0;
    const std::size_t intSpan = intCount != 0 ? HighestSlot(slots.ints) + 1 - firstInt : 0;
    const bool intRun = intCount != 0 && intSpan * sizeof(int32_t) <= intCount * sizeof(IntCell);
    ReplaceCells(doubleCount, intRun ? intSpan : intCount, intRun);
    m_intFirstSlot = static_cast<uint8_t>(firstInt);
    DoubleCell* doubleCell = DoubleCells();
    for (std::size_t word = 0; word < slots.doubles.size(); ++word)
        for (uint64_t bits = slots.doubles[word]; bits != 0; bits &= bits - 1)
        {
            const std::size_t slot = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            new (doubleCell++) DoubleCell{block.ddata[slot], static_cast<uint8_t>(slot)};
        }
    if (intRun)
    {
        std::memcpy(IntRun(), &block.ldata[firstInt], intSpan * sizeof block.ldata[0]);
        return;
    }
    IntCell* intCell = IntCells();
    for (std::size_t word = 0; word < slots.ints.size(); ++word)
        for (uint64_t bits = slots.ints[word]; bits != 0; bits &= bits - 1)
        {
            const std::size_t slot = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            new (intCell++) IntCell{block.ldata[slot], static_cast<uint8_t>(slot)};
        }
}

void CKestrinSecurity::TakeCurrentParams(CurrentParams& block)
{
    SetCurrentParams(block);
    // Every other cell of the block is zero: SetCurrentParams keeps every slot with a bit set.
    block.mask[0] = 0;
    block.mask[1] = 0;
    if (m_doubleCellCount == 0 && m_intCellCount == 0)
        return;
    // The slots from the first kept to the last, in two runs: the cells between them are zero already.
    std::size_t first = BlockSlots;
    std::size_t last = 0;
    if (m_doubleCellCount != 0)
    {
        first = DoubleCells()[0].slot;
        last = DoubleCells()[m_doubleCellCount - 1].slot;
    }
    if (m_intCellCount != 0)
    {
        const std::size_t firstInt = m_intRun != 0 ? m_intFirstSlot : IntCells()[0].slot;
        const std::size_t lastInt =
            m_intRun != 0 ? m_intFirstSlot + m_intCellCount - 1u : IntCells()[m_intCellCount - 1].slot;
        first = std::min(first, firstInt);
        last = std::max(last, lastInt);
    }
    const std::size_t slots = last + 1 - first;
    std::memset(&block.ldata[first], 0, slots * sizeof block.ldata[0]);
    std::memset(&block.ddata[first], 0, slots * sizeof block.ddata[0]);
}

std::size_t CKestrinSecurity::KeptSlots() const
{
    // The cells of each kind lie in the order of their slots.
    std::size_t slots = m_doubleCellCount != 0 ? DoubleCells()[m_doubleCellCount - 1].slot + 1u : 0;
    if (m_intCellCount != 0)
        slots = std::max<std::size_t>(slots, m_intRun != 0 ? m_intFirstSlot + m_intCellCount
                                                           : IntCells()[m_intCellCount - 1].slot + 1u);
    return slots;
}

CKestrinSecurity::CurrentParams CKestrinSecurity::GetCurrentParams() const
{
    CurrentParams block{};
    block.mask[0] = m_currentMask[0];
    block.mask[1] = m_currentMask[1];
    for (std::size_t at = 0; at < m_doubleCellCount; ++at)
        block.ddata[DoubleCells()[at].slot] = DoubleCells()[at].value;
    if (m_intRun != 0)
        std::memcpy(&block.ldata[m_intFirstSlot], IntRun(), m_intCellCount * sizeof block.ldata[0]);
    else
        for (std::size_t at = 0; at < m_intCellCount; ++at)
            block.ldata[IntCells()[at].slot] = IntCells()[at].value;
    return block;
}

} // namespace TS
