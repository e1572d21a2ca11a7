/*
 * Holds an exclusive lock between processes through flock on a file that is created when needed
 * and left in place afterwards.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{
int FileLock::Lock(const std::string& path)
{
    // A lock still held through the old descriptor would block the new flock, even within the same
    // object.
    Unlock();
    int fd = -1;
    do
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    int result = 0;
    // Waits without limit; signals do not end the wait.
    while (::flock(fd, LOCK_EX) != 0)
    {
        if (errno != EINTR)
        {
            result = errno;
            break;
        }
    }
    if (result != 0)
    {
        ::close(fd);
        return result;
    }
    fd_ = fd;
    return 0;
}

void FileLock::Unlock() noexcept
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}
} // namespace Platform
