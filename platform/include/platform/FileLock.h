#pragma once
// An exclusive advisory lock on a file, shared by every process that takes it on the same file.

#include <string>

namespace Platform
{
class FileLock
{
public:
    FileLock() = default;
    ~FileLock() { Unlock(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens (creating it owner-only when missing) and locks the file, waiting for other holders; 0 or
    // the errno value of the failure.
    int Lock(const std::string& path);
    // Releases the lock; a lock not held is left alone.
    void Unlock() noexcept;

private:
    int fd_ = -1;
};
} // namespace Platform
