#include "Kestrin/SecCodeIndex.h"

#include "Containers/Security.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace TS
{
namespace
{
constexpr std::size_t FirstRoom = 64;

// The hash of a code longer than any a security keeps (only a look-up asks for one): out of line, so
// that the short codes' hash stays inline where it is used.
[[gnu::noinline]] uint64_t LongCodeHash(std::string_view code)
{
    return std::hash<std::string_view>()(code);
}
} // namespace

[[gnu::always_inline]] inline std::string_view CSecCodeIndex::CodeOf(const CContainer::CElement* element)
{
    // Only securities enter the index (the security container adds them).
    return static_cast<const CSecurity*>(element->GetData())->GetSecCodeView();
}

// Inline, as CodeOf and Probe: every look-up, prefetch and add runs them.
[[gnu::always_inline]] inline uint64_t CSecCodeIndex::HashOf(std::string_view code)
{
    // Codes are short (a security keeps 12 characters at most): up to 16 bytes are read as two words,
    // loaded without reading past the code, and mixed with the length; longer ones by the library hash.
    const std::size_t n = code.size();
    if (n > 2 * sizeof(uint64_t))
        return LongCodeHash(code);
    const char* p = code.data();
    uint64_t low = 0;
    uint64_t high = 0;
    if (n >= sizeof(uint64_t))
    {
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, p + n - sizeof high, sizeof high); // overlaps `low` below 16 bytes
    }
    else if (n >= sizeof(uint32_t))
    {
        uint32_t first = 0;
        uint32_t last = 0;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&last, p + n - sizeof last, sizeof last);
        low = first | (uint64_t{last} << 32);
    }
    else if (n != 0)
    {
        // One to three bytes: the first, the middle and the last hold them all.
        low = uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
              uint64_t{static_cast<uint8_t>(p[n - 1])} << 16;
    }
    // Each word folded in by a multiply; the high half mixed down, for the low bits choose the slot.
    uint64_t hash = (low ^ (n * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    hash = (hash ^ (hash >> 32) ^ high) * 0xC4CEB9FE1A85EC53ull;
    return hash ^ (hash >> 29);
}

[[gnu::always_inline]] inline std::size_t CSecCodeIndex::Probe(std::string_view code, uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    {
        const Slot& slot = m_slots[at];
        if (slot.element == nullptr || (slot.hash == hash && CodeOf(slot.element) == code))
            return at;
    }
}

bool CSecCodeIndex::Add(CContainer::CElement* element)
{
    if (element == nullptr || element->GetData() == nullptr)
        return false;
    if ((m_count + 1) * 2 > m_slots.size())
        Grow();
    const std::string_view code = CodeOf(element);
    const uint64_t hash = HashOf(code);
    Slot& slot = m_slots[Probe(code, hash)];
    if (slot.element != nullptr)
        return false;
    slot = Slot{hash, element};
    ++m_count;
    return true;
}

CContainer::CElement* CSecCodeIndex::Find(std::string_view code) const
{
    if (m_count == 0)
        return nullptr;
    return m_slots[Probe(code, HashOf(code))].element;
}

void CSecCodeIndex::Prefetch(std::string_view code) const
{
    if (!m_slots.empty())
        __builtin_prefetch(&m_slots[HashOf(code) & (m_slots.size() - 1)]);
}

void CSecCodeIndex::Clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_count = 0;
}

void CSecCodeIndex::Grow()
{
    std::vector<Slot> old(std::max(FirstRoom, m_slots.size() * 2));
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old)
    {
        if (slot.element == nullptr)
            continue;
        std::size_t at = slot.hash & mask;
        while (m_slots[at].element != nullptr)
            at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}
} // namespace TS
