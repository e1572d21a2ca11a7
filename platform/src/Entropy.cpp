/*
 * Thin wrappers over Linux calls for random bytes, the thread id, processor time and free disk
 * space.
 */
#include "platform/Entropy.h"

#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace Platform
{
int SystemRandomBytes(void* destination, std::size_t size)
{
    auto* out = static_cast<unsigned char*>(destination);
    while (size > 0)
    {
        // One call may deliver fewer bytes than asked, so the loop goes on behind those received;
        // a signal only repeats the call.
        const ssize_t got = ::getrandom(out, size, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return 0;
}

std::uint32_t ThreadNumber() noexcept
{
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
}

std::uint64_t ProcessCpuMicroseconds() noexcept
{
    timespec ts{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
        return 0;
    // 2 s and 500000 ns give 2000500.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

int FreeDiskBytes(const std::string& folder, std::uint64_t& bytes)
{
    struct statvfs st
    {
    };
    if (::statvfs(folder.c_str(), &st) != 0)
        return errno;
    // Counts the blocks open to unprivileged users, in units of the fragment size. `bytes` is
    // unchanged on failure.
    bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
    return 0;
}
} // namespace Platform
