/*
 * Owns one file descriptor, with -1 for none, and turns system calls into results of 0 or an errno
 * value. Reads and writes go on until the full count, the end of the file or an error, so callers
 * need not handle partial transfers. A write given a stop switch makes the descriptor non-blocking
 * and waits in poll, where the switch can interrupt it. Several steps first ask the fault hook, so
 * tests can make them fail.
 */
#include "platform/FileHandle.h"

#include "AboveStandardStreams.h"
#include "FileFaults.h"
#include "StatusOf.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace Platform
{
namespace
{
// Largest count one read or write call is asked for.
constexpr std::size_t MaxChunk = 0x7FFFF000;

int FlagsOf(FileAccess access, FileCreation creation)
{
    // Every descriptor is close-on-exec, so programs started later do not inherit it.
    int flags = O_CLOEXEC;
    switch (access)
    {
    case FileAccess::Read:
        flags |= O_RDONLY;
        break;
    case FileAccess::Write:
        flags |= O_WRONLY;
        break;
    case FileAccess::ReadWrite:
        flags |= O_RDWR;
        break;
    case FileAccess::Append:
        flags |= O_WRONLY | O_APPEND;
        break;
    }
    switch (creation)
    {
    case FileCreation::MustBeNew:
        // O_EXCL makes the open fail with EEXIST when the name is already there, with no gap
        // between check and creation.
        return flags | O_CREAT | O_EXCL;
    case FileCreation::CreateOrTruncate:
        return flags | O_CREAT | O_TRUNC;
    case FileCreation::MustExist:
        return flags;
    case FileCreation::CreateOrOpen:
        return flags | O_CREAT;
    case FileCreation::TruncateExisting:
        return flags | O_TRUNC;
    }
    return flags;
}
} // namespace

// Leaves the source at -1, so that a descriptor has one owner and is closed once.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), nonBlocking_(std::exchange(other.nonBlocking_, false))
{
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other)
    {
        // The old descriptor would leak if it were overwritten. The self-check above matters here:
        // closing first would lose the very descriptor being assigned.
        Close();
        fd_ = std::exchange(other.fd_, -1);
        nonBlocking_ = std::exchange(other.nonBlocking_, false);
    }
    return *this;
}

int FileHandle::Open(const std::string& path, FileAccess access, FileCreation creation, bool nonBlocking)
{
    // Drops the old file first, so a failed Open leaves the handle closed, not on the former file.
    Close();
    if (access != FileAccess::Read)
        if (const int error = Detail::InjectedFault(FileStep::OpenForWriting))
            return error;
    const int flags = FlagsOf(access, creation) | (nonBlocking ? O_NONBLOCK : 0);
    int fd = -1;
    do
        fd = ::open(path.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    fd = Detail::AboveStandardStreams(fd);
    if (fd < 0)
        return errno;
    struct stat st
    {
    };
    // The system lets a folder be opened for reading, so the type is checked on the open
    // descriptor.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        ::close(fd);
        return EISDIR; // a folder is not a file
    }
    fd_ = fd;
    nonBlocking_ = nonBlocking;
    return 0;
}

// Answers the bytes read even when an error follows them. Fewer than `count` with error 0 means
// the end of the file. On a non-blocking descriptor, EAGAIN is passed on as an error.
std::size_t FileHandle::Read(void* destination, std::size_t count, int* error)
{
    int failure = fd_ < 0 ? EBADF : Detail::InjectedFault(FileStep::Read);
    auto* bytes = static_cast<char*>(destination);
    std::size_t done = 0;
    while (failure == 0 && done < count)
    {
        // A request of 3 GiB asks for 2147479552 bytes first and, if all arrive, for the remaining
        // 1073745920.
        const ssize_t n = ::read(fd_, bytes + done, std::min(count - done, MaxChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            failure = errno;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (error != nullptr)
        *error = failure;
    return done;
}

int FileHandle::ReadToEnd(std::string& content)
{
    char chunk[65536];
    for (;;)
    {
        int error = 0;
        const std::size_t n = Read(chunk, sizeof chunk, &error);
        content.append(chunk, n);
        // Read stops short only at the end or on an error, so a full chunk is the one case that
        // needs another round. Bytes read before an error stay in `content`.
        if (error != 0 || n < sizeof chunk)
            return error;
    }
}

// Answers the bytes written, which may be above 0 although an error or a stop ended the call
// early. A write that takes nothing is reported as EIO, since repeating it could loop forever.
std::size_t FileHandle::Write(const void* source, std::size_t count, int* error, const StopSwitch* stop)
{
    // An empty write on an open file succeeds without using up an armed fault.
    int failure = fd_ < 0 ? EBADF : count == 0 ? 0 : Detail::InjectedFault(FileStep::Write);
    // A write blocked in the kernel would not notice the switch, so waiting has to happen in poll
    // instead.
    if (failure == 0 && stop != nullptr && count != 0)
        failure = MakeNonBlocking();
    const auto* bytes = static_cast<const char*>(source);
    std::size_t done = 0;
    while (failure == 0 && done < count)
    {
        const ssize_t n = ::write(fd_, bytes + done, std::min(count - done, MaxChunk));
        if (n < 0 && errno == EINTR)
            continue;
        // After a successful wait `failure` is 0 again, and the loop retries from the same offset.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            failure = WaitWritable(stop);
        else if (n < 0)
            failure = errno;
        else if (n == 0)
            failure = EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    if (error != nullptr)
        *error = failure;
    return done;
}

int FileHandle::WaitWritable(const StopSwitch* stop) const
{
    // poll ignores a negative descriptor, so without a switch only the file is waited for.
    pollfd waits[2] = {{fd_, POLLOUT, 0}, {stop != nullptr ? stop->Descriptor() : -1, POLLIN, 0}};
    for (;;)
    {
        // Tested before every wait, so a switch raised earlier cancels even when the file has
        // room.
        if (stop != nullptr && stop->Raised())
            return ECANCELED;
        const int ready = ::poll(waits, 2, -1);
        if (ready < 0 && errno != EINTR)
            return errno;
        // The file's own answer (room, or an error such as EPIPE) comes from the next write.
        if (ready > 0 && waits[0].revents != 0)
            return 0;
    }
}

int FileHandle::MakeNonBlocking()
{
    if (nonBlocking_)
        return 0;
    // The other flags are read and kept. The mode belongs to the open file description, so
    // duplicates of the descriptor become non-blocking too.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0))
        return errno;
    nonBlocking_ = true;
    return 0;
}

int FileHandle::Seek(std::int64_t offset, SeekFrom from, std::int64_t* position)
{
    if (fd_ < 0)
        return EBADF;
    const int whence = from == SeekFrom::Current ? SEEK_CUR : from == SeekFrom::End ? SEEK_END : SEEK_SET;
    const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
    // `position` is left as it was on failure.
    if (at == static_cast<off_t>(-1))
        return errno;
    if (position != nullptr)
        *position = static_cast<std::int64_t>(at);
    return 0;
}

int FileHandle::Truncate(std::uint64_t size)
{
    if (fd_ < 0)
        return EBADF;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int FileHandle::Status(FileStatus& status) const
{
    struct stat st
    {
    };
    if (fd_ < 0)
        return EBADF;
    if (const int error = Detail::InjectedFault(FileStep::Status))
        return error;
    if (::fstat(fd_, &st) != 0)
        return errno;
    status = Detail::StatusFrom(st);
    return 0;
}

int FileHandle::Sync()
{
    if (fd_ < 0)
        return EBADF;
    return ::fsync(fd_) == 0 ? 0 : errno;
}

void FileHandle::Close() noexcept
{
    // The field is reset as part of the call, so a second Close does nothing.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    nonBlocking_ = false;
}

int FileHandle::CloseChecked() noexcept
{
    if (fd_ < 0)
        return EBADF;
    // A failed close releases the descriptor all the same, as the system's does.
    const int injected = Detail::InjectedFault(FileStep::Close);
    // Runs even when a fault was injected, so a test failure leaks no descriptor. A close that
    // fails is not retried, since the number may already belong to another file.
    const int closed = ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
    nonBlocking_ = false;
    return injected != 0 ? injected : closed;
}

// Hands the descriptor to the caller, who must close it from then on.
int FileHandle::Release() noexcept
{
    nonBlocking_ = false;
    return std::exchange(fd_, -1);
}

int FileHandle::LockShared()
{
    if (fd_ < 0)
        return EBADF;
    // Waits as long as another open of the file holds the exclusive lock; a signal only restarts
    // the wait.
    while (::flock(fd_, LOCK_SH) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

int FileHandle::TryLockExclusive()
{
    if (fd_ < 0)
        return EBADF;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        if (errno != EINTR)
            return errno == EAGAIN ? EWOULDBLOCK : errno;
    return 0;
}

bool FileHandle::IsAt(const std::string& path) const
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    // Device and inode together identify a file, so this notices when the path was renamed away or
    // replaced since the open. Any failed lookup answers false.
    return fd_ >= 0 && ::fstat(fd_, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace Platform
