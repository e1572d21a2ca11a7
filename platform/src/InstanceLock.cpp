/*
 * Lets one process at a time hold a lock file and lets others read the holder's id. The flock on
 * the open descriptor is the lock; the id in the file is only information, written once the lock
 * is won. m_fd keeps the lock until Release.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace Platform
{
namespace
{
int OpenLockFile(const std::string& path, int flags)
{
    int fd = -1;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    return fd;
}
} // namespace

int InstanceLock::TryTake(const std::string& path)
{
    // A lock held before is given up even if the new one cannot be taken.
    Release();
    const int fd = OpenLockFile(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return errno;
    int result = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno != EINTR)
        {
            result = errno == EAGAIN ? EWOULDBLOCK : errno;
            break;
        }
    }
    if (result != 0)
    {
        ::close(fd);
        return result;
    }
    // The holder's id replaces what a process before it left.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Without the truncation, "99\n" written over "12345\n" would leave "45\n" behind it.
    if (::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
    {
        result = errno != 0 ? errno : EIO;
        ::close(fd);
        return result;
    }
    m_fd = fd;
    return 0;
}

// The lock itself is not tested, so the id may belong to a process that has already let go.
pid_t InstanceLock::HolderPid(const std::string& path)
{
    const int fd = OpenLockFile(path, O_RDONLY);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    if (got <= 0)
        return 0;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text, text + got, pid);
    return error == std::errc() && pid > 0 ? pid : 0;
}

void InstanceLock::Release() noexcept
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
} // namespace Platform
