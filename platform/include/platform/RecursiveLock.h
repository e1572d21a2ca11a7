#pragma once
// A lock that its holder may take again (the client library's slot and entry locks, taken around every
// record sent, and the kernel's re-entrant mutex): a word lock with its holder and depth, so that it is
// taken with one atomic instruction and given back with plain stores while nobody waits for it, where a
// std::recursive_mutex costs a call into the thread library both ways. A thread that finds it taken
// sleeps until the holder gives it back; nobody spins. As with the thread library's recursive mutex, an
// unlock by a thread that does not hold it changes nothing. It meets the standard's Lockable requirements
// (std::lock_guard, std::unique_lock); it does not serve a condition variable.

#include "platform/WordLock.h"

#include <atomic>
#include <cstdint>

namespace Platform
{
class RecursiveLock
{
public:
    // The calling thread's key, as the lock records its holder: the thread pointer, one instruction where
    // std::this_thread::get_id() is a call into the thread library. Unique among the running threads and
    // never 0.
    [[gnu::always_inline]] static uintptr_t ThisThread()
    {
        return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
    }

    void lock()
    {
        const uintptr_t self = ThisThread();
        if (m_owner.load(std::memory_order_relaxed) == self)
        {
            ++m_depth;
            return;
        }
        m_word.lock();
        Own(self);
    }

    bool try_lock()
    {
        const uintptr_t self = ThisThread();
        if (m_owner.load(std::memory_order_relaxed) == self)
        {
            ++m_depth;
            return true;
        }
        if (!m_word.try_lock())
            return false;
        Own(self);
        return true;
    }

    void unlock()
    {
        // Only the holder reads its own id here: another thread's stale view never equals its own id.
        if (m_owner.load(std::memory_order_relaxed) != ThisThread() || --m_depth != 0)
            return;
        m_owner.store(0, std::memory_order_relaxed);
        m_word.unlock();
    }

private:
    void Own(uintptr_t self)
    {
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    WordLock m_word;
    uint32_t m_depth = 0;              // the holder's takes; read and written by the holder alone
    std::atomic<uintptr_t> m_owner{0}; // the holder's ThisThread(), 0 when free
};
} // namespace Platform
