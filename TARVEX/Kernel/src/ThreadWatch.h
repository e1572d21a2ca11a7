#pragma once
// The threads the kernel manager watches for their end, with their number, so that an empty list is
// an idle wait rather than a failed one.

#include "foundation/Thread/TerminateWaiter.h"

#include <vector>

namespace TS::Kernel
{
class ThreadWatch
{
public:
    // Lists the thread once; false when the list is full.
    bool Add(Library::Thread::Thread& thread);
    void Remove(Library::Thread::Thread& thread);
    bool IsEmpty() const { return m_threads.empty(); }
    // The thread that has ended, null on time-out, TerminateWaiter::FailureMarker when the wait fails.
    Library::Thread::Thread* Wait(unsigned ms);

private:
    Library::Thread::TerminateWaiter m_waiter;
    std::vector<Library::Thread::Thread*> m_threads;
};
} // namespace TS::Kernel
