#pragma once

// An index from 32-bit identifiers to positions in a list: one open-addressed table, sized once for the
// entries it is built with, so that building it allocates once and a look-up touches one or two slots.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nyreader
{

class IdIndex
{
public:
    // Empties the index and makes room for `count` entries without growing.
    void Reset(std::size_t count);
    // Adds the identifier with its position unless the identifier is there (the first one stays); the
    // index must have room (Reset).
    void Add(uint32_t id, std::size_t position);
    // The position of the identifier, or false.
    bool Find(uint32_t id, std::size_t& position) const;

private:
    struct Slot
    {
        uint32_t id = 0;
        uint32_t position = 0; // position + 1; 0 marks a free slot
    };
    std::size_t Home(uint32_t id) const;

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

} // namespace nyreader
