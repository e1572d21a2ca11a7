#pragma once
// Records that may reach a reader only after another record: for each of the 20 reader slots, the
// entries (elements of containers, items of storage containers) that wait for one element of one
// container, grouped by the name of the store that holds them. The registry owns one set of these maps
// and guards it by its lock.
//
// The maps hold element pointers that a container's Clear would destroy. While any entry refers to a
// container, the maps keep a read scope open on it, so cleared elements stay allocated; an entry
// declared before the container's latest Clear is stale and is dropped before anything uses it.

#include "Containers/Container.h"
#include "Containers/ReaderSlot.h"
#include "Containers/StorageContainer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace TS
{
class CPendingDependences
{
public:
    using CElement = CContainer::CElement;

    // One waiting entry: an element of a container, or an item of a storage container.
    struct Waiting
    {
        CElement* element = nullptr;
        CStorageItem* item = nullptr;
    };
    // The entries of one store, in declaration order, and the store they were declared for.
    struct Group
    {
        CContainer* container = nullptr;
        CStorageContainer* storage = nullptr;
        std::vector<Waiting> entries;
    };
    using ByStore = std::map<std::string, Group>;
    using ByElement = std::map<CElement*, ByStore>;
    using ByContainer = std::map<CContainer*, ByElement>;

    CPendingDependences();
    ~CPendingDependences();
    CPendingDependences(const CPendingDependences&) = delete;
    CPendingDependences& operator=(const CPendingDependences&) = delete;

    // Appends the entry, in every reader slot, to those waiting for `element` of `awaited` under the
    // store name. `target` (a container) or `storage` says which store the name stood for.
    void Add(CContainer& awaited, CElement& element, const std::string& storeName, CContainer* target,
             CStorageContainer* storage, Waiting waiting);
    // Whether the reader's map has entries for the container.
    bool HasFor(uint32_t reader, const CContainer* container) const;
    // Whether the reader's map is empty.
    bool IsEmpty(uint32_t reader) const;
    // The entries waiting for the element for the reader; null when none.
    const ByStore* Find(uint32_t reader, CContainer* container, CElement* element) const;
    // Removes the element's entries for the reader (and the container's level when it becomes empty).
    void Remove(uint32_t reader, CContainer* container, CElement* element);
    // Empties one reader's map.
    void ClearReader(uint32_t reader);
    // Empties every map and closes every scope.
    void ClearAll();
    // Drops every entry that refers to a container cleared since the entry was declared.
    void DropStale();
    // Whether the container has not been cleared since the maps began to refer to it (true when they do
    // not refer to it). Call it under the container's lock to keep a Clear from slipping in.
    bool IsCurrent(const CContainer& container) const;
    // Number of entries of all readers.
    uint64_t GetEntryCount() const;

private:
    struct Hold
    {
        std::unique_ptr<CContainer::CReadScope> scope;
        uint64_t refs = 0;
    };

    void Ref(CContainer& container);
    void Unref(CContainer* container);
    // Unrefs the containers that the group's entries refer to.
    void UnrefGroup(CContainer* awaited, const Group& group);
    void UnrefElement(CContainer* awaited, const ByStore& stores);
    // Removes every entry that refers to the container, as the awaited one or as the target store.
    void DropContainer(CContainer* container);

    std::array<ByContainer, ReaderSlotCount> m_maps;
    std::map<const CContainer*, Hold> m_holds;
    uint64_t m_entries = 0;
};
} // namespace TS
