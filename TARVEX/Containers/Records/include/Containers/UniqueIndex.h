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
    // Indexes `position` under `key`, overwriting an entry there.
    void Set(const Key& key, uint64_t position) { m_positions[key] = position; }
    // Removes the key's entry; false when there was none.
    bool Erase(const Key& key) { return m_positions.erase(key) != 0; }
    // Lowers by one every position above `position` (after the item there was removed).
    void ShiftDownAbove(uint64_t position)
    {
        for (auto& entry : m_positions)
            if (entry.second > position)
                --entry.second;
    }
    bool Contains(const Key& key) const { return m_positions.count(key) != 0; }
    std::size_t Size() const { return m_positions.size(); }
    void Clear() { m_positions.clear(); }

private:
    std::map<Key, uint64_t> m_positions;
};
} // namespace TS::Utils
