#pragma once
// The owner of a start/stop scheduler: the global data registry it serves. The registry fills the
// process's slot while it lives and the process-wide scheduler reads it, so that the registry needs
// nothing of the scheduler; a scheduler of its own (a test's) keeps a slot of its own.

#include <atomic>

namespace TS
{
class CGlobalData;

class CSchedulerOwner
{
public:
    // Stores the owner; whether it is not null.
    bool Set(CGlobalData* owner);
    // Clears the owner when it is `owner` (a registry going away); whether it was.
    bool Release(const CGlobalData* owner);
    CGlobalData* Get() const { return m_owner.load(std::memory_order_acquire); }

private:
    std::atomic<CGlobalData*> m_owner{nullptr};
};

// The process's slot: every registry fills it when it is made and clears it when it goes.
CSchedulerOwner& ProcessSchedulerOwner();
} // namespace TS
