#pragma once
// Whether a thread of this process is blocked in a write(2) to a given file (a FIFO nobody reads, say),
// read from /proc/self/task/<tid>/syscall (the call a thread waits in, with its arguments), and a bounded
// wait for it: a test can know that a writer is held inside its write, not merely about to write.

#include "testsupport/Bounds.h"

#include <sys/syscall.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace testsupport
{
// True when a thread of the process waits in write(2) on a descriptor that names `path`.
inline bool ThreadBlockedInWrite(const std::string& path)
{
    std::error_code ec;
    // The system names an open file by its path with every link resolved.
    const std::filesystem::path file = std::filesystem::weakly_canonical(path, ec);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
    {
        std::ifstream call(task.path() / "syscall");
        std::string number;
        std::string descriptor;
        if (!(call >> number >> descriptor) || number != std::to_string(SYS_write))
            continue;
        const long fd = std::strtol(descriptor.c_str(), nullptr, 16);
        std::error_code linkError;
        const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), linkError);
        if (!linkError && target == file)
            return true;
    }
    return false;
}

// True once a thread of the process waits in write(2) on the file; false after EventBound.
inline bool WaitForThreadBlockedInWrite(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + EventBound;
    while (!ThreadBlockedInWrite(path))
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace testsupport
