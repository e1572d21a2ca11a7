// The pending maps, and the registry's operations that declare and release record dependences.

#include "Containers/RecordDependences.h"

#include "Containers/GlobalData.h"
#include "Containers/Security.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace TS
{
CPendingDependences::CPendingDependences() = default;

CPendingDependences::~CPendingDependences()
{
    // Ends the read scopes held on containers, so those containers must still exist here.
    ClearAll();
}

namespace
{
// One bit for each reader slot, from bit 0 up: with 4 slots this would be 15. The shift needs
// ReaderSlotCount to be below 32.
constexpr uint32_t AllReaders = (1u << ReaderSlotCount) - 1;
constexpr uint32_t BitOf(uint32_t reader)
{
    return 1u << reader;
}
} // namespace

// Stores one entry that waits for all reader slots at once, registered or not; each reader later
// clears its own bit. A dependence declared twice is kept twice and counted twice.
void CPendingDependences::Add(CContainer& awaited, CElement& element, const std::string& storeName,
                              CContainer* target, CStorageContainer* storage, Waiting waiting)
{
    m_entries[&awaited][&element].push_back({storeName, target, storage, waiting, AllReaders});
    // Each entry holds a reference on the awaited container and one on its target, if any. Compact
    // gives back exactly these two, so the places must change together.
    Ref(awaited);
    if (target != nullptr)
        Ref(*target);
    // The count per reader and awaited container lets HasFor answer with one lookup instead of a
    // walk over the entries.
    for (auto& counts : m_counts)
        ++counts[&awaited];
    // m_pairs counts entry and reader pairs still open: an entry adds ReaderSlotCount, and Forget
    // takes one off for each reader that leaves.
    m_pairs += ReaderSlotCount;
    PublishCount();
}

// The slot is checked before it is used as an index. Forget erases a count that reaches zero, so
// being present in the map means at least one open entry.
bool CPendingDependences::HasFor(uint32_t reader, const CContainer* container) const
{
    return IsReaderSlot(reader) && container != nullptr && m_counts[reader].count(container) != 0;
}

bool CPendingDependences::IsEmpty(uint32_t reader) const
{
    return !IsReaderSlot(reader) || m_counts[reader].empty();
}

// The pointers lead into the stored vectors and hold until entries are added or removed, so the
// caller must finish with them first.
std::vector<const CPendingDependences::Entry*>
CPendingDependences::Find(uint32_t reader, CContainer* container, CElement* element) const
{
    std::vector<const Entry*> found;
    if (!HasFor(reader, container))
        return found;
    // at() cannot miss: a count exists only while the container has entries.
    const ByElement& elements = m_entries.at(container);
    const auto byElement = elements.find(element);
    if (byElement == elements.end())
        return found;
    for (const Entry& entry : byElement->second)
        if ((entry.readers & BitOf(reader)) != 0)
            found.push_back(&entry);
    // Ordered by store name, with entries of the same store in the order they were declared: B1,
    // A, B2 comes out as A, B1, B2.
    std::stable_sort(found.begin(), found.end(),
                     [](const Entry* a, const Entry* b) { return a->store < b->store; });
    return found;
}

// Releases the element's entries for one reader. An entry stays while other readers' bits are set
// and goes with the last one.
void CPendingDependences::Remove(uint32_t reader, CContainer* container, CElement* element)
{
    if (!HasFor(reader, container))
        return;
    ByElement& elements = m_entries.at(container);
    const auto byElement = elements.find(element);
    if (byElement == elements.end())
        return;
    for (Entry& entry : byElement->second)
        Forget(container, entry, BitOf(reader));
    Compact(container, byElement);
}

void CPendingDependences::ClearReader(uint32_t reader)
{
    if (IsEmpty(reader))
        return;
    for (auto byContainer = m_entries.begin(); byContainer != m_entries.end();)
    {
        CContainer* awaited = byContainer->first;
        // Taken in advance because Compact may erase the current container's node; erasing it
        // leaves the iterator to the next one valid.
        auto next = std::next(byContainer);
        for (auto byElement = byContainer->second.begin(); byElement != byContainer->second.end();)
        {
            auto following = std::next(byElement);
            for (Entry& entry : byElement->second)
                Forget(awaited, entry, BitOf(reader));
            Compact(awaited, byElement);
            byElement = following;
            // When its last element goes, Compact erases the awaited container's whole inner map.
            // The loop condition would then read a destroyed map, so the loop must be left here.
            if (m_entries.find(awaited) == m_entries.end())
                break;
        }
        byContainer = next;
    }
}

void CPendingDependences::ClearAll()
{
    m_entries.clear();
    for (auto& counts : m_counts)
        counts.clear();
    // Comes after the entries: ending the scopes destroys elements cleared meanwhile, and by then
    // no entry points to them.
    m_holds.clear();
    m_pairs = 0;
    PublishCount();
}

// Drops what concerns containers cleared since their hold was opened, because the entries point to
// elements of the old content. The registry calls it under its lock before it relies on the maps.
void CPendingDependences::DropStale()
{
    std::vector<CContainer*> stale;
    // Collected first, since DropContainer erases from m_holds through Unref and would upset this
    // loop. Dropping one container may also release another on the list; its own turn then finds
    // nothing to do.
    for (const auto& [container, hold] : m_holds)
        if (hold.scope->WasCleared())
            stale.push_back(const_cast<CContainer*>(container));
    for (CContainer* container : stale)
        DropContainer(container);
}

// A container without a hold counts as current. The answer lasts only while the caller holds the
// container's lock, which keeps a Clear out.
bool CPendingDependences::IsCurrent(const CContainer& container) const
{
    const auto found = m_holds.find(&container);
    return found == m_holds.end() || !found->second.scope->WasCleared();
}

// The first reference opens the read scope that keeps cleared elements alive; later ones just
// count. A hold already marked as cleared is not renewed, so stale ones must be dropped before
// adding.
void CPendingDependences::Ref(CContainer& container)
{
    Hold& hold = m_holds[&container];
    if (!hold.scope)
        hold.scope = std::make_unique<CContainer::CReadScope>(container);
    ++hold.refs;
}

void CPendingDependences::Unref(CContainer* container)
{
    // Entries that wait in a storage have no target container and pass null here.
    if (container == nullptr)
        return;
    const auto found = m_holds.find(container);
    if (found == m_holds.end())
        return;
    if (--found->second.refs == 0)
        m_holds.erase(found); // closes the scope: elements cleared meanwhile are destroyed now
}

// Clears the masked bits and adjusts the counts. An entry left with no readers stays in its vector
// until Compact removes it, so the two calls belong together.
void CPendingDependences::Forget(CContainer* awaited, Entry& entry, uint32_t mask)
{
    // Takes just the bits still set, so forgetting a reader twice does not lower the counts twice.
    // A value of 5, binary 101, visits readers 0 and 2.
    uint32_t leaving = entry.readers & mask;
    entry.readers &= ~mask;
    for (uint32_t reader = 0; leaving != 0; ++reader, leaving >>= 1)
    {
        if ((leaving & 1u) == 0)
            continue;
        auto& counts = m_counts[reader];
        const auto count = counts.find(awaited);
        if (count != counts.end() && --count->second == 0)
            counts.erase(count);
        --m_pairs;
    }
    PublishCount();
}

// Removes the entries no reader waits for, then the element and the container if nothing is left
// under them. The iterator passed in may be invalid afterwards.
void CPendingDependences::Compact(CContainer* awaited, ByElement::iterator element)
{
    std::vector<Entry>& entries = element->second;
    // The references are given back before the erase, while the entries still tell their target.
    for (const Entry& entry : entries)
        if (entry.readers == 0)
        {
            Unref(awaited);
            Unref(entry.container);
        }
    std::erase_if(entries, [](const Entry& entry) { return entry.readers == 0; });
    if (!entries.empty())
        return;
    ByElement& elements = m_entries.at(awaited);
    elements.erase(element);
    if (elements.empty())
        m_entries.erase(awaited);
}

void CPendingDependences::DropContainer(CContainer* container)
{
    for (auto byContainer = m_entries.begin(); byContainer != m_entries.end();)
    {
        CContainer* awaited = byContainer->first;
        auto next = std::next(byContainer);
        // If the container itself is awaited, all entries under it go; under other containers,
        // just those that target it.
        const bool all = awaited == container;
        for (auto byElement = byContainer->second.begin(); byElement != byContainer->second.end();)
        {
            auto following = std::next(byElement);
            for (Entry& entry : byElement->second)
                if (all || entry.container == container)
                    Forget(awaited, entry, AllReaders);
            Compact(awaited, byElement);
            byElement = following;
            if (m_entries.find(awaited) == m_entries.end())
                break;
        }
        byContainer = next;
    }
}

// The registry's side --------------------------------------------------------------------------------

namespace
{
bool HoldsSecurity(const CContainer::CElement* element)
{
    // dynamic_cast turns a null record into null, so an element without data is no security.
    return element != nullptr && dynamic_cast<const CSecurity*>(element->GetData()) != nullptr;
}
} // namespace

void CGlobalData::SetDependence(CContainer::CElement* security, CStorageContainer* storage,
                                CStorageItem* item)
{
    // The Add functions below do not take the registry's lock themselves; it is taken here around
    // the whole declaration.
    const Library::Thread::Lock guard(*this);
    AddSecurityStorageDependence(m_securities, security, storage, item);
}

void CGlobalData::AddContainerDependence(CContainer* awaited, CContainer* target,
                                         CContainer::CElement* element, CContainer::CElement* waiting)
{
    if (awaited == nullptr || target == nullptr || element == nullptr || waiting == nullptr)
        return;
    // The name is stored in the entry so that ReleaseEntry can look the target up again. An empty
    // name, or m_securities not being set, means nothing is declared.
    const std::string name = GetContainerName(target);
    if (name.empty() || m_securities == nullptr)
        return;
    DeclareDependence(*awaited, *element, name, target, nullptr, {waiting, nullptr});
}

void CGlobalData::AddStorageDependence(CContainer* awaited, CStorageContainer* storage,
                                       CContainer::CElement* element, CStorageItem* item)
{
    if (awaited == nullptr || storage == nullptr || element == nullptr || item == nullptr)
        return;
    const std::string name = GetStorageContainerName(storage);
    if (name.empty() || m_securities == nullptr)
        return;
    DeclareDependence(*awaited, *element, name, nullptr, storage, {nullptr, item});
}

void CGlobalData::AddSecurityStorageDependence(CContainer* awaited, CContainer::CElement* security,
                                               CStorageContainer* storage, CStorageItem* item)
{
    if (!HoldsSecurity(security))
        return;
    AddStorageDependence(awaited, storage, security, item);
}

void CGlobalData::AddSecurityContainerDependence(CContainer::CElement* security, CContainer* target,
                                                 CContainer::CElement* waiting)
{
    if (!HoldsSecurity(security))
        return;
    AddContainerDependence(m_securities, target, security, waiting);
}

void CGlobalData::DeclareDependence(CContainer& awaited, CContainer::CElement& element,
                                    const std::string& name, CContainer* target, CStorageContainer* storage,
                                    CPendingDependences::Waiting waiting)
{
    // Only a registered container outlives the maps' hold on it (the registry empties them first).
    if (GetContainerName(&awaited).empty())
        return;
    // Without this, the new entry could join a hold opened before a Clear and be thrown away with
    // the old content at the next call.
    m_pending.DropStale();
    m_pending.Add(awaited, element, name, target, storage, waiting);
    const Library::Thread::Lock guard(awaited.GetLock());
    // Queues the awaited element again, so a pass takes it and releases the dependence even if it
    // was sent before. The entry is added first, so that pass finds it. The container's lock keeps
    // a Clear from coming between test and mark.
    if (m_pending.IsCurrent(awaited))
        awaited.MarkChanged(element.GetId());
}

bool CGlobalData::HasPendingForReader(uint32_t reader, CContainer* container)
{
    if (container == nullptr)
        return false;
    // The reader pass asks after every element: with no entry anywhere it need not take the lock. An
    // entry declared before what the caller last saw under the registry's lock or a container's lock
    // (a pass pops the element a declaration queued again) is visible here; one declared later is as if
    // declared after this call.
    if (!m_pending.MayHaveAny())
        return false;
    const Library::Thread::Lock guard(*this);
    m_pending.DropStale();
    return m_pending.HasFor(reader, container);
}

// Releases what waits for this element and reader, and returns true only if entries were released.
// On the other paths nothing is queued.
bool CGlobalData::ProcessPendingElement(uint32_t reader, const std::string& portal, CContainer* container,
                                        CContainer::CElement* element)
{
    if (container == nullptr || element == nullptr || !IsReaderSlot(reader))
        return false;
    const Library::Thread::Lock guard(*this);
    m_pending.DropStale();
    if (m_pending.IsEmpty(reader))
        return false;
    // A reader not registered with this container loses its pending dependences under all
    // containers, not just this one.
    if (!container->IsReaderRegistered(reader))
    {
        m_pending.ClearReader(reader);
        return false;
    }
    const std::vector<const CPendingDependences::Entry*> entries = m_pending.Find(reader, container, element);
    if (entries.empty())
        return false;
    CData* record = element->GetData();
    // The awaited record cannot go to this reader yet, so the entries stay for a later attempt. An
    // element without a record does not hold them back.
    if (record != nullptr && !record->IsSendable(reader, GetRegistryContext(), portal))
        return false;

    // Must be done before the two calls below, which change the vectors these pointers lead into.
    for (const CPendingDependences::Entry* entry : entries)
        ReleaseEntry(reader, *entry);
    ForgetUnregisteredReaders(*container, record);
    m_pending.Remove(reader, container, element);
    return true;
}

void CGlobalData::ReleaseEntry(uint32_t reader, const CPendingDependences::Entry& entry)
{
    // Found by name and compared by pointer: a target since unregistered, or replaced by another
    // of the same name, is left alone.
    if (CContainer* target = FindContainer(entry.store); target != nullptr && target == entry.container)
    {
        CContainer::CElement* waiting = entry.waiting.element;
        if (waiting == nullptr)
            return;
        // Under the target's lock, so that no Clear comes between the test and the queueing.
        const Library::Thread::Lock targetGuard(target->GetLock());
        // After a Clear the waiting element belongs to the old content, and its id must not enter
        // the new queue.
        if (!m_pending.IsCurrent(*target))
            return;
        // Prepared before it is queued, so that it is ready when a pass pops it. Only the reader
        // being released gets it; the others follow when their own pass reaches the awaited
        // element.
        if (CData* waitingRecord = waiting->GetData(); waitingRecord != nullptr)
            waitingRecord->PrepareResend();
        if (target->IsReaderRegistered(reader))
            target->EnqueueForReader(reader, waiting->GetId());
        return;
    }
    if (CStorageContainer* storage = FindStorageContainer(entry.store);
        storage != nullptr && storage == entry.storage && entry.waiting.item != nullptr)
    {
        entry.waiting.item->PrepareResend();
        QueueStorageItemForReader(storage, entry.waiting.item, reader);
    }
}

// Clears the slots of readers not registered with the container, whose bits would otherwise keep
// entries alive. The record is marked sent just for slots that had something pending.
void CGlobalData::ForgetUnregisteredReaders(const CContainer& container, CData* record)
{
    for (uint32_t slot = 0; slot < ReaderSlotCount; ++slot)
    {
        if (container.IsReaderRegistered(slot) || m_pending.IsEmpty(slot))
            continue;
        m_pending.ClearReader(slot);
        if (record != nullptr)
            record->MarkSent(slot);
    }
}

void CGlobalData::QueueStorageItemForReader(CStorageContainer* storage, CStorageItem* item, uint32_t reader)
{
    if (storage == nullptr || item == nullptr)
        return;
    storage->QueueForReader(reader, item);
}

void CGlobalData::ClearPendingMaps()
{
    const Library::Thread::Lock guard(*this);
    // Drops entries and read scopes together, so the containers can be taken down afterwards
    // without a hold from these maps.
    m_pending.ClearAll();
}
} // namespace TS
