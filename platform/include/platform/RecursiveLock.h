#pragma once
// A lock that its holder may take again (the client library's slot and entry locks, taken around every
// record sent, and the kernel's re-entrant mutex): a word lock with its holder and depth, so that it is
// taken and given back with one atomic instruction each while nobody waits for it, where a
// std::recursive_mutex costs a call into the thread library both ways. A thread that finds it taken
// sleeps until the holder gives it back; nobody spins. As with the thread library's recursive mutex, an
// unlock by a thread that does not hold it changes nothing. It meets the standard's Lockable requirements
// (std::lock_guard, std::unique_lock); it does not serve a condition variable.

#include "platform/WordLock.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Platform
{
class RecursiveLock
{
public:
    void lock()
    {
        const std::thread::id self = std::this_thread::get_id();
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
        const std::thread::id self = std::this_thread::get_id();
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
        if (m_owner.load(std::memory_order_relaxed) != std::this_thread::get_id() || --m_depth != 0)
            return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_word.unlock();
    }

private:
    void Own(std::thread::id self)
    {
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }

    WordLock m_word;
    uint32_t m_depth = 0; // the holder's takes; read and written by the holder alone
    std::atomic<std::thread::id> m_owner{};
};
} // namespace Platform
