#pragma once
// Lock interface, the re-entrant mutex behind it, and the scoped guard that takes either.

#include "foundation/Thread/Nocopy.h"
#include "platform/RecursiveLock.h"

#include <mutex> // for the files that take std::mutex through this header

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
// only a thread that finds the mutex held by another thread waits (on the lock's atomic word, which is no
// cancellation point, as a mutex's wait is not).
class Mutex : public LockObject, private CNocopy
{
public:
    Mutex() = default;
    ~Mutex() override = default;

    // Takes the mutex, waiting while another thread holds it.
    void Lock() override { m_lock.lock(); }
    // Gives back one level of the caller's hold; the last one frees the mutex.
    void Unlock() override { m_lock.unlock(); }

private:
    Platform::RecursiveLock m_lock;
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
