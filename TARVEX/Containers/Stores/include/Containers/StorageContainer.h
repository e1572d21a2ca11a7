#pragma once
// Reader-tracked stores beside the containers, for gates that keep records outside a CContainer:
// a storage container owns items and keeps, for each of 20 reader slots, the items queued for that
// reader (in set-keyed mode at most one item per key and reader); a low-memory storage container only
// owns its items. The registry lists both under the container names and may release waiting items into a
// storage container's reader queues.

#include "Containers/ReaderSlot.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/Nocopy.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TS
{
// One item of a storage container.
class CStorageItem
{
public:
    virtual ~CStorageItem() = default;
    // The item's key in a set-keyed store; empty by default.
    virtual std::string GetKey() const;
    // Called just before the item is queued again for a reader as a dependent of another record.
    virtual void PrepareResend();
};

class CStorageContainer : private Library::CNocopy
{
public:
    // publish: readers publish it; keyed: a reader's queue holds at most one item per key.
    CStorageContainer(bool publish, bool keyed);
    ~CStorageContainer() override;

    bool IsPublished() const { return m_publish; }
    bool IsKeyed() const { return m_keyed; }

    // Takes the item; answers it (null for a null item). Items live as long as the store.
    CStorageItem* AddItem(std::unique_ptr<CStorageItem> item);
    // Number of items.
    uint64_t GetCount() const;

    // Takes the lowest free slot; NoReaderSlot when all 20 are taken.
    uint32_t RegisterReader();
    // Gives the slot back and empties its queue and key set.
    void ReleaseReader(uint32_t reader);
    bool IsReaderRegistered(uint32_t reader) const;
    // Appends the item to a registered reader's queue; in set-keyed mode not when its key is queued
    // already. Nothing for a null item or a slot that is not registered.
    void QueueForReader(uint32_t reader, CStorageItem* item);
    // Removes and answers the reader's queued items, oldest first (its key set is emptied too).
    std::vector<CStorageItem*> TakeQueued(uint32_t reader);
    // Number of items queued for the reader.
    uint64_t GetQueuedCount(uint32_t reader) const;

    Library::Thread::Mutex& GetLock() const { return m_lock; }

private:
    struct ReaderState
    {
        bool registered = false;
        std::deque<CStorageItem*> queued;
        std::set<std::string> keys;
    };

    const bool m_publish;
    const bool m_keyed;
    mutable Library::Thread::Mutex m_lock;
    std::deque<std::unique_ptr<CStorageItem>> m_items;
    std::array<ReaderState, ReaderSlotCount> m_readers;
};

class CLowMemoryStorageContainer : private Library::CNocopy
{
public:
    explicit CLowMemoryStorageContainer(bool publish);
    ~CLowMemoryStorageContainer() override;

    bool IsPublished() const { return m_publish; }
    // Takes the item; answers it (null for a null item).
    CStorageItem* AddItem(std::unique_ptr<CStorageItem> item);
    uint64_t GetCount() const;

private:
    const bool m_publish;
    mutable Library::Thread::Mutex m_lock;
    std::deque<std::unique_ptr<CStorageItem>> m_items;
};
} // namespace TS
