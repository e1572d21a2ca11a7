#pragma once
// The security container's index by (class code, security code): an open-addressed table of the
// container's elements, each slot holding the element and a tag of 32 bits of its key's hash (0: a free
// slot), kept apart so that a probe reads tags alone; the key itself is read from the element's security
// when the tags match. A security keeps the codes it was indexed under
// (its loader sets them before it is added).

#include "Containers/Container.h"
#include "Containers/ContainerKeys.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace TS
{
class CSecurity;

class CSecurityIndex
{
public:
    // Where a key not yet indexed goes: the slot and its hash.
    struct Place
    {
        std::size_t slot = 0;
        uint32_t hash = 0;
    };

    // The element indexed under the key; null when none.
    CContainer::CElement* Find(const CSecurityKey& key) const;
    // The free slot for the key (the table grown first when it is full enough); none when the key is
    // indexed.
    std::optional<Place> PlaceFor(const CSecurityKey& key);
    // Puts the element, whose record is a security of the key, into the place PlaceFor answered.
    void Fill(const Place& place, CContainer::CElement* element);
    // Starts loading the slots where the probe for a key of the security code (in any class) begins,
    // for an add or a look-up that follows after other work.
    void Prefetch(std::string_view secCode) const;
    // Forgets every element; the table keeps its room, so that a reload of as many securities does not
    // grow it again.
    void Clear();
    std::size_t Size() const { return m_size; }

    // The key of an indexed element's security.
    static CSecurityKey KeyOf(const CContainer::CElement& element);
    // The key of the security's class code and security code: CSecurityKey of the two, built from codes
    // that the security holds at their width and without a zero byte.
    static CSecurityKey KeyOf(const CSecurity& security);
    // The 32 bits of the key's hash a slot keeps, never 0 (its low bits choose the first slot; up to a
    // table of 2^20 slots they depend on the security code alone).
    static uint32_t HashOf(const CSecurityKey& key);

private:
    // The slot holding the key, or the free slot where the probe for it ended.
    std::size_t Probe(const CSecurityKey& key, uint32_t hash) const;
    void Grow();

    std::unique_ptr<CContainer::CElement*[]> m_elements;
    std::unique_ptr<uint32_t[]> m_hashes;
    std::size_t m_capacity = 0; // a power of two, or 0
    std::size_t m_size = 0;
};
} // namespace TS
