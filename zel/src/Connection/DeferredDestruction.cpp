/*
 * Keeps a first-in, first-out list of finished end points and frees at most one per call. The
 * state functions hold PointDestroyMutex over both the change and the check that follows, so that
 * no other change made through them falls in between. CheckDestroy frees the oldest entry before
 * it appends the new one: with A waiting, offering B deletes A and leaves B for a later call.
 */
#include "Connection/DeferredDestruction.h"

#include <set>

DeletedPoints DeletedPointsList;

namespace
{
// End points in the list, so that none is queued twice. Never destroyed: a transport thread may still
// disconnect an end point while the process runs its exit-time destructors.
std::set<const cEntryPoint*>& Queued()
{
    static auto* const queued = new std::set<const cEntryPoint*>;
    return *queued;
}

void DestroyFirst(const cEntryPoint* keep)
{
    DeletedPointNode* node = DeletedPointsList.head.next;
    if (node == nullptr || node->marker != DeletedPoints::LIVE_NODE || node->entry == keep)
        return;
    cEntryPoint* entry = node->entry;
    node->entry = nullptr;
    // Erased before the delete: the allocator may give the same address to a new end point, which
    // would otherwise count as queued already.
    Queued().erase(entry);
    delete entry;
    if (node->marker == DeletedPoints::LIVE_NODE && node != &DeletedPointsList.head)
    {
        // The first node's previous is the embedded head, so unlinking the only node sets tail
        // back to &head, ready for the next append.
        node->previous->next = node->next;
        if (node->next != nullptr)
            node->next->previous = node->previous;
        else
            DeletedPointsList.tail = node->previous;
        node->marker = 0;
        delete node;
        --DeletedPointsList.count;
    }
}
} // namespace

// Recursive, because the state functions call CheckDestroy with the mutex held and it locks again.
std::recursive_mutex& PointDestroyMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

void CheckDestroyList()
{
    std::lock_guard lock(PointDestroyMutex());
    DestroyFirst(nullptr);
}

void CheckDestroy(cEntryPoint* entry)
{
    std::lock_guard lock(PointDestroyMutex());
    DestroyFirst(entry);
    if (entry == nullptr || Queued().count(entry) != 0 || !entry->may_destroy())
        return;
    auto* node = new DeletedPointNode{entry, DeletedPoints::LIVE_NODE, nullptr, DeletedPointsList.tail};
    DeletedPointsList.tail->next = node;
    DeletedPointsList.tail = node;
    ++DeletedPointsList.count;
    Queued().insert(entry);
}

void DisableConnection(cTCPEntryPoint* entry)
{
    std::lock_guard lock(PointDestroyMutex());
    entry->disable_connection();
    CheckDestroy(entry);
}

void SetConnectionState(cTCPEntryPoint* entry, bool state, bool check)
{
    std::lock_guard lock(PointDestroyMutex());
    entry->set_connection_state(state);
    if (check)
        CheckDestroy(entry);
}

void SetGatewayState(cTCPEntryPoint* entry, uint32_t state, bool check)
{
    std::lock_guard lock(PointDestroyMutex());
    entry->set_gateway_state(state);
    if (check)
        CheckDestroy(entry);
}
