#pragma once
// Waitable flags of the transport: the automatic-reset event that wakes the send thread and the receive
// thread's resume wait, and the one-shot signal that a connection is stopping.

#include "platform/Spin.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace xw_link
{
// A flag with a waiter: Set raises it and wakes every waiter; a successful Wait clears it. A waiter may
// first spin on the flag for a while; a Set that finds nobody asleep costs no system call.
class AutoEvent
{
public:
    void Set()
    {
        m_flag.store(true);
        // A waiter counts itself asleep under the mutex before it looks at the flag, so one that this
        // load misses sees the flag raised.
        if (m_sleepers.load() == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_condition.notify_all();
    }

    // Waits until the flag is raised or the time passes, spinning for up to spin first; the flag as it
    // was, cleared.
    bool Wait(std::chrono::milliseconds timeout, std::chrono::nanoseconds spin = {})
    {
        if (!Platform::SpinUntil([this] { return Raised(); }, spin))
            Sleep(timeout);
        return m_flag.exchange(false);
    }

    // As Wait, with a spin of up to spin that the waiter's recent spins allow (Platform::AdaptiveSpin).
    bool Wait(std::chrono::milliseconds timeout, std::chrono::nanoseconds spin,
              Platform::AdaptiveSpin& adaptive)
    {
        if (!adaptive.Until([this] { return Raised(); }, spin))
            Sleep(timeout);
        return m_flag.exchange(false);
    }

private:
    bool Raised() const { return m_flag.load(std::memory_order_relaxed); }

    void Sleep(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_sleepers.fetch_add(1);
        m_condition.wait_for(lock, timeout, [this] { return m_flag.load(); });
        m_sleepers.fetch_sub(1);
    }

    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_flag{false};
    std::atomic<int> m_sleepers{0};
};

// A flag that stays raised once set.
class Signal
{
public:
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_flag = true;
        }
        m_condition.notify_all();
    }

    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_flag;
    }

    // True when the flag was raised within the time.
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [this] { return m_flag; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_flag = false;
};
} // namespace xw_link
