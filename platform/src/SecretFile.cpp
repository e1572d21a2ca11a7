/*
 * Loads and creates files of an exact size that only their owner may access. Reading judges type,
 * owner, mode and size on the open descriptor before it takes a byte; creation insists on a new
 * path and removes a file it could not finish. In both, `error` holds the errno of a failed open
 * only, and later failures show in the result alone.
 */
#include "platform/SecretFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// An early end of file is a failure too, so a file that shrinks after the size check counts as
// Damaged.
bool ReadAll(int fd, std::uint8_t* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}
} // namespace

SecretFileRead ReadSecretFile(const std::string& path, void* data, std::size_t size, int& error)
{
    error = 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        error = errno;
        return error == ENOENT ? SecretFileRead::Missing : SecretFileRead::CannotOpen;
    }
    struct stat st = {};
    const bool ok = ::fstat(fd, &st) == 0;
    SecretFileRead result = SecretFileRead::Read;
    // The open file is examined, not the path, so the file cannot be exchanged between check and
    // read. Mode 0640 leaves 040 after the mask and is refused.
    if (!ok || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        result = SecretFileRead::Refused;
    else if (st.st_size != static_cast<off_t>(size) || !ReadAll(fd, static_cast<std::uint8_t*>(data), size))
        result = SecretFileRead::Damaged;
    ::close(fd);
    return result;
}

SecretFileWrite CreateSecretFile(const std::string& path, const void* data, std::size_t size, int& error)
{
    error = 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        error = errno;
        return SecretFileWrite::CannotCreate;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The umask may have cleared bits at open; this sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t done = 0;
    while (ok && done < size)
    {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        if (ok)
            done += static_cast<std::size_t>(put);
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands before `&& ok` so that it runs after a failure as well.
    ok = ::close(fd) == 0 && ok;
    if (!ok)
    {
        ::unlink(path.c_str());
        return SecretFileWrite::CannotWrite;
    }
    return SecretFileWrite::Written;
}
} // namespace Platform
