// The open-addressed identifier index: linear probing over a power-of-two table at most half full.

#include "IdIndex.h"

#include "runtime/Errors.h"

namespace nyreader
{

void IdIndex::Reset(std::size_t count)
{
    std::size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    m_slots.assign(size, Slot{});
    m_mask = size - 1;
}

std::size_t IdIndex::Home(uint32_t id) const
{
    // Fibonacci hashing spreads the consecutive identifiers a file usually has.
    return static_cast<std::size_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
}

void IdIndex::Add(uint32_t id, std::size_t position)
{
    if (position >= UINT32_MAX)
        jdraise_ex(__FILE__, __LINE__, "identifier index: position %zu is out of range", position);
    for (std::size_t i = Home(id);; i = (i + 1) & m_mask)
    {
        Slot& slot = m_slots[i];
        if (slot.position == 0)
        {
            slot = {id, static_cast<uint32_t>(position + 1)};
            return;
        }
        if (slot.id == id)
            return;
    }
}

bool IdIndex::Find(uint32_t id, std::size_t& position) const
{
    if (m_slots.empty())
        return false;
    for (std::size_t i = Home(id);; i = (i + 1) & m_mask)
    {
        const Slot& slot = m_slots[i];
        if (slot.position == 0)
            return false;
        if (slot.id == id)
        {
            position = slot.position - 1;
            return true;
        }
    }
}

} // namespace nyreader
