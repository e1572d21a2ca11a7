#pragma once
// A lock of one word (the transport's senders' lock, taken around every frame, and the word under the
// re-entrant lock): taken and given back with one atomic instruction each while nobody waits for it,
// where a std::mutex costs a call into the thread library both ways. A thread that finds it taken sleeps on
// its word (std::atomic wait) until the holder gives it back; nobody spins. It meets the standard's Lockable
// requirements (std::lock_guard, std::unique_lock); it does not serve a condition variable.

#include <atomic>
#include <cstdint>

namespace Platform
{
class WordLock
{
public:
    void lock()
    {
        uint32_t free = FREE;
        if (!m_state.compare_exchange_strong(free, TAKEN, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockContended();
    }

    bool try_lock()
    {
        uint32_t free = FREE;
        return m_state.compare_exchange_strong(free, TAKEN, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }

    void unlock()
    {
        if (m_state.exchange(FREE, std::memory_order_release) == WAITED)
            m_state.notify_one();
    }

private:
    static constexpr uint32_t FREE = 0;
    static constexpr uint32_t TAKEN = 1;
    static constexpr uint32_t WAITED = 2; // taken, and a thread may sleep on it

    // Marks the lock waited for and sleeps until a holder gives it back; the lock is taken on return
    // (still marked waited, so that its release wakes whoever else sleeps).
    void LockContended()
    {
        while (m_state.exchange(WAITED, std::memory_order_acquire) != FREE)
            m_state.wait(WAITED, std::memory_order_relaxed);
    }

    std::atomic<uint32_t> m_state{FREE};
};
} // namespace Platform
