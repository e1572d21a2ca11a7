#pragma once

// The runtime's abstract lock and its recursive critical section, and the base that forbids copying.

#include <memory>
#include <mutex>

namespace libv
{

// A base class whose objects cannot be copied or assigned.
class Noncopyable
{
protected:
    Noncopyable() = default;
    ~Noncopyable() = default;

public:
    Noncopyable(const Noncopyable&) = delete;
    Noncopyable& operator=(const Noncopyable&) = delete;
};

// The abstract lock.
class Exclusive
{
public:
    virtual ~Exclusive() = default;
    // Takes the lock, waiting as long as it takes.
    virtual void Lock() = 0;
    // Releases the lock.
    virtual void Unlock() = 0;
};

// A recursive critical section: the holder may lock it again and releases it with as many unlocks.
struct CS : Exclusive, Noncopyable
{
    CS();
    ~CS() override;
    // Takes the section; throws std::system_error when the mutex fails.
    void Lock() override;
    // Releases one Lock of the calling thread.
    void Unlock() override;

private:
    std::unique_ptr<std::recursive_mutex> m_mutex;
};

} // namespace libv
