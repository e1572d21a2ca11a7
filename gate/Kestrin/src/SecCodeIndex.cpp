#include "Kestrin/SecCodeIndex.h"

#include "Containers/Security.h"

#include <algorithm>
#include <functional>

namespace TS
{
namespace
{
constexpr std::size_t FirstRoom = 64;
} // namespace

std::string_view CSecCodeIndex::CodeOf(const CContainer::CElement* element)
{
    // Only securities enter the index (the security container adds them).
    return static_cast<const CSecurity*>(element->GetData())->GetSecCodeView();
}

uint64_t CSecCodeIndex::HashOf(std::string_view code)
{
    return std::hash<std::string_view>()(code);
}

std::size_t CSecCodeIndex::Probe(std::string_view code, uint64_t hash) const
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
