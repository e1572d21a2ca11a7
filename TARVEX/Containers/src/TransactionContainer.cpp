/*
 * Appends transactions to a list and indexes each by id and by name, refusing one whose id or name
 * is already taken.
 */
#include "Containers/TransactionContainer.h"

namespace TS
{
bool CTransactionContainer::Add(uint16_t id, const std::string& name)
{
    if (m_byId.Contains(id) || m_byName.Contains(name))
        return false;
    // The size before push_back is the index the new entry will get.
    const uint64_t position = m_entries.size();
    m_byId.Insert(id, position);
    m_byName.Insert(name, position);
    m_entries.push_back(Entry{id, name});
    return true;
}
} // namespace TS
