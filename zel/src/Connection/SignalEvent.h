#pragma once
// An event in the manner of the connection's waits: a flag that one thread sets and others wait for,
// with or without a time limit. A manual-reset event stays set until Reset and wakes every waiter; an
// auto-reset event wakes one waiter and clears itself.

#include <chrono>
#include <condition_variable>
#include <mutex>

#pragma GCC visibility push(hidden)

class SignalEvent
{
public:
    explicit SignalEvent(bool manualReset = true) : manual_(manualReset) {}

    // Sets the event and wakes the waiters.
    void Set()
    {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        if (manual_)
            changed_.notify_all();
        else
            changed_.notify_one();
    }
    void Reset()
    {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }
    bool IsSet() const
    {
        std::lock_guard lock(mutex_);
        return signalled_;
    }
    // True when the event was set within the time.
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [this] { return signalled_; }))
            return false;
        if (!manual_)
            signalled_ = false;
        return true;
    }
    void Wait()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return signalled_; });
        if (!manual_)
            signalled_ = false;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
    const bool manual_;
};

#pragma GCC visibility pop
