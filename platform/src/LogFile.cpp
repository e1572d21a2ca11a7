#include "platform/LogFile.h"

#include "AboveStandardStreams.h"
#include "FileFaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace Platform
{
namespace
{
// Largest count one write call is asked for.
constexpr std::size_t MaxChunk = 0x7FFFF000;

// Opens the log's file for appending into `fd`; 0 or the errno value.
int OpenForAppending(const std::string& path, int& fd)
{
    if (const int error = Detail::InjectedFault(FileStep::LogOpen))
        return error;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    fd = Detail::AboveStandardStreams(fd);
    return fd < 0 ? errno : 0;
}

// Writes all the bytes to the descriptor (interrupted writes resumed); 0 or the errno value.
int AppendTo(int fd, const void* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (const int error = Detail::InjectedFault(FileStep::LogWrite))
        return error;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, bytes + done, std::min(size - done, MaxChunk));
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

// The stream's cookie is its descriptor, so that a stream never closed (one left open at the end of the
// process) holds nothing but what the C library holds for it.
int DescriptorOf(void* cookie)
{
    return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
}

// The stream's writes: all of them, or none (0) with errno set.
ssize_t WriteStream(void* cookie, const char* data, std::size_t size)
{
    if (const int error = AppendTo(DescriptorOf(cookie), data, size))
    {
        errno = error;
        return 0;
    }
    return static_cast<ssize_t>(size);
}

int CloseStream(void* cookie)
{
    return ::close(DescriptorOf(cookie));
}
} // namespace

int LogFile::Open(const std::string& path)
{
    Close();
    int fd = -1;
    if (const int error = OpenForAppending(path, fd))
        return error;
    file_ = FileHandle(fd);
    return 0;
}

int LogFile::Append(const void* data, std::size_t size)
{
    if (!file_.IsOpen())
        return EBADF;
    return AppendTo(file_.Descriptor(), data, size);
}

std::FILE* OpenLogStream(const std::string& path, int& error)
{
    int fd = -1;
    error = OpenForAppending(path, fd);
    if (error != 0)
        return nullptr;
    cookie_io_functions_t calls{};
    calls.write = &WriteStream;
    calls.close = &CloseStream;
    std::FILE* stream = ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "a", calls);
    if (stream == nullptr)
    {
        error = errno != 0 ? errno : ENOMEM;
        ::close(fd);
        return nullptr;
    }
    return stream;
}

} // namespace Platform
