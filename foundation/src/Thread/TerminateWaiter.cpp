/*
 * Waits until one of several threads ends, through their finish descriptors. The list does not own
 * its threads, so each must be removed before it is destroyed. Wait answers the ended thread, null
 * on a time-out or a failure marker.
 */
#include "foundation/Thread/TerminateWaiter.h"

#include "Thread/Detail.h"
#include "foundation/Thread/Thread.h"

#include <algorithm>
#include <cstdint>

namespace Library::Thread
{
bool TerminateWaiter::Add(Thread* thread)
{
    if (thread == nullptr)
        return false;
    if (m_threads.size() >= kMaxThreads)
        return false;
    if (std::find(m_threads.begin(), m_threads.end(), thread) != m_threads.end())
        return true;
    m_threads.push_back(thread);
    return true;
}

void TerminateWaiter::Remove(Thread* thread)
{
    const auto it = std::find(m_threads.begin(), m_threads.end(), thread);
    if (it != m_threads.end())
        m_threads.erase(it);
}

Thread* TerminateWaiter::Wait(unsigned ms)
{
    if (m_threads.empty())
        return FailureMarker();
    Detail::WaitItem items[kMaxThreads];
    for (std::size_t i = 0; i < m_threads.size(); ++i)
    {
        const int fd = m_threads[i]->FinishedFd();
        if (fd < 0)
            return FailureMarker();
        // Not consumed: an ended thread stays readable and ends later waits at once until it is
        // removed.
        items[i] = Detail::WaitItem{fd, false};
    }
    const int r = Detail::WaitForItems(items, m_threads.size(), false, ms);
    if (r >= 0)
        return m_threads[static_cast<std::size_t>(r)];
    return r == Detail::kWaitTimedOut ? nullptr : FailureMarker();
}

// An all-ones address, distinct from the null of a time-out; compare with it, never dereference
// it.
Thread* TerminateWaiter::FailureMarker() noexcept
{
    return reinterpret_cast<Thread*>(~std::uintptr_t{0});
}
} // namespace Library::Thread
