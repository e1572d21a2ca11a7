#pragma once
// The names of a process's threads as the system keeps them (/proc/<pid>/task/<tid>/comm: what top -H, a
// debugger and the dumps show), and a bounded wait for names to appear: a thread names itself when its
// body begins, a moment after it was made.

#include "testsupport/Bounds.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// The name of every thread of the process, in no particular order.
inline std::vector<std::string> ThreadNames(pid_t pid = ::getpid())
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

// True once every one of `wanted` names a thread of the process; false after EventBound.
inline bool WaitForThreadNames(const std::vector<std::string>& wanted, pid_t pid = ::getpid())
{
    const auto deadline = std::chrono::steady_clock::now() + EventBound;
    for (;;)
    {
        const std::vector<std::string> names = ThreadNames(pid);
        if (std::all_of(wanted.begin(), wanted.end(),
                        [&](const std::string& name)
                        { return std::find(names.begin(), names.end(), name) != names.end(); }))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
} // namespace testsupport
