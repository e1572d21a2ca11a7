#pragma once
// Lock interface, the re-entrant mutex behind it, and the scoped guard that takes either.

#include "foundation/Thread/Nocopy.h"

#include <mutex>

namespace Library::Thread
{
class LockObject
{
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ~LockObject() = default;
};

// Re-entrant: the owning thread may lock again and must unlock as often as it locked.
class Mutex : public LockObject, private CNocopy
{
public:
    Mutex() = default;
    ~Mutex() override = default;

    void Lock() override;
    void Unlock() override;

private:
    std::recursive_mutex m_section;
};

// Locks the object for the lifetime of the guard. Inside classes derived from Mutex the member
// function hides this name, so write it as Library::Thread::Lock there.
class Lock : private CNocopy
{
public:
    explicit Lock(LockObject& object);
    ~Lock() override;

private:
    LockObject& m_object;
};
} // namespace Library::Thread
