#pragma once
// Test support for file watching: a recorder of reported names that tests wait on, a gate that holds
// the observer inside one notification (so that the changes made meanwhile reach it in one read), and
// the two ways of changing a file.

#include "testsupport/Bounds.h"
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace TestFiles
{
// The observer thread's start and stop lines in the diagnostics log.
inline const std::string kStarted = "): Thread for settings watcher has been started.";
inline const std::string kStopped = "): Thread for settings watcher has been stopped.";

// Generous: a wait only runs out when the code under test is broken.
inline constexpr std::chrono::seconds kWatchTimeout = testsupport::EventBound;

class ChangeRecorder
{
public:
    void Record(const std::string& name)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_names.push_back(name);
        m_changed.notify_all();
    }
    // True once `name` was recorded at least `count` times.
    bool WaitFor(const std::string& name, int count = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kWatchTimeout, [&] { return CountLocked(name) >= count; });
    }
    int Count(const std::string& name) const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return CountLocked(name);
    }
    std::vector<std::string> Names() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_names;
    }
    void Reset()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_names.clear();
    }

private:
    int CountLocked(const std::string& name) const
    {
        return static_cast<int>(std::count(m_names.begin(), m_names.end(), name));
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_names;
};

// Holds the first caller of Pass until Release; later callers pass at once.
class Gate
{
public:
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_used)
            return;
        m_used = true;
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_released; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kWatchTimeout, [&] { return m_entered; });
    }
    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_used = false;
    bool m_entered = false;
    bool m_released = false;
};

// Opens with truncation, writes and closes: several change events for the name.
inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Writes a hidden file beside it and renames it into place: one change event for the name.
inline void ReplaceFile(const std::string& path, const std::string& content)
{
    const std::filesystem::path target(path);
    const std::filesystem::path temporary =
        target.parent_path() / ("." + target.filename().string() + ".tmp");
    WriteFile(temporary.string(), content);
    std::filesystem::rename(temporary, target);
}
} // namespace TestFiles
