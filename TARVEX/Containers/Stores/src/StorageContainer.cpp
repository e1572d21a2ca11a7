// Storage containers: owned items and per-reader queues.

#include "Containers/StorageContainer.h"

#include <utility>

namespace TS
{
// Items that keep this default share one key, so in a keyed store a reader's queue holds just one
// of them at a time.
std::string CStorageItem::GetKey() const
{
    return {};
}

void CStorageItem::PrepareResend() {}

CStorageContainer::CStorageContainer(bool publish, bool keyed) : m_publish(publish), m_keyed(keyed) {}

CStorageContainer::~CStorageContainer() = default;

CStorageItem* CStorageContainer::AddItem(std::unique_ptr<CStorageItem> item)
{
    if (!item)
        return nullptr;
    const Library::Thread::Lock guard(m_lock);
    m_items.push_back(std::move(item));
    // The deque holds owning pointers, so the answered address stays valid as more items are
    // added.
    return m_items.back().get();
}

uint64_t CStorageContainer::GetCount() const
{
    const Library::Thread::Lock guard(m_lock);
    return m_items.size();
}

uint32_t CStorageContainer::RegisterReader()
{
    const Library::Thread::Lock guard(m_lock);
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
    {
        if (m_readers[reader].registered)
            continue;
        // Starts from a fresh state, so nothing queued for an earlier holder of the slot reaches
        // the new reader. Items added before are not queued either; that takes QueueForReader.
        m_readers[reader] = ReaderState{};
        m_readers[reader].registered = true;
        return reader;
    }
    return NoReaderSlot;
}

void CStorageContainer::ReleaseReader(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    const Library::Thread::Lock guard(m_lock);
    // Replacing the state clears registration, queue and keys in one step, and does no harm on a
    // slot that is already free.
    m_readers[reader] = ReaderState{};
}

bool CStorageContainer::IsReaderRegistered(uint32_t reader) const
{
    if (!IsReaderSlot(reader))
        return false;
    const Library::Thread::Lock guard(m_lock);
    return m_readers[reader].registered;
}

void CStorageContainer::QueueForReader(uint32_t reader, CStorageItem* item)
{
    if (item == nullptr || !IsReaderSlot(reader))
        return;
    const Library::Thread::Lock guard(m_lock);
    ReaderState& state = m_readers[reader];
    if (!state.registered)
        return;
    // insert answers false for a key that is already queued: the earlier item keeps its place and
    // the new one is left out for this reader. With keys A, B, A the queue holds the first A and
    // B.
    if (m_keyed && !state.keys.insert(item->GetKey()).second)
        return;
    state.queued.push_back(item);
}

std::vector<CStorageItem*> CStorageContainer::TakeQueued(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return {};
    const Library::Thread::Lock guard(m_lock);
    ReaderState& state = m_readers[reader];
    std::vector<CStorageItem*> taken(state.queued.begin(), state.queued.end());
    state.queued.clear();
    // Keys go with the queue; a key left behind would keep later items with that key from ever
    // being queued again.
    state.keys.clear();
    // The pointers are borrowed: the items remain in m_items and belong to the store.
    return taken;
}

uint64_t CStorageContainer::GetQueuedCount(uint32_t reader) const
{
    if (!IsReaderSlot(reader))
        return 0;
    const Library::Thread::Lock guard(m_lock);
    return m_readers[reader].queued.size();
}

CLowMemoryStorageContainer::CLowMemoryStorageContainer(bool publish) : m_publish(publish) {}

CLowMemoryStorageContainer::~CLowMemoryStorageContainer() = default;

// The caller gets a borrowed pointer; the store has no reader queues, so the item is only kept and
// counted.
CStorageItem* CLowMemoryStorageContainer::AddItem(std::unique_ptr<CStorageItem> item)
{
    if (!item)
        return nullptr;
    const Library::Thread::Lock guard(m_lock);
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

uint64_t CLowMemoryStorageContainer::GetCount() const
{
    const Library::Thread::Lock guard(m_lock);
    return m_items.size();
}
} // namespace TS
