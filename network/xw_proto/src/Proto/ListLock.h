#pragma once
// The lock of the library's connection list: shared by the handle checks of every call (one per frame
// sent), exclusive while the list or a connection's marker changes. A shared hold is taken and given
// back with one atomic instruction each while no writer is about, where a std::shared_mutex costs two
// calls into the thread library per frame. Readers come first, as with the thread library's default
// read-write lock: a writer waits until no reader holds it. A thread that must wait sleeps on the lock's
// word (std::atomic wait) until a holder gives it back; nobody spins. It meets the standard's
// Lockable and SharedLockable requirements (std::unique_lock, std::shared_lock).

#include <atomic>
#include <cstdint>

namespace xw_proto
{
class ListLock
{
public:
    // Inlined: every exported call takes and gives back a shared hold.
    [[gnu::always_inline]] void lock_shared()
    {
        uint32_t state = m_state.load(std::memory_order_relaxed);
        if ((state & WRITER) != 0 ||
            !m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            LockSharedContended();
    }

    [[gnu::always_inline]] void unlock_shared()
    {
        const uint32_t before = m_state.fetch_sub(1, std::memory_order_release);
        // The last reader out wakes the writers that wait for it.
        if ((before & WAITED) != 0 && (before & READERS) == 1)
            WakeWaiters();
    }

    void lock()
    {
        uint32_t state = 0;
        if (!m_state.compare_exchange_strong(state, WRITER, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockContended();
    }

    void unlock()
    {
        if ((m_state.exchange(0, std::memory_order_release) & WAITED) != 0)
            m_state.notify_all();
    }

private:
    static constexpr uint32_t READERS = 0x3FFFFFFF; // the number of shared holders
    static constexpr uint32_t WRITER = 0x40000000;  // held exclusively
    static constexpr uint32_t WAITED = 0x80000000;  // a thread may sleep on the word

    // Marks the word waited for (unless it is already) and sleeps until it changes; false when the word
    // changed before it was marked, to be looked at again at once.
    bool SleepOn(uint32_t state)
    {
        if ((state & WAITED) == 0 &&
            !m_state.compare_exchange_strong(state, state | WAITED, std::memory_order_relaxed))
            return false;
        m_state.wait(state | WAITED, std::memory_order_relaxed);
        return true;
    }

    void LockSharedContended()
    {
        for (;;)
        {
            uint32_t state = m_state.load(std::memory_order_relaxed);
            if ((state & WRITER) != 0)
            {
                SleepOn(state);
                continue;
            }
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
        }
    }

    // Taken when neither a writer nor a reader holds the word; the waited mark stays for the unlock.
    void LockContended()
    {
        for (;;)
        {
            uint32_t state = m_state.load(std::memory_order_relaxed);
            if ((state & (WRITER | READERS)) != 0)
            {
                SleepOn(state);
                continue;
            }
            if (m_state.compare_exchange_weak(state, state | WRITER, std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
        }
    }

    // The mark goes with the wake: whoever still has to wait marks the word again.
    void WakeWaiters()
    {
        m_state.fetch_and(~WAITED, std::memory_order_relaxed);
        m_state.notify_all();
    }

    std::atomic<uint32_t> m_state{0};
};
} // namespace xw_proto
