#pragma once
// What the tests of the runtime's monitor threads look at: the threads of the process by name.

#include "testsupport/Bounds.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace nytest
{
// The number of threads of the process with the name.
inline int ThreadsNamed(const std::string& name)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        count += text == name ? 1 : 0;
    }
    return count;
}

// The number of threads with the name once it is `expected`, or the last count after EventBound. A
// joined thread's entry may stay listed for a moment after the join returns, until the kernel has
// reaped it, so a count taken right after a stop is waited for.
inline int ThreadsNamedOnce(const std::string& name, int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + testsupport::EventBound;
    int count = ThreadsNamed(name);
    while (count != expected && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = ThreadsNamed(name);
    }
    return count;
}
} // namespace nytest
