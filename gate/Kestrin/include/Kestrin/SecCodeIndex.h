#pragma once
// The gate's index of securities by security code alone: the element first added under each code, kept
// in one open-addressed table of code hashes and elements (the code itself is read from the element's
// security), so that adding a security costs no allocation once the table has grown to the count a load
// adds, and a look-up reads one slot and the security it names.

#include "Containers/Container.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace TS
{
class CSecCodeIndex
{
public:
    // Indexes the element (whose record is a security) under its security code unless the code has an
    // element already; true when indexed.
    bool Add(CContainer::CElement* element);
    // The element first added under the code, or null.
    CContainer::CElement* Find(std::string_view code) const;
    // Starts reading the slot where the code's probe begins, for a look-up or an add that follows
    // after other work.
    void Prefetch(std::string_view code) const;
    // Forgets every element; the table keeps its room for the next load.
    void Clear();
    std::size_t Count() const { return m_count; }

private:
    struct Slot
    {
        uint64_t hash = 0;
        CContainer::CElement* element = nullptr; // null: free
    };
    static std::string_view CodeOf(const CContainer::CElement* element);
    static uint64_t HashOf(std::string_view code);
    // The slot holding the code, or the free slot where it goes.
    std::size_t Probe(std::string_view code, uint64_t hash) const;
    void Grow();

    std::vector<Slot> m_slots; // a power of two, at most half full
    std::size_t m_count = 0;
};
} // namespace TS
