#include "foundation/Files/BinaryFile.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/LastError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace Library::BinaryFile
{
namespace
{
// Largest count one read or write call is asked for.
constexpr std::size_t MaxChunk = 0x7FFFF000;

bool Has(AccessMode set, AccessMode flag) noexcept
{
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) != 0;
}

// Repeated reads until `count` bytes arrived, a read failed or returned 0 bytes (end of file).
std::size_t ReadLoop(int fd, uint8_t* destination, std::size_t count)
{
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t n = ::read(fd, destination + done, std::min(count - done, MaxChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}
} // namespace

CFile::CFile(const std::string& name, AccessMode access, CreationMode creation, ShareMode /*share*/,
             bool seekToEnd, bool createFolders)
    : m_name(name)
{
    Open(access, creation, seekToEnd, createFolders);
}

CFile::CFile(const std::string& name, AccessMode access, CreationMode creation, bool seekToEnd)
    : CFile(name, access, creation, ShareMode::Read, seekToEnd, false)
{
}

CFile::~CFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void CFile::Open(AccessMode access, CreationMode creation, bool seekToEnd, bool createFolders)
{
    if (createFolders)
    {
        try
        {
            FileUtils::CreateDirectories(m_name);
        }
        catch (const std::exception&)
        {
            // The open below fails on its own when the folder is missing.
        }
    }
    m_canRead = Has(access, AccessMode::Read);
    m_canWrite = Has(access, AccessMode::Write);
    int flags = O_CLOEXEC | (m_canWrite ? (m_canRead ? O_RDWR : O_WRONLY) : O_RDONLY);
    switch (creation)
    {
    case CreationMode::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case CreationMode::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case CreationMode::OpenExisting:
        break;
    case CreationMode::OpenAlways:
        flags |= O_CREAT;
        break;
    case CreationMode::TruncateExisting:
        if (!m_canWrite)
        {
            errno = EACCES;
            return;
        }
        flags |= O_TRUNC;
        break;
    default:
        errno = EINVAL;
        return;
    }
    const std::string full = FileUtils::GetFullPath(m_name);
    int fd = -1;
    do
        fd = ::open(full.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        ::close(fd);
        errno = EISDIR; // a folder is not a file
        return;
    }
    m_fd = fd;
    if (seekToEnd)
        ::lseek(m_fd, 0, SEEK_END);
}

std::size_t CFile::ReadSome(void* destination, std::size_t count)
{
    Library::Thread::Lock guard(*this);
    if (!IsOpen() || !m_canRead || count == 0 || destination == nullptr)
        return 0;
    return ReadLoop(m_fd, static_cast<uint8_t*>(destination), count);
}

void CFile::ReadAll(Library::Buffer& buffer, std::size_t count)
{
    Library::Thread::Lock guard(*this);
    if (!IsOpen() || !m_canRead)
    {
        buffer.Clear();
        return;
    }
    Library::Buffer fresh(count, 0);
    uint8_t* destination = fresh.Extend(count);
    if (count == 0 || ReadLoop(m_fd, destination, count) == count)
        buffer = std::move(fresh);
    else
        buffer.Clear();
}

bool CFile::Write(const void* data, std::size_t count)
{
    return WriteSome(data, count) == count;
}

bool CFile::Write(const std::string& text)
{
    Library::Thread::Lock guard(*this);
    return Write(text.data(), text.size());
}

bool CFile::Write(const Library::Buffer& buffer)
{
    Library::Thread::Lock guard(*this);
    return Write(buffer.Data(), static_cast<std::size_t>(buffer.Size()));
}

std::size_t CFile::WriteSome(const void* data, std::size_t count)
{
    Library::Thread::Lock guard(*this);
    if (!IsOpen() || !m_canWrite || data == nullptr)
        return 0;
    const auto* source = static_cast<const uint8_t*>(data);
    std::size_t done = 0;
    while (done < count)
    {
        const ssize_t n = ::write(m_fd, source + done, std::min(count - done, MaxChunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool CFile::SeekToBegin()
{
    if (!IsOpen())
        return false;
    ::lseek(m_fd, 0, SEEK_SET);
    return true;
}

bool CFile::SeekToEnd()
{
    if (!IsOpen())
        return false;
    ::lseek(m_fd, 0, SEEK_END);
    return true;
}

bool CFile::Seek(SeekOrigin origin, int64_t offset)
{
    if (!IsOpen())
        return false;
    const int whence = origin == SeekOrigin::Current ? SEEK_CUR
                       : origin == SeekOrigin::End   ? SEEK_END
                                                     : SEEK_SET;
    return ::lseek(m_fd, static_cast<off_t>(offset), whence) != static_cast<off_t>(-1);
}

bool CFile::Truncate()
{
    if (!IsOpen())
        return false;
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    return position != static_cast<off_t>(-1) && ::ftruncate(m_fd, position) == 0;
}

uint64_t CFile::Size() const
{
    struct stat st
    {
    };
    if (!IsOpen() || ::fstat(m_fd, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

Library::Buffer GetFileBuffer(const std::string& name)
{
    CFile file(FileUtils::GetFullPath(name), AccessMode::Read, CreationMode::OpenExisting, ShareMode::Read,
               false, false);
    if (!file.IsOpen())
        throw std::runtime_error("Library::BinaryFile::GetFileBuffer(" + name + ") unable to open file [" +
                                 Utils::GetLastErrorText() + "]");
    Library::Buffer result;
    file.ReadAll(result, static_cast<std::size_t>(file.Size()));
    return result;
}

} // namespace Library::BinaryFile
