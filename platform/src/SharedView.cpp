/*
 * Maps page-aligned windows of files into memory and supplies memory files and positioned reads
 * beside them. A mapping is registered with KnowSharedView before the caller receives it and taken
 * out with ForgetSharedView before it is unmapped. Functions that can fail return 0 or an errno
 * value and reset their output first.
 */
#include "platform/SharedView.h"

#include "KnownViews.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{

std::uint64_t ViewGranularity()
{
    static const std::uint64_t granularity = []
    {
        const long page = ::sysconf(_SC_PAGESIZE);
        // The fallback also keeps `offset % ViewGranularity()` from dividing by zero.
        return page > 0 ? static_cast<std::uint64_t>(page) : std::uint64_t{4096};
    }();
    return granularity;
}

int MapSharedView(int descriptor, std::uint64_t offset, std::size_t length, bool writable, void*& view)
{
    view = nullptr;
    // With pages of 4096 bytes, offset 8192 passes and 6000 is refused, remainder 1904.
    if (length == 0 || offset % ViewGranularity() != 0)
        return EINVAL;
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    void* mapped = ::mmap(nullptr, length, protection, MAP_SHARED, descriptor, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED)
        return errno;
    // A view the guard of view reads does not know would fault unguarded: it is not handed out.
    if (const int error = Detail::KnowSharedView(mapped, length); error != 0)
    {
        ::munmap(mapped, length);
        return error;
    }
    view = mapped;
    return 0;
}

int MapPrivateView(int descriptor, std::uint64_t offset, std::size_t length, void*& view)
{
    view = nullptr;
    if (length == 0 || offset % ViewGranularity() != 0)
        return EINVAL;
    // MAP_PRIVATE copies a page on its first write, so changes never reach the file and a
    // read-only descriptor is enough.
    void* mapped =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor, static_cast<off_t>(offset));
    if (mapped == MAP_FAILED)
        return errno;
    if (const int error = Detail::KnowSharedView(mapped, length); error != 0)
    {
        ::munmap(mapped, length);
        return error;
    }
    view = mapped;
    return 0;
}

int UnmapSharedView(void* view, std::size_t length)
{
    // Forgotten first: once unmapped, the address may go to another thread's new view, whose entry
    // would then be removed instead.
    Detail::ForgetSharedView(view);
    if (::munmap(view, length) == 0)
        return 0;
    const int error = errno;
    static_cast<void>(Detail::KnowSharedView(view, length)); // still mapped: still guarded
    return error;
}

int CreateMemoryFile(const char* name, std::uint64_t size, int& descriptor)
{
    descriptor = -1;
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return errno;
    // A new memory file is empty, and touching a mapping beyond its end raises SIGBUS.
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0)
    {
        const int error = errno;
        ::close(fd);
        return error;
    }
    descriptor = fd;
    return 0;
}

void CloseMemoryFile(int descriptor) noexcept
{
    ::close(descriptor);
}

int ReadAt(int descriptor, void* destination, std::size_t count, std::uint64_t offset, std::size_t& done)
{
    done = 0;
    auto* out = static_cast<char*>(destination);
    while (done < count)
    {
        const ssize_t got = ::pread(descriptor, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        // End of file is no error: 100 bytes asked at offset 50 of an 80-byte file return 0 with
        // `done` at 30, so callers must compare `done` with `count`.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

} // namespace Platform
