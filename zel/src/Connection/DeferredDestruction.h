#pragma once
// Late destruction of connection end points. The network library reports events on its own threads, so
// an end point may be freed only after both its transport (closed report) and its caller (zel_disconnect
// or a failed connect) are done with it. Such an end point is queued; it is destroyed when the next end
// point is offered, one step later, so that a callback that queued it has long returned.
//
// PointDestroyMutex guards the list and every state change made through the functions below; it is
// taken before the entry lock.

#include <cstdint>
#include <mutex>

#include "Connection/EntryPoint.h"

#pragma GCC visibility push(hidden)

struct DeletedPointNode
{
    cEntryPoint* entry = nullptr;
    uint32_t marker = 0; // LIVE_NODE on a node in the list
    DeletedPointNode* next = nullptr;
    DeletedPointNode* previous = nullptr;
};

struct DeletedPoints
{
    static constexpr uint32_t LIVE_NODE = 0x5A1DE1E7u;
    DeletedPointNode head;
    DeletedPointNode* tail = &head;
    uint32_t count = 0;
};

std::recursive_mutex& PointDestroyMutex();

// Destroys the first queued end point (never `entry` itself), then queues `entry` once when it may be
// destroyed.
void CheckDestroy(cEntryPoint* entry);
// Destroys the first queued end point.
void CheckDestroyList();
// The transport reported the connection closed.
void DisableConnection(cTCPEntryPoint* entry);
void SetConnectionState(cTCPEntryPoint* entry, bool state, bool check);
void SetGatewayState(cTCPEntryPoint* entry, uint32_t state, bool check);

extern "C"
{
    // The queue of end points waiting for their destruction.
    __attribute__((visibility("default"))) extern DeletedPoints DeletedPointsList;
}

#pragma GCC visibility pop
