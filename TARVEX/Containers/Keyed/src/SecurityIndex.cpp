// The security container's open-addressed index: linear probing over a power-of-two table kept at most
// seven eighths full.

#include "Containers/SecurityIndex.h"

#include "Containers/Class.h"
#include "Containers/Security.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace TS
{
namespace
{
constexpr std::size_t IndexFirstCapacity = 16;

// Copies a code of at most 12 bytes into a zero-filled field: two fixed-size copies that overlap in the
// middle, in place of a call of memcpy for a length known only here.
void CopyCode(char* field, std::string_view code)
{
    const std::size_t n = code.size();
    const char* from = code.data();
    if (n >= sizeof(uint64_t))
    {
        std::memcpy(field, from, sizeof(uint64_t));
        std::memcpy(field + n - sizeof(uint64_t), from + n - sizeof(uint64_t), sizeof(uint64_t));
    }
    else if (n >= sizeof(uint32_t))
    {
        std::memcpy(field, from, sizeof(uint32_t));
        std::memcpy(field + n - sizeof(uint32_t), from + n - sizeof(uint32_t), sizeof(uint32_t));
    }
    else if (n != 0)
    {
        // One to three bytes: the first, the middle and the last are all of them.
        field[0] = from[0];
        field[n / 2] = from[n / 2];
        field[n - 1] = from[n - 1];
    }
}
// A slot's tag of 0 marks it free.
constexpr uint32_t FreeTag = 0;

// The low bits of a tag, which choose the first slot of a table of up to 2^20 slots, come from the
// security code alone: a loader that knows a row's code long before its class can start loading the
// slots its key will probe (Prefetch). The high bits come from the whole key, so that keys of one code
// in several classes mostly differ in their tags.
constexpr uint32_t CodeBits = (uint32_t{1} << 20) - 1;

// The hash of a security code field (zero-filled; its 13th byte is always zero): two words over its
// first 12 bytes, overlapping in the middle.
[[gnu::always_inline]] inline uint32_t CodeHash(const char* field)
{
    uint64_t low = 0;
    uint64_t high = 0;
    std::memcpy(&low, field, sizeof low);
    std::memcpy(&high, field + CodeWidth - sizeof high, sizeof high);
    uint64_t hash = (low ^ 0x9E3779B97F4A7C15ull) * 0xFF51AFD7ED558CCDull;
    hash = (hash ^ (hash >> 32) ^ high) * 0xC4CEB9FE1A85EC53ull;
    return static_cast<uint32_t>(hash ^ (hash >> 29));
}

// HashOf, inline (as Probe) where every look-up and add runs it. Never FreeTag.
[[gnu::always_inline]] inline uint32_t IndexHash(const CSecurityKey& key)
{
    const uint64_t hash = CSecurityKey::Hash()(key);
    const auto folded = static_cast<uint32_t>(hash ^ (hash >> 32));
    const uint32_t tag = (CodeHash(key.secCode) & CodeBits) | (folded & ~CodeBits);
    return tag + (tag == FreeTag);
}
} // namespace

CSecurityKey CSecurityIndex::KeyOf(const CContainer::CElement& element)
{
    return KeyOf(static_cast<const CSecurity&>(*element.GetData()));
}

CSecurityKey CSecurityIndex::KeyOf(const CSecurity& security)
{
    const CClass* cls = security.GetClass();
    const std::string_view classCode =
        cls == nullptr ? std::string_view() : std::string_view(cls->GetClassCodeCStr());
    const std::string_view secCode = security.GetSecCodeView();
    if (classCode.size() > CodeWidth || secCode.size() > CodeWidth)
        return CSecurityKey(classCode, secCode); // not reached: both are kept at their width
    CSecurityKey key;
    CopyCode(key.classCode, classCode);
    CopyCode(key.secCode, secCode);
    return key;
}

uint32_t CSecurityIndex::HashOf(const CSecurityKey& key)
{
    return IndexHash(key);
}

[[gnu::always_inline]] inline std::size_t CSecurityIndex::Probe(const CSecurityKey& key, uint32_t hash) const
{
    const std::size_t mask = m_capacity - 1;
    // The tags alone are read until one matches: a probe past other keys touches neither their
    // elements nor the element table.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask)
    {
        const uint32_t tag = m_hashes[slot];
        if (tag == FreeTag || (tag == hash && KeyOf(*m_elements[slot]) == key))
            return slot;
    }
}

CContainer::CElement* CSecurityIndex::Find(const CSecurityKey& key) const
{
    if (m_size == 0)
        return nullptr;
    const std::size_t slot = Probe(key, IndexHash(key));
    return m_hashes[slot] == FreeTag ? nullptr : m_elements[slot];
}

void CSecurityIndex::Prefetch(std::string_view secCode) const
{
    if (m_capacity == 0)
        return;
    // The code as a key holds it: cut to its width (a code cut at a zero byte may start elsewhere:
    // only the prefetch misses).
    char field[CodeWidth + 1] = {};
    CopyCode(field, secCode.substr(0, CodeWidth));
    const std::size_t slot = CodeHash(field) & CodeBits & (m_capacity - 1);
    __builtin_prefetch(&m_hashes[slot]);
    __builtin_prefetch(&m_elements[slot], 1);
}

std::optional<CSecurityIndex::Place> CSecurityIndex::PlaceFor(const CSecurityKey& key)
{
    if ((m_size + 1) * 8 > m_capacity * 7)
        Grow();
    const uint32_t hash = IndexHash(key);
    // The element the add fills lies in another table: its line loads while the tags are read, not
    // after them, when the fill's store would wait for it under the container's lock.
    __builtin_prefetch(&m_elements[hash & (m_capacity - 1)], 1);
    const std::size_t slot = Probe(key, hash);
    if (m_hashes[slot] != FreeTag)
        return std::nullopt;
    return Place{slot, hash};
}

void CSecurityIndex::Fill(const Place& place, CContainer::CElement* element)
{
    m_elements[place.slot] = element;
    m_hashes[place.slot] = place.hash;
    ++m_size;
}

void CSecurityIndex::Grow()
{
    const std::size_t capacity = m_capacity == 0 ? IndexFirstCapacity : m_capacity * 2;
    auto elements = std::make_unique<CContainer::CElement*[]>(capacity);
    auto hashes = std::make_unique<uint32_t[]>(capacity);
    const std::size_t mask = capacity - 1;
    for (std::size_t old = 0; old < m_capacity; ++old)
    {
        if (m_hashes[old] == FreeTag)
            continue;
        std::size_t slot = m_hashes[old] & mask;
        while (hashes[slot] != FreeTag)
            slot = (slot + 1) & mask;
        elements[slot] = m_elements[old];
        hashes[slot] = m_hashes[old];
    }
    m_elements = std::move(elements);
    m_hashes = std::move(hashes);
    m_capacity = capacity;
}

void CSecurityIndex::Clear()
{
    // A free slot is a free tag; the elements of free slots are never read.
    if (m_size != 0)
        std::fill(m_hashes.get(), m_hashes.get() + m_capacity, FreeTag);
    m_size = 0;
}
} // namespace TS
