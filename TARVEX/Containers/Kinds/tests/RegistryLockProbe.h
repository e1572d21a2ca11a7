#pragma once
// A registry lock that counts how often it is taken and knows whether it is held, and a message queue
// that notes whether that lock was held while records were pushed: the registry's lock comes before a
// queue's lock, never inside it, so producers must push only after releasing it.

#include "Containers/MessageQueue.h"

#include "foundation/Thread/Mutex.h"

#include <memory>
#include <utility>

namespace dictionary_test
{
struct CountingLock : Library::Thread::Mutex
{
    void Lock() override
    {
        ++taken;
        ++held;
        Mutex::Lock();
    }
    void Unlock() override
    {
        --held;
        Mutex::Unlock();
    }
    int taken = 0;
    int held = 0;
};

struct WatchingQueue : TS::CMessageQueue
{
    explicit WatchingQueue(const CountingLock& lock) : registry(lock) {}
    void Push(std::unique_ptr<TS::CData> record) override
    {
        heldWhilePushing += registry.held;
        CMessageQueue::Push(std::move(record));
    }
    const CountingLock& registry;
    int heldWhilePushing = 0;
};
} // namespace dictionary_test
