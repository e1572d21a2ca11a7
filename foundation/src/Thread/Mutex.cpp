// The re-entrant mutex: an atomic state for the lock, the holder's id and level count for re-entry, and
// a condition variable for the threads that find it held.
//
// No wake-up is lost: a waiter counts itself in m_waiters (under m_waitLock) before it tries the state,
// and a freeing thread frees the state before it reads m_waiters; both in sequentially consistent order,
// so either the waiter's try finds the state free or the freeing thread sees the waiter and notifies
// under m_waitLock, which the waiter gives up only inside its wait.

#include "foundation/Thread/Mutex.h"

namespace Library::Thread
{
void Mutex::LockContended()
{
    std::unique_lock<std::mutex> guard(m_waitLock);
    m_waiters.fetch_add(1, std::memory_order_seq_cst);
    for (;;)
    {
        uint32_t expected = 0;
        if (m_state.compare_exchange_strong(expected, 1, std::memory_order_seq_cst,
                                            std::memory_order_relaxed))
            break;
        m_freed.wait(guard);
    }
    m_waiters.fetch_sub(1, std::memory_order_seq_cst);
}

void Mutex::WakeWaiter()
{
    const std::lock_guard<std::mutex> guard(m_waitLock);
    m_freed.notify_one();
}
} // namespace Library::Thread
