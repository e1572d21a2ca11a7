#pragma once
// Waits of tests on what other threads do, each bounded so that a lost call fails the test instead of
// hanging it: a journal of entries in arrival order and a one-way gate.

#include "testsupport/Bounds.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport
{
// Entries in arrival order, with a bounded wait for them.
class Journal
{
public:
    void Add(const std::string& entry)
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_entries.push_back(entry);
        }
        m_changed.notify_all();
    }
    // True once at least `count` entries arrived; false after EventBound without them.
    bool WaitForCount(std::size_t count) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, EventBound, [&] { return m_entries.size() >= count; });
    }
    std::vector<std::string> Entries() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_entries;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_entries;
};

// A one-way gate a call waits at until the test opens it.
class Gate
{
public:
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // True once the gate is open; false after EventBound.
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, EventBound, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};
} // namespace testsupport
