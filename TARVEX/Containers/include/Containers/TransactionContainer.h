#pragma once
// The transaction descriptions accepted for one class, indexed by their 16-bit id and by their name;
// a second description with a taken id or name is refused.

#include "Containers/UniqueIndex.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TS
{
class CTransactionContainer
{
public:
    // One accepted transaction: its id and name.
    struct Entry
    {
        uint16_t id = 0;
        std::string name;
    };

    CTransactionContainer() = default;
    virtual ~CTransactionContainer() = default;

    // Appends a description; false (nothing changed) when its id or its name is already present.
    bool Add(uint16_t id, const std::string& name);
    // Position of the description with this id or name, if any.
    std::optional<uint64_t> FindById(uint16_t id) const { return m_byId.Find(id); }
    std::optional<uint64_t> FindByName(const std::string& name) const { return m_byName.Find(name); }
    const Entry& At(uint64_t position) const { return m_entries.at(position); }
    std::size_t GetCount() const { return m_entries.size(); }

private:
    std::vector<Entry> m_entries;
    Utils::CUniqueIndex<uint16_t> m_byId;
    Utils::CUniqueIndex<std::string> m_byName;
};
} // namespace TS
