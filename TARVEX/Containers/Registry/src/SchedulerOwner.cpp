/*
 * Holds one process-wide atomic pointer to the current owner: Set overwrites it unconditionally,
 * while Release clears it only if it still names the caller's object.
 */
#include "Containers/SchedulerOwner.h"

namespace TS
{
bool CSchedulerOwner::Set(CGlobalData* owner)
{
    m_owner.store(owner, std::memory_order_release);
    return owner != nullptr;
}

bool CSchedulerOwner::Release(const CGlobalData* owner)
{
    CGlobalData* expected = const_cast<CGlobalData*>(owner);
    return owner != nullptr && m_owner.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

CSchedulerOwner& ProcessSchedulerOwner()
{
    static CSchedulerOwner slot;
    return slot;
}
} // namespace TS
