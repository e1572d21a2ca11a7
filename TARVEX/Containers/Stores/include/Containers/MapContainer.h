#pragma once
// A kernel container with an ordered index from a key to one of its elements. The element list (the
// base's) owns the records; the index only points into it. Several elements may carry records with the
// same key: the index then points at the one added last, and the earlier ones stay published.
//
// The index takes no lock: additions, clears and lookups of one container must not run at the same time
// (the gate fills the containers under the registry's lock). The base's reader queues keep their own lock.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "Containers/Container.h"

namespace TS
{

template <typename Record, typename Key, typename Less = std::less<Key>>
class CMapContainer : public CContainer
{
public:
    using Element = CContainer::CElement;
    using Index = std::map<Key, Element*, Less>;

    // A published container without a send interval, its index empty.
    CMapContainer() : CContainer(true, 0, 0) {}
    ~CMapContainer() override = default;

    // The number of elements (the base's count, whatever the index holds).
    uint64_t GetCount() const override { return CContainer::GetCount(); }
    // Empties the index, then destroys every element and its record (the base's Clear).
    void Clear() override
    {
        m_index.clear();
        CContainer::Clear();
    }

    // The element indexed under the key, or null (an entry without an element counts as absent).
    Element* FindData(const Key& key) const
    {
        auto it = m_index.lower_bound(key);
        if (it == m_index.end() || m_index.key_comp()(key, it->first))
            return nullptr;
        return it->second;
    }
    // The record of the element indexed under the key, or null when absent or of another type.
    Record* FindRecord(const Key& key) const { return RecordOf(FindData(key)); }

    // The element's record as the container's record type; null for a null element or another type.
    static Record* RecordOf(const Element* element)
    {
        return element == nullptr ? nullptr : dynamic_cast<Record*>(element->GetData());
    }

    // The number of keys in the index (never more than the element count).
    size_t IndexSize() const { return m_index.size(); }

protected:
    // Appends the record and points the key's entry at the new element (the newest record wins the
    // index). A null record adds nothing and gives null.
    Element* AppendAndIndex(std::unique_ptr<Record> record, const Key& key)
    {
        if (!record)
            return nullptr;
        Element* element = CContainer::AddElement(std::move(record));
        if (element == nullptr)
            return nullptr;
        m_index.insert_or_assign(key, element);
        return element;
    }

    // Appends the record unless its key is indexed already; a refused record is destroyed. Answers the
    // new element and its record, or (null, null).
    std::pair<Element*, Record*> AppendUnlessPresent(std::unique_ptr<Record> record, const Key& key)
    {
        if (!record || FindData(key) != nullptr)
            return {nullptr, nullptr};
        Element* element = CContainer::AddElement(std::move(record));
        if (element == nullptr)
            return {nullptr, nullptr};
        m_index.insert_or_assign(key, element);
        return {element, RecordOf(element)};
    }

    Index m_index;
};

} // namespace TS
