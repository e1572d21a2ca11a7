#include "Kestrin/KestrinSecurity.h"

#include "Containers/DataLogFields.h"
#include "Containers/FixedBlocks.h"
#include "Containers/ZeroBytes.h"
#include "Kestrin/KestrinClass.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/DataOutStream.h"
#include "foundation/Utils/StringUtils.h"
#include "zel/WireRecords.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace TS
{
namespace
{
constexpr double Micro = 1000000.0;

static_assert(sizeof(CKestrinSecurity::CurrentParams::mask) == sizeof(sCurrentParams::mask));
static_assert(sizeof(CKestrinSecurity::CurrentParams::ldata) == sizeof(sCurrentParams::ldata));
static_assert(sizeof(CKestrinSecurity::CurrentParams::ddata) == sizeof(sCurrentParams::ddata));

// Copies a text of at most 16 characters to `to` in two stores of overlapping words (or halves of
// words, or single characters), reading no byte past the text; answers the end of the copy.
[[gnu::always_inline]] inline char* CopyShort(char* to, std::string_view text)
{
    const std::size_t n = text.size();
    const char* from = text.data();
    if (n >= 8)
    {
        uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    }
    else if (n >= 4)
    {
        uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    }
    else
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    return to + n;
}

// A code into a zeroed field of the current-parameters entry: at most 12 characters, the rest stays zero.
[[gnu::always_inline]] inline void CopyCode(char (&target)[13], std::string_view code)
{
    CopyShort(target, code.substr(0, 12));
}

// A fixed code field of 13 bytes whose last is zero (a class's code) into a zeroed field of the entry:
// its characters up to the first zero byte, by words (the first eight bytes, then the last eight, which
// hold the field's zero); the bytes after the zero are not copied, whatever they hold.
[[gnu::always_inline]] inline void CopyFixedCode(char (&target)[13], const char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if (const uint64_t zeros = ZeroBytes::Flags(word))
    {
        word = ZeroBytes::BelowFirst(word, zeros);
        std::memcpy(target, &word, sizeof word);
        return;
    }
    std::memcpy(target, &word, sizeof word);
    std::memcpy(&word, bytes + 5, sizeof word);
    word &= ~(uint64_t{0xFF} << 56);
    word = ZeroBytes::BelowFirst(word, ZeroBytes::Flags(word));
    std::memcpy(target + 5, &word, sizeof word);
}

// Blocks carved 256 to a chunk (about 300 KB); made once and never destroyed, so that a security
// deleted late in the process's end still finds its pool.
CFixedBlocks& SecurityBlocks()
{
    static CFixedBlocks* const blocks =
        new CFixedBlocks(sizeof(CKestrinSecurity), alignof(CKestrinSecurity), 256);
    return *blocks;
}
} // namespace

void* CKestrinSecurity::operator new(std::size_t size)
{
    // A class derived from this one has another size: it takes the heap's blocks.
    if (size != sizeof(CKestrinSecurity))
        return ::operator new(size);
    return SecurityBlocks().Take();
}

void CKestrinSecurity::operator delete(void* block, std::size_t size) noexcept
{
    if (size != sizeof(CKestrinSecurity))
        ::operator delete(block, size);
    else
        SecurityBlocks().Give(block);
}

CKestrinSecurityBlocks::~CKestrinSecurityBlocks()
{
    for (std::size_t at = m_next; at < m_count; ++at)
        SecurityBlocks().Give(m_blocks[at]);
}

std::unique_ptr<CKestrinSecurity> CKestrinSecurityBlocks::Make()
{
    if (m_next == m_count)
    {
        m_count = 0;
        m_next = 0;
        SecurityBlocks().TakeMany(m_blocks.data(), m_blocks.size());
        m_count = m_blocks.size();
    }
    // A constructor that throws leaves the block for the next security.
    auto* security = ::new (m_blocks[m_next]) CKestrinSecurity();
    ++m_next;
    return std::unique_ptr<CKestrinSecurity>(security);
}

#define KESTRIN_COUNT_VALUE(Name, text, Repr) +(std::is_base_of_v<IParValue<Presented>, Repr<text>> ? 1 : 0)
constexpr std::size_t CKestrinSecurity::IntValueCount()
{
    using Presented = int;
    return 0 KESTRIN_SECURITY_VALUES(KESTRIN_COUNT_VALUE);
}
constexpr std::size_t CKestrinSecurity::DoubleValueCount()
{
    using Presented = double;
    return 0 KESTRIN_SECURITY_VALUES(KESTRIN_COUNT_VALUE);
}
#undef KESTRIN_COUNT_VALUE

CKestrinSecurity::CKestrinSecurity() : CSecurity(ValuesOfDerived{})
{
    static_assert(IntValueCount() + DoubleValueCount() == 24, "every value goes to one list");
    static_assert(ListedIntValues == OwnIntValues + IntValueCount() &&
                  ListedDoubleValues == OwnDoubleValues + DoubleValueCount());
    // Where the values lie is the same in every security: it is found once, from the first. The kernel
    // security's values come first in both lists.
    static const CParValueLayout layout = [this]
    {
        CParValueLayout made;
        made.Append(ValueLayout(),
                    static_cast<std::size_t>(reinterpret_cast<const char*>(static_cast<CSecurity*>(this)) -
                                             reinterpret_cast<const char*>(this)));
#define KESTRIN_LAYOUT_VALUE(Name, text, Repr) made.Add(this, m_##Name);
        KESTRIN_SECURITY_VALUES(KESTRIN_LAYOUT_VALUE)
#undef KESTRIN_LAYOUT_VALUE
        return made;
    }();
    GetParContainer()->UseStorage(m_valueLists, ListedIntValues, ListedDoubleValues);
    GetParContainer()->AddParameters(layout, this);
}

// The values are members: they go in reverse order of registration, before the kernel security part.
CKestrinSecurity::~CKestrinSecurity()
{
    ReplaceCells(0, 0, false);
}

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

#if defined(__SSE2__)
// Bit j (0 to 3) set where slot first + j has a bit set in either cell.
[[gnu::always_inline]] inline uint64_t KeptOfFour(const CKestrinCurrentParams& block, std::size_t first)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i ints = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&block.ldata[first]));
    // Each slot's integer cell widened to the 64 bits beside its double cell, both cells ORed.
    const __m128i low = _mm_or_si128(_mm_unpacklo_epi32(ints, zero),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(&block.ddata[first])));
    const __m128i high =
        _mm_or_si128(_mm_unpackhi_epi32(ints, zero),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(&block.ddata[first + 2])));
    // A 64-bit lane is zero when both its halves are: the halves' zero tests ANDed with their swap.
    const __m128i lowZero = _mm_cmpeq_epi32(low, zero);
    const __m128i highZero = _mm_cmpeq_epi32(high, zero);
    const int zeroLow = _mm_movemask_pd(
        _mm_castsi128_pd(_mm_and_si128(lowZero, _mm_shuffle_epi32(lowZero, _MM_SHUFFLE(2, 3, 0, 1)))));
    const int zeroHigh = _mm_movemask_pd(
        _mm_castsi128_pd(_mm_and_si128(highZero, _mm_shuffle_epi32(highZero, _MM_SHUFFLE(2, 3, 0, 1)))));
    return static_cast<uint64_t>(~(zeroLow | zeroHigh << 2) & 0xF);
}
#endif
} // namespace

std::array<uint64_t, 2> CKestrinSecurity::KeptSlotsByWords(const CurrentParams& block)
{
    static_assert(BlockSlots == 128 && sizeof block.ldata[0] == 4 && sizeof block.ddata[0] == 8);
    std::array<uint64_t, 2> kept{};
    for (std::size_t slot = 0; slot < BlockSlots; slot += 4)
    {
        const uint64_t ints01 = Word(&block.ldata[slot]);
        const uint64_t ints23 = Word(&block.ldata[slot + 2]);
        const uint64_t d0 = Word(&block.ddata[slot]);
        const uint64_t d1 = Word(&block.ddata[slot + 1]);
        const uint64_t d2 = Word(&block.ddata[slot + 2]);
        const uint64_t d3 = Word(&block.ddata[slot + 3]);
        if ((ints01 | ints23 | d0 | d1 | d2 | d3) == 0)
            continue;
        const uint64_t bits = static_cast<uint64_t>((static_cast<uint32_t>(ints01) | d0) != 0) |
                              static_cast<uint64_t>(((ints01 >> 32) | d1) != 0) << 1 |
                              static_cast<uint64_t>((static_cast<uint32_t>(ints23) | d2) != 0) << 2 |
                              static_cast<uint64_t>(((ints23 >> 32) | d3) != 0) << 3;
        kept[slot / 64] |= bits << (slot % 64);
    }
    return kept;
}

std::array<uint64_t, 2> CKestrinSecurity::KeptSlots(const CurrentParams& block)
{
#if defined(__SSE2__)
    // Sixteen slots (four integer and eight double vectors) are passed over at once when all their cells
    // are zero, as most of a block's are; the others are told apart four slots at a time.
    constexpr std::size_t Group = 16;
    std::array<uint64_t, 2> kept{};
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
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF)
            continue;
        uint64_t bits = 0;
#pragma GCC unroll 4
        for (std::size_t four = 0; four < Group; four += 4)
            bits |= KeptOfFour(block, first + four) << four;
        kept[first / 64] |= bits << (first % 64);
    }
    return kept;
#else
    return KeptSlotsByWords(block);
#endif
}

namespace
{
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

// The slots whose integer cell and those whose double cell has a bit set (a -0.0 included), each as
// KeptSlots gives slots: bit s % 64 of word s / 64.
struct CellSlots
{
    std::array<uint64_t, 2> ints{};
    std::array<uint64_t, 2> doubles{};
};

CellSlots FindCellSlots(const CKestrinCurrentParams& block)
{
    CellSlots found;
#if defined(__SSE2__)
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
#else
    for (std::size_t slot = 0; slot < BlockSlots; ++slot)
    {
        found.ints[slot / 64] |= static_cast<uint64_t>(block.ldata[slot] != 0) << (slot % 64);
        found.doubles[slot / 64] |= static_cast<uint64_t>(Word(&block.ddata[slot]) != 0) << (slot % 64);
    }
#endif
    return found;
}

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

bool CKestrinSecurity::FillRecord(uint32_t reader, uint16_t packType)
{
    if (HasOwnCurrentParams() && IsKnownTo(reader) && packType == PackType::ChangeKind1)
    {
        FillCurrentParams(reader);
        return true;
    }
    return CSecurity::FillRecord(reader, packType);
}

namespace
{
// Zeroes the entry whole through the library's memset, which clears it in the widest stores the processor
// has; a memset of a size the compiler knows would be inlined as a string store of eight bytes a step.
void ClearEntry(sCurrentParams& entry)
{
    std::size_t size = sizeof entry;
    asm("" : "+r"(size));
    std::memset(static_cast<void*>(&entry), 0, size);
}
} // namespace

void CKestrinSecurity::FillCurrentParams(uint32_t reader)
{
    const sCurrentParams* table = CSecurity::GetCurrentParams(reader);
    if (table == nullptr)
        return;
    // The kernel's per-reader table is writable storage; only its accessor is read-only. Cells the block
    // does not keep are zero, as the clear leaves them: any fill may have written any of them before.
    auto& entry = const_cast<sCurrentParams&>(*table);
    ClearEntry(entry);
    const uint32_t now = Library::Utils::CurrentTimeIntOfThisSecond();
    if (m_currentMask[0] == 0 && m_currentMask[1] == 0)
        return;
    if (const CClass* cls = GetClass())
        CopyFixedCode(entry.class_code, cls->GetClassCodeCStr());
    CopyCode(entry.sec_code, GetSecCodeView());
    entry.server_time = now;
    static_assert(sizeof entry.mask == sizeof m_currentMask);
    static_assert(sizeof entry.ldata[0] == sizeof(int32_t));
    std::memcpy(entry.mask, m_currentMask, sizeof entry.mask);
    // Each cell read whole before its store: a store to the entry could otherwise be taken to change the
    // cell's slot byte, read again each time.
    double* const ddata = entry.ddata;
    const DoubleCell* const doublesEnd = DoubleCells() + m_doubleCellCount;
    for (const DoubleCell* cell = DoubleCells(); cell != doublesEnd; ++cell)
    {
        const std::size_t slot = cell->slot;
        const double value = cell->value;
        ddata[slot] = value;
    }
    uint32_t* const ldata = entry.ldata;
    if (m_intRun != 0)
    {
        std::memcpy(&ldata[m_intFirstSlot], IntRun(), m_intCellCount * sizeof ldata[0]);
        return;
    }
    const IntCell* const intsEnd = IntCells() + m_intCellCount;
#pragma GCC unroll 4
    for (const IntCell* cell = IntCells(); cell != intsEnd; ++cell)
    {
        const std::size_t slot = cell->slot;
        const auto value = static_cast<uint32_t>(cell->value);
        ldata[slot] = value;
    }
}

namespace
{
using Library::Utils::DataLogging::CFieldLine;

constexpr std::string_view LineTitle = "KestrinSecurity: ";
// The kernel security's text, which its ToDataLog writes into an empty text, within brackets.
constexpr std::string_view KernelTitle = "[Security: ";

// "[" the integer "]", as the data-log stream writes it; a single digit, the most common value, in one
// store of its three characters.
template <std::integral I> [[gnu::always_inline]] inline char* PutInteger(char* at, I value)
{
    if (static_cast<uint64_t>(value) <= 9)
    {
        const char field[3] = {'[', static_cast<char>('0' + value), ']'};
        std::memcpy(at, field, sizeof field);
        return at + sizeof field;
    }
    // Below 10^16 in magnitude (every 32-bit value) through the data log's own digit writer.
    constexpr uint64_t WholeLimit = 10000000000000000ull;
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (magnitude >= WholeLimit)
        return CFieldLine::PutField(at, value);
    *at++ = '[';
    if (value < 0)
        *at++ = '-';
    at = Library::Utils::DataLogging::WriteWholeNumber(at, magnitude);
    *at++ = ']';
    return at;
}

// The longest line without parameter texts: the title, the kernel's text (class code, security code,
// two integers), eleven integers (four of them 64-bit) and a double.
constexpr std::size_t DataLogLineRoom = LineTitle.size() + KernelTitle.size() +
                                        2 * CFieldLine::FieldRoom(CFixedText<12>()) +
                                        CFieldLine::FieldRoom(int{}) + CFieldLine::FieldRoom(uint32_t{}) + 1 +
                                        11 * CFieldLine::FieldRoom(int64_t{}) + CFieldLine::FieldRoom(0.0);
static_assert(DataLogLineRoom <= DataLogTextRoom);
} // namespace

bool CKestrinSecurity::HasParameterTexts(uint32_t reader) const
{
    if (GetClass() == nullptr)
        return false;
    const CParMask::Words words = GetParContainer()->GetMask(reader).GetWords();
    return (words[0] | words[1]) != 0;
}

char* CKestrinSecurity::PutDataLogLine(char* out, bool titled) const
{
    char* at = out;
    if (titled)
    {
        std::memcpy(at, LineTitle.data(), LineTitle.size());
        at += LineTitle.size();
    }
    // The kernel's text as CSecurity::ToDataLog writes it: the class's code, the security's code and, at
    // the level that writes them, the complex-product flag and the close value.
    std::memcpy(at, KernelTitle.data(), KernelTitle.size());
    at += KernelTitle.size();
    const CClass* cls = GetClass();
    at = cls == nullptr ? CFieldLine::PutField(at, std::string_view())
                        : CFieldLine::PutFixedField<CClass::CodeWidth>(at, cls->GetClassCodeCStr());
    *at++ = '[';
    at = CopyShort(at, GetSecCodeView());
    *at++ = ']';
    if (Library::Utils::DataLogging::IsWritten(1))
    {
        at = CFieldLine::PutField(at, GetComplexProduct());
        at = CFieldLine::PutField(at, GetCloseValue());
    }
    *at++ = ']';
    at = PutInteger(at, m_OptionTypeValue.GetStored());
    at = PutInteger(at, m_Bgonp.GetStored());
    at = PutInteger(at, m_BuyDepo.GetStored());
    at = PutInteger(at, m_SellDepo.GetStored());
    at = PutInteger(at, m_Volatility.GetStored());
    at = CFieldLine::PutField(at, m_StepPrice.GetStored());
    at = PutInteger(at, m_StepPriceT.GetStored());
    at = PutInteger(at, m_ClPrice.GetStored());
    at = PutInteger(at, m_SettlePrice.GetStored());
    at = PutInteger(at, m_PrevSettlePrice.GetStored());
    at = PutInteger(at, m_Last.GetStored());
    return PutInteger(at, m_Marg.GetStored());
}

void CKestrinSecurity::ToDataLog(std::string& text) const
{
    char line[DataLogLineRoom];
    text.append(line, static_cast<std::size_t>(PutDataLogLine(line, text.empty()) - line));
}

void CKestrinSecurity::ToDataLogFor(uint32_t reader, std::string& text) const
{
    if (!HasParameterTexts(reader))
    {
        ToDataLog(text);
        return;
    }
    {
        // The title only into an empty text, then the parameter texts; the stream's end writes them out.
        Library::Utils::DataLogging::CDataOutStream stream(text, "KestrinSecurity", "[", "]", 15);
        GetParContainer()->ForEachParameter(reader, *GetClass(), stream);
    }
    char line[DataLogLineRoom];
    text.append(line, static_cast<std::size_t>(PutDataLogLine(line, false) - line));
}

char* CKestrinSecurity::WriteDataLogFor(uint32_t reader, char* out) const
{
    // Parameter texts are of any length: those lines go through ToDataLogFor.
    if (HasParameterTexts(reader))
        return nullptr;
    return PutDataLogLine(out, true);
}

namespace
{
// The class as a gate class, or null. A class of exactly the gate's type (every class a gate loads) is
// known by its type alone; any other goes through the full cast.
Data::CKestrinClass* AsGateClass(CClass* cls)
{
    if (cls != nullptr && typeid(*cls) == typeid(Data::CKestrinClass))
        return static_cast<Data::CKestrinClass*>(cls);
    return dynamic_cast<Data::CKestrinClass*>(cls);
}
} // namespace

bool CKestrinSecurity::SetClass(CClass* cls)
{
    if (cls == nullptr)
        return false;
    auto* gateClass = AsGateClass(cls);
    if (gateClass != nullptr && gateClass->GetClone() != nullptr)
        cls = gateClass->GetClone();
    CSecurity::SetClass(cls);
    return true;
}

Data::CKestrinClass* CKestrinSecurity::GetKestrinClass() const
{
    return AsGateClass(const_cast<CClass*>(CSecurity::GetClass()));
}

int CKestrinSecurity::FindParameterIndex(const std::string& name) const
{
    const CClass* cls = CSecurity::GetClass();
    if (cls == nullptr)
        return -1;
    const std::vector<Data::CParameter>& list = cls->GetParDescs();
    const std::string lowered = Library::Utils::ToLower(name);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].GetDbName() == lowered)
            return static_cast<int>(i);
    return -1;
}

void CKestrinSecurity::SetSpecificFlags(uint32_t flags)
{
    m_specificFlagsCopy = flags;
    CSecurity::SetSpecificFlags(flags);
}

void CKestrinSecurity::SetSpecificFlag(uint8_t index, bool on)
{
    if (index > 12)
        return;
    const uint32_t bit = 1u << index;
    const uint32_t flags = CSecurity::GetSpecificFlags();
    CSecurity::SetSpecificFlags(on ? (flags | bit) : (flags & ~bit));
}

void CKestrinSecurity::SetOptionExecType(int16_t type)
{
    ClearOptionExecTypeFlag();
    if (type == 0)
        SetOptionExecTypeFlag();
}

void CKestrinSecurity::SetStepPrice(double v)
{
    m_StepPrice.SetStored(v * Micro);
}

double CKestrinSecurity::GetStepPrice() const
{
    return m_StepPrice.GetStored() / Micro;
}

void CKestrinSecurity::SetStepPriceT(double v)
{
    // Out of the 32-bit range the value saturates (a plain conversion would be undefined).
    const double scaled = std::floor(v * Micro + 0.5 + 0.00000001);
    const double lowest = std::numeric_limits<int32_t>::min();
    const double highest = std::numeric_limits<int32_t>::max();
    m_StepPriceT.SetStored(std::isnan(scaled) ? 0
                                              : static_cast<int32_t>(std::clamp(scaled, lowest, highest)));
}

double CKestrinSecurity::GetStepPriceT() const
{
    return m_StepPriceT.GetStored() / Micro;
}

void CKestrinSecurity::SetOptionTypeValue(uint32_t v)
{
    m_OptionTypeValue.SetStored(static_cast<int>(v));
    SetOptionType(v == 1 ? 1 : 2);
}

void CKestrinSecurity::SetOptionKindValue(uint32_t v)
{
    m_OptionKindValue.SetStored(static_cast<int>(v));
    SetOptionKind(static_cast<uint16_t>(v & 0xFFFF));
}

void CKestrinSecurity::SetMarg(uint32_t v)
{
    m_Marg.SetStored(static_cast<int>(v));
    if (v == 1)
        CSecurity::SetSpecificFlags(CSecurity::GetSpecificFlags() | FlagMarg);
}
} // namespace TS
