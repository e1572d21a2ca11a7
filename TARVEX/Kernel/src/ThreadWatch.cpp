/*
 * Keeps the waiter and the list of threads in step, so that the list alone tells whether there is
 * anything to wait for.
 */
#include "ThreadWatch.h"

#include <algorithm>

namespace TS::Kernel
{
bool ThreadWatch::Add(Library::Thread::Thread& thread)
{
    if (std::find(m_threads.begin(), m_threads.end(), &thread) != m_threads.end())
        return true;
    if (!m_waiter.Add(&thread))
        return false;
    // Listed only after the waiter has taken it, so a refused thread leaves no entry.
    m_threads.push_back(&thread);
    return true;
}

void ThreadWatch::Remove(Library::Thread::Thread& thread)
{
    m_waiter.Remove(&thread);
    m_threads.erase(std::remove(m_threads.begin(), m_threads.end(), &thread), m_threads.end());
}

Library::Thread::Thread* ThreadWatch::Wait(unsigned ms)
{
    // The waiter's 0 means "without limit"; a pass always ends.
    return m_waiter.Wait(ms == 0 ? 1 : ms);
}
} // namespace TS::Kernel
