/*
 * Wraps POSIX file calls so that failures come back as errno values in a result or an output
 * parameter. The time, rights and link queries return 0 on success and leave their output
 * untouched on failure. Queries by path follow symbolic links, while those by descriptor ask the
 * open file itself.
 */
#include "platform/Descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{
// Returns after one successful read, so fewer than count bytes may arrive. For a nonzero count, a
// result of 0 with error 0 means end of file.
std::size_t DescriptorRead(int descriptor, void* destination, std::size_t count, int& error)
{
    error = 0;
    for (;;)
    {
        const ssize_t got = ::read(descriptor, destination, count);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
        {
            error = errno;
            return 0;
        }
    }
}

std::size_t DescriptorWrite(int descriptor, const void* source, std::size_t count, int& error)
{
    error = 0;
    const auto* in = static_cast<const unsigned char*>(source);
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t put = ::write(descriptor, in + done, count - done);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            // Bytes written before the failure still count: if 4096 of 10000 went out, 4096 is
            // returned together with the error.
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

int DescriptorModificationTime(int descriptor, std::int64_t& seconds)
{
    struct stat st
    {
    };
    if (::fstat(descriptor, &st) != 0)
        return errno;
    seconds = st.st_mtim.tv_sec;
    return 0;
}

int FileModificationTime(const std::string& path, std::int64_t& seconds)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    seconds = st.st_mtim.tv_sec;
    return 0;
}

bool IsReadableFile(const std::string& path)
{
    struct stat st
    {
    };
    // Directories and devices are refused by S_ISREG; access then judges by the real user and
    // group ids, not the effective ones.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

int OthersMayAccess(const std::string& path, bool& others)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    // The group counts as others here: mode 0640 gives true, 0600 gives false.
    others = (st.st_mode & (S_IRWXG | S_IRWXO)) != 0;
    return 0;
}

int OthersMayWrite(const std::string& path, bool& others)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return 0;
}

int MakeOwnerOnly(const std::string& path)
{
    // The mode becomes exactly 0600, so the owner's execute right goes too.
    return ::chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

int KeepOthersFromWriting(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    // The 07777 mask drops the file type bits but keeps setuid, setgid and sticky; 0664 becomes
    // 0644.
    const mode_t rights = st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
    return ::chmod(path.c_str(), rights) == 0 ? 0 : errno;
}

int DescriptorLinkCount(int descriptor, std::uint64_t& links)
{
    struct stat st
    {
    };
    if (::fstat(descriptor, &st) != 0)
        return errno;
    // An open file whose last name was removed reports 0 links.
    links = static_cast<std::uint64_t>(st.st_nlink);
    return 0;
}
} // namespace Platform
