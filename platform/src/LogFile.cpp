#include "platform/LogFile.h"

#include "FileFaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Platform
{
namespace
{
// Largest count one write call is asked for.
constexpr std::size_t MaxChunk = 0x7FFFF000;
} // namespace

int LogFile::Open(const std::string& path)
{
    Close();
    if (const int error = Detail::InjectedFault(FileStep::LogOpen))
        return error;
    int fd = -1;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    file_ = FileHandle(fd);
    return 0;
}

int LogFile::Append(const void* data, std::size_t size)
{
    if (!file_.IsOpen())
        return EBADF;
    if (size == 0)
        return 0;
    if (const int error = Detail::InjectedFault(FileStep::LogWrite))
        return error;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(file_.Descriptor(), bytes + done, std::min(size - done, MaxChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace Platform
