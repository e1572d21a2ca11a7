#pragma once
// An index from unique keys to the positions of the indexed items.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace TS::Utils
{
template <typename Key> class CUniqueIndex
{
public:
    virtual ~CUniqueIndex() = default;

    // Indexes `position` under `key`; false (the index unchanged) when the key is taken.
    bool Insert(const Key& key, uint64_t position) { return m_positions.emplace(key, position).second; }
    // The position indexed under `key`, if any.
    std::optional<uint64_t> Find(const Key& key) const
    {
        const auto found = m_positions.find(key);
        if (found == m_positions.end())
            return std::nullopt;
        return found->second;
    }
    bool Contains(const Key& key) const { return m_positions.count(key) != 0; }
    std::size_t Size() const { return m_positions.size(); }
    void Clear() { m_positions.clear(); }

private:
    std::map<Key, uint64_t> m_positions;
};
} // namespace TS::Utils
