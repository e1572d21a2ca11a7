#pragma once

// Descriptors of files kept off the standard streams. A process started with one of them closed (a
// daemon's state) gets that number for the next file it opens, and what it writes to its standard error
// would then land in that file.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace Platform::Detail
{
// The descriptor, moved above the standard streams (closed on exec) when it took one of their numbers;
// -1 with errno set when it cannot be moved (the one given is closed then).
inline int AboveStandardStreams(int fd) noexcept
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return moved;
}
} // namespace Platform::Detail
