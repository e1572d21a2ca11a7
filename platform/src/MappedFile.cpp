/*
 * Maps a whole regular file read-only and keeps descriptor, view and size together until Unmap or
 * the next Map. The members are set only after every step has succeeded, so a failed Map leaves
 * the object empty.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace Platform
{

int MappedFile::Map(const std::string& path)
{
    Unmap();
    int fd = -1;
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the type check then
    // rejects it.
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    struct stat st
    {
    };
    int error = ::fstat(fd, &st) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(st.st_mode))
        error = EINVAL;
    // mmap refuses a length of 0, so an empty file gets its own error.
    if (error == 0 && st.st_size <= 0)
        error = ENODATA;
    void* view = MAP_FAILED;
    if (error == 0)
    {
        view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED)
            error = errno;
    }
    if (error != 0)
    {
        ::close(fd);
        return error;
    }
    fd_ = fd;
    view_ = view;
    size_ = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

void MappedFile::Unmap() noexcept
{
    if (view_ != nullptr)
        ::munmap(std::exchange(view_, nullptr), static_cast<std::size_t>(size_));
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    size_ = 0;
}

} // namespace Platform
