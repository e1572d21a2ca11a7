#pragma once
// Lock interface, the re-entrant mutex behind it, and the scoped guard that takes either.

#include "foundation/Thread/Nocopy.h"

#include <atomic>
#include <cstdint>
#include <mutex> // for the files that take std::mutex through this header
#include <thread>

namespace Library::Thread
{
class LockObject
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~LockObject() = default;
};

// Re-entrant: the owning thread may lock again and must unlock as often as it locked. A lock that nobody
// holds and a re-entry are taken with a few atomic operations, inline where the mutex's type is known;
// only a thread that finds the mutex held by another thread waits (on the state's atomic wait, which is
// no cancellation point, as a mutex's wait is not).
class Mutex : public LockObject, private CNocopy
{
public:
    Mutex() = default;
    ~Mutex() override = default;

    // Takes the mutex, waiting while another thread holds it.
    void Lock() override
    {
        const std::thread::id self = std::this_thread::get_id();
        if (m_owner.load(std::memory_order_relaxed) == self)
        {
            ++m_depth;
            return;
        }
        uint32_t expected = Free;
        if (!m_state.compare_exchange_strong(expected, Held, std::memory_order_acquire,
                                             std::memory_order_relaxed))
            LockContended();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    // Gives back one level of the caller's hold; the last one frees the mutex.
    void Unlock() override
    {
        if (--m_depth != 0)
            return;
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
        if (m_state.exchange(Free, std::memory_order_release) == Contended)
            WakeWaiter();
    }

private:
    static constexpr uint32_t Free = 0;
    static constexpr uint32_t Held = 1;
    static constexpr uint32_t Contended = 2; // held, and a thread may wait for it

    // Waits until the mutex is free and takes it (marked contended).
    void LockContended();
    // Wakes one waiting thread after the mutex was freed.
    void WakeWaiter();

    std::atomic<uint32_t> m_state{Free};
    // The holder (the empty id while free); only the holder itself can find its own id here.
    std::atomic<std::thread::id> m_owner{};
    // The holder's levels; read and written by the holder only.
    uint32_t m_depth = 0;
};

// Locks the object for the lifetime of the guard. Inside classes derived from Mutex the member
// function hides this name, so write it as Library::Thread::Lock there.
class Lock : private CNocopy
{
public:
    explicit Lock(LockObject& object) : m_object(object) { m_object.Lock(); }
    ~Lock() override { m_object.Unlock(); }

private:
    LockObject& m_object;
};
} // namespace Library::Thread
