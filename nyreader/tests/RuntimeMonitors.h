#pragma once
// What the tests of the runtime's monitor threads look at: the threads of the process by name.

#include <filesystem>
#include <fstream>
#include <string>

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
} // namespace nytest
