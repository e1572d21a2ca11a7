#pragma once
// Records that may reach a reader only after another record: for each of the 20 reader slots, the
// entries (elements of containers, items of storage containers) that wait for one element of one
// container, each under the name of the store that holds it. The registry owns one set of these and
// guards it by its lock.
//
// A dependence is declared for every reader at once and released reader by reader, so each entry is
// kept once with the set of readers it still waits for (bit r: reader r), and per reader a count of its
// entries per awaited container answers "has pending" without a walk. Whether any entry waits at all is
// also kept in an atomic flag that readers may test without the registry's lock.
//
// The entries hold element pointers that a container's Clear would destroy. While any entry refers to a
// container, a read scope stays open on it, so cleared elements stay allocated; an entry declared before
// the container's latest Clear is stale and is dropped before anything uses it.

#include "Containers/Container.h"
#include "Containers/ReaderSlot.h"
#include "Containers/StorageContainer.h"

#include <array>
#include <atomic>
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
    struct Entry
    {
        std::string store;                    // the name of the store that holds the waiting entry
        CContainer* container = nullptr;      // that store when it is a container
        CStorageContainer* storage = nullptr; // that store when it is a storage container
        Waiting waiting;
        uint32_t readers = 0; // bit r: still waits for reader r
    };

    CPendingDependences();
    ~CPendingDependences();
    CPendingDependences(const CPendingDependences&) = delete;
    CPendingDependences& operator=(const CPendingDependences&) = delete;

    // The entry waits, for every reader, for `element` of `awaited`.
    void Add(CContainer& awaited, CElement& element, const std::string& storeName, CContainer* target,
             CStorageContainer* storage, Waiting waiting);
    // Whether the reader has entries waiting for elements of the container.
    bool HasFor(uint32_t reader, const CContainer* container) const;
    // Whether the reader has no entry at all.
    bool IsEmpty(uint32_t reader) const;
    // The reader's entries waiting for the element, by store name in name order, each store's in
    // declaration order; empty when none.
    std::vector<const Entry*> Find(uint32_t reader, CContainer* container, CElement* element) const;
    // The element's entries no longer wait for the reader.
    void Remove(uint32_t reader, CContainer* container, CElement* element);
    // No entry waits for the reader any more.
    void ClearReader(uint32_t reader);
    // Drops every entry and closes every scope.
    void ClearAll();
    // Drops every entry that refers to a container cleared since the entry was declared.
    void DropStale();
    // Whether the container has not been cleared since the entries began to refer to it (true when none
    // does). Call it under the container's lock to keep a Clear from slipping in.
    bool IsCurrent(const CContainer& container) const;
    // Number of (entry, reader) pairs still waiting.
    uint64_t GetEntryCount() const { return m_pairs; }
    // Whether any entry waits for any reader; safe to call without the registry's lock. It is changed
    // under the lock together with the entries, so a false answer is the answer the lock would have given
    // at that instant: with no entry there is nothing stale to drop and nothing to find.
    bool MayHaveAny() const { return m_anyWaiting.load(std::memory_order_acquire); }

private:
    struct Hold
    {
        std::unique_ptr<CContainer::CReadScope> scope;
        uint64_t refs = 0;
    };
    using ByElement = std::map<CElement*, std::vector<Entry>>;

    void Ref(CContainer& container);
    void Unref(CContainer* container);
    // Takes the readers of `mask` off the entry's set, keeping the counts.
    void Forget(CContainer* awaited, Entry& entry, uint32_t mask);
    // Removes the entries that wait for no reader, and their element and container levels when empty.
    void Compact(CContainer* awaited, ByElement::iterator element);
    // Removes every entry that refers to the container, as the awaited one or as the target store.
    void DropContainer(CContainer* container);
    // Stores whether any pair waits into the flag read without the lock.
    void PublishCount() { m_anyWaiting.store(m_pairs != 0, std::memory_order_release); }

    std::map<CContainer*, ByElement> m_entries;
    std::array<std::map<const CContainer*, uint64_t>, ReaderSlotCount> m_counts;
    std::map<const CContainer*, Hold> m_holds;
    uint64_t m_pairs = 0;
    std::atomic<bool> m_anyWaiting{false};
};
} // namespace TS
