#pragma once
// Waitable flags of the transport: the automatic-reset event that wakes the send thread and the receive
// thread's resume wait, and the one-shot signal that a connection is stopping.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace xw_link
{
// A flag with a waiter: Set raises it and wakes every waiter; a successful Wait clears it.
class AutoEvent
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

    // Waits until the flag is raised or the time passes; the flag as it was, cleared.
    bool Wait(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_condition.wait_for(lock, timeout, [this] { return m_flag; });
        const bool raised = m_flag;
        m_flag = false;
        return raised;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_flag = false;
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
