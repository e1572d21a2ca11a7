// The re-entrant mutex's waits: the state is free, held, or held with a thread that may wait for it.
//
// A thread that finds the mutex held marks it contended and waits while it stays so; the thread that
// frees a contended mutex wakes one waiter. A woken thread takes the mutex as contended again, since
// others may still wait, so that its own unlock wakes the next one: no wake-up is lost.

#include "foundation/Thread/Mutex.h"

namespace Library::Thread
{
void Mutex::LockContended()
{
    while (m_state.exchange(Contended, std::memory_order_acquire) != Free)
        m_state.wait(Contended, std::memory_order_relaxed);
}

void Mutex::WakeWaiter()
{
    m_state.notify_one();
}
} // namespace Library::Thread
