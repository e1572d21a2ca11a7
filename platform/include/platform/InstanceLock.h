#pragma once
// The lock that makes one running instance per lock file: taken without waiting, held until it is
// released or the process ends (a killed holder leaves no lock behind), and naming its holder's process
// id in the file for whoever is refused.

#include <string>
#include <sys/types.h>

namespace Platform
{
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock of the file (created owner-only when missing) and writes this process's id into it:
    // 0 when taken; EWOULDBLOCK when another process holds it (HolderPid names it); else the errno value.
    int TryTake(const std::string& path);
    // The process id written by the holder of the file's lock; 0 when none can be read.
    static pid_t HolderPid(const std::string& path);
    // Releases the lock; a lock not held is left alone.
    void Release() noexcept;
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};
} // namespace Platform
