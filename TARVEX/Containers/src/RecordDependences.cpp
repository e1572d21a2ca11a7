// The pending maps, and the registry's operations that declare and release record dependences.

#include "Containers/RecordDependences.h"

#include "Containers/GlobalData.h"
#include "Containers/Security.h"

#include <utility>

namespace TS
{
CPendingDependences::CPendingDependences() = default;

CPendingDependences::~CPendingDependences()
{
    ClearAll();
}

// Files the waiting record once in the map of each reader slot, because every reader releases its
// dependences separately. The element and the waiting record are kept as plain pointers; the holds
// taken on their containers are what keep cleared elements from being destroyed.
void CPendingDependences::Add(CContainer& awaited, CElement& element, const std::string& storeName,
                              CContainer* target, CStorageContainer* storage, Waiting waiting)
{
    for (ByContainer& map : m_maps)
    {
        // The subscripts create the levels that are missing: awaited container, then element, then
        // store name.
        Group& group = map[&awaited][&element][storeName];
        group.container = target;
        group.storage = storage;
        group.entries.push_back(waiting);
        // One reference is taken per entry, also for a duplicate, because UnrefGroup gives back
        // one per entry. If the two fell out of step, a read scope would close too early or stay
        // open.
        Ref(awaited);
        if (target != nullptr)
            Ref(*target);
        ++m_entries;
    }
}

bool CPendingDependences::HasFor(uint32_t reader, const CContainer* container) const
{
    if (!IsReaderSlot(reader) || container == nullptr)
        return false;
    const ByContainer& map = m_maps[reader];
    // The const_cast only matches the key type of the map; the container is not changed through
    // it.
    return !map.empty() && map.find(const_cast<CContainer*>(container)) != map.end();
}

bool CPendingDependences::IsEmpty(uint32_t reader) const
{
    // A reader outside the slots counts as having nothing pending.
    return !IsReaderSlot(reader) || m_maps[reader].empty();
}

// The result points into the map, so it is good only until that entry is removed, cleared or
// dropped as stale.
const CPendingDependences::ByStore* CPendingDependences::Find(uint32_t reader, CContainer* container,
                                                              CElement* element) const
{
    if (!IsReaderSlot(reader))
        return nullptr;
    const auto byContainer = m_maps[reader].find(container);
    if (byContainer == m_maps[reader].end())
        return nullptr;
    const auto byElement = byContainer->second.find(element);
    return byElement == byContainer->second.end() ? nullptr : &byElement->second;
}

void CPendingDependences::Remove(uint32_t reader, CContainer* container, CElement* element)
{
    if (!IsReaderSlot(reader))
        return;
    ByContainer& map = m_maps[reader];
    const auto byContainer = map.find(container);
    if (byContainer == map.end())
        return;
    const auto byElement = byContainer->second.find(element);
    if (byElement != byContainer->second.end())
    {
        // The entries leave the map before their references are given back, since the last Unref
        // of a container closes its scope and destroys cleared elements, whose pointers would
        // otherwise still be map keys.
        ByStore stores = std::move(byElement->second);
        byContainer->second.erase(byElement);
        UnrefElement(container, stores);
    }
    // HasFor and IsEmpty test only whether a key is present, so an empty level left behind would
    // read as pending work.
    if (byContainer->second.empty())
        map.erase(byContainer);
}

void CPendingDependences::ClearReader(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return;
    ByContainer map;
    // The swap empties the reader's map first, so no entry can be reached there while the holds
    // are being released.
    map.swap(m_maps[reader]);
    for (const auto& [container, elements] : map)
        for (const auto& [element, stores] : elements)
            UnrefElement(container, stores);
}

void CPendingDependences::ClearAll()
{
    for (uint32_t reader = 0; reader < ReaderSlotCount; ++reader)
        ClearReader(reader);
    m_holds.clear();
    m_entries = 0;
}

void CPendingDependences::DropStale()
{
    // The stale containers are collected first because DropContainer erases from m_holds through
    // Unref, which would invalidate the iterator of the loop above.
    std::vector<CContainer*> stale;
    for (const auto& [container, hold] : m_holds)
        if (hold.scope->WasCleared())
            stale.push_back(const_cast<CContainer*>(container));
    for (CContainer* container : stale)
        DropContainer(container);
}

bool CPendingDependences::IsCurrent(const CContainer& container) const
{
    const auto found = m_holds.find(&container);
    // A container without a hold counts as current, since no entry depends on its elements.
    return found == m_holds.end() || !found->second.scope->WasCleared();
}

uint64_t CPendingDependences::GetEntryCount() const
{
    return m_entries;
}

void CPendingDependences::Ref(CContainer& container)
{
    Hold& hold = m_holds[&container];
    // The first reference opens the read scope and later ones share it. Once the container is
    // cleared, that scope stays marked until every reference is gone.
    if (!hold.scope)
        hold.scope = std::make_unique<CContainer::CReadScope>(container);
    ++hold.refs;
}

void CPendingDependences::Unref(CContainer* container)
{
    // Groups that wait in a storage have no target container, so null is an ordinary argument
    // here.
    if (container == nullptr)
        return;
    const auto found = m_holds.find(container);
    if (found == m_holds.end())
        return;
    if (--found->second.refs == 0)
        m_holds.erase(found); // closes the scope: elements cleared meanwhile are destroyed now
}

void CPendingDependences::UnrefGroup(CContainer* awaited, const Group& group)
{
    // Gives back what Add took: a group of 3 entries with a target returns 3 references on the
    // awaited container and 3 on the target.
    for (std::size_t n = 0; n < group.entries.size(); ++n)
    {
        Unref(awaited);
        Unref(group.container);
        --m_entries;
    }
}

void CPendingDependences::UnrefElement(CContainer* awaited, const ByStore& stores)
{
    for (const auto& [name, group] : stores)
        UnrefGroup(awaited, group);
}

// Removes each entry that refers to the container, whether as the awaited side or as the target.
// Both sides hold references, so both must go before the container's hold can end and a fresh
// scope can be opened for it.
void CPendingDependences::DropContainer(CContainer* container)
{
    for (ByContainer& map : m_maps)
    {
        for (auto byContainer = map.begin(); byContainer != map.end();)
        {
            ByElement& elements = byContainer->second;
            if (byContainer->first == container)
            {
                ByElement dropped = std::move(elements);
                // The key is copied because the erase below destroys the node that holds it.
                CContainer* awaited = byContainer->first;
                byContainer = map.erase(byContainer);
                for (const auto& [element, stores] : dropped)
                    UnrefElement(awaited, stores);
                continue;
            }
            for (auto byElement = elements.begin(); byElement != elements.end();)
            {
                ByStore& stores = byElement->second;
                for (auto group = stores.begin(); group != stores.end();)
                {
                    // A group waiting in a storage has a null container, so it stays, as do groups
                    // aimed at other containers.
                    if (group->second.container != container)
                    {
                        ++group;
                        continue;
                    }
                    const Group dropped = std::move(group->second);
                    group = stores.erase(group);
                    UnrefGroup(byContainer->first, dropped);
                }
                // Levels that became empty are removed on the way up, as in Remove; erase returns
                // the next position, so the loop goes on from there.
                byElement = stores.empty() ? elements.erase(byElement) : std::next(byElement);
            }
            byContainer = elements.empty() ? map.erase(byContainer) : std::next(byContainer);
        }
    }
}

// The registry's side --------------------------------------------------------------------------------

namespace
{
bool HoldsSecurity(const CContainer::CElement* element)
{
    // dynamic_cast of a null pointer gives null, so an element without data is not a security.
    return element != nullptr && dynamic_cast<const CSecurity*>(element->GetData()) != nullptr;
}
} // namespace

void CGlobalData::SetDependence(CContainer::CElement* security, CStorageContainer* storage,
                                CStorageItem* item)
{
    // The registry is locked here because the functions called below change m_pending without
    // locking the registry themselves.
    const Library::Thread::Lock guard(*this);
    AddSecurityStorageDependence(m_securities, security, storage, item);
}

void CGlobalData::AddContainerDependence(CContainer* awaited, CContainer* target,
                                         CContainer::CElement* element, CContainer::CElement* waiting)
{
    if (awaited == nullptr || target == nullptr || element == nullptr || waiting == nullptr)
        return;
    // ReleaseGroup looks the target up again under this name. A target without a name could not be
    // found then, so nothing is declared for it.
    const std::string name = GetContainerName(target);
    if (name.empty() || m_securities == nullptr)
        return;
    // Exactly one of the two pointers is set, the element for a container and the item for a
    // storage. ReleaseGroup tells by this which entries it can release.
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
    // m_securities may be null here; AddContainerDependence returns at once in that case.
    AddContainerDependence(m_securities, target, security, waiting);
}

void CGlobalData::DeclareDependence(CContainer& awaited, CContainer::CElement& element,
                                    const std::string& name, CContainer* target, CStorageContainer* storage,
                                    CPendingDependences::Waiting waiting)
{
    // Only a registered container outlives the maps' hold on it (the registry empties them first).
    if (GetContainerName(&awaited).empty())
        return;
    // Stale entries go first. Otherwise Add would join a scope already marked as cleared, and the
    // new dependence would be thrown out with the old ones at the next DropStale.
    m_pending.DropStale();
    m_pending.Add(awaited, element, name, target, storage, waiting);
    const Library::Thread::Lock guard(awaited.GetLock());
    // The container may have been cleared after DropStale ran. The test is made under its lock,
    // and a cleared element is not marked as changed.
    if (m_pending.IsCurrent(awaited))
        awaited.MarkChanged(element.GetId());
}

bool CGlobalData::HasPendingForReader(uint32_t reader, CContainer* container)
{
    if (container == nullptr)
        return false;
    const Library::Thread::Lock guard(*this);
    m_pending.DropStale();
    return m_pending.HasFor(reader, container);
}

// Releases what waits for one element on behalf of one reader, and returns true only if entries
// were found and the element's record was sendable or absent. Entries of other readers for the
// same element stay until their own turn.
bool CGlobalData::ProcessPendingElement(uint32_t reader, const std::string& portal, CContainer* container,
                                        CContainer::CElement* element)
{
    if (container == nullptr || element == nullptr || !IsReaderSlot(reader))
        return false;
    const Library::Thread::Lock guard(*this);
    m_pending.DropStale();
    if (m_pending.IsEmpty(reader))
        return false;
    if (!container->IsReaderRegistered(reader))
    {
        // A reader that is not registered with this container loses all its pending entries, not
        // only those for this container.
        m_pending.ClearReader(reader);
        return false;
    }
    const CPendingDependences::ByStore* stores = m_pending.Find(reader, container, element);
    if (stores == nullptr)
        return false;
    CData* record = element->GetData();
    // The entries stay in the map when the record cannot be sent to this reader, so a later call
    // can still release them.
    if (record != nullptr && !record->IsSendable(reader, GetRegistryContext(), portal))
        return false;

    for (const auto& [name, group] : *stores)
        ReleaseGroup(reader, name, group);
    ForgetUnregisteredReaders(*container, record);
    // The removal comes last because stores points into the map and the loop above reads from it.
    m_pending.Remove(reader, container, element);
    return true;
}

void CGlobalData::ReleaseGroup(uint32_t reader, const std::string& name,
                               const CPendingDependences::Group& group)
{
    // Comparing the pointer as well as the name guards against another container registered under
    // the same name since: the waiting elements belong to the one recorded in the group.
    if (CContainer* target = FindContainer(name); target != nullptr && target == group.container)
    {
        for (const CPendingDependences::Waiting& waiting : group.entries)
        {
            if (waiting.element == nullptr)
                continue;
            // Under the target's lock, so that no Clear comes between the test and the queueing.
            const Library::Thread::Lock targetGuard(target->GetLock());
            // All entries of the group wait in this one target, so once it has been cleared none
            // of the rest can be queued either.
            if (!m_pending.IsCurrent(*target))
                return;
            // The record is prepared for resending even if the reader is not registered with the
            // target; only the queueing depends on that.
            if (CData* waitingRecord = waiting.element->GetData(); waitingRecord != nullptr)
                waitingRecord->PrepareResend();
            if (target->IsReaderRegistered(reader))
                target->EnqueueForReader(reader, waiting.element->GetId());
        }
        return;
    }
    // Reached when the name does not lead to the group's container. A group made for a container
    // has a null storage and so cannot match here.
    if (CStorageContainer* storage = FindStorageContainer(name);
        storage != nullptr && storage == group.storage)
    {
        for (const CPendingDependences::Waiting& waiting : group.entries)
        {
            if (waiting.item == nullptr)
                continue;
            waiting.item->PrepareResend();
            QueueStorageItemForReader(storage, waiting.item, reader);
        }
    }
}

void CGlobalData::ForgetUnregisteredReaders(const CContainer& container, CData* record)
{
    for (uint32_t slot = 0; slot < ReaderSlotCount; ++slot)
    {
        // Slots with nothing pending are passed over, so the record is marked as sent only for
        // unregistered readers whose entries were really dropped.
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
    m_pending.ClearAll();
}
} // namespace TS
