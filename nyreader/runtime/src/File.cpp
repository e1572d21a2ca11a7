#include "runtime/File.h"

#include "platform/SystemText.h"

#include <algorithm>
#include <cerrno>

namespace libv
{
namespace
{
// Each system call moves at most this much, as the original's 32-bit counts did.
constexpr uint64_t MaxChunk = 0xFFFFFFFFu;

// Answers whether the platform call succeeded, leaving its error as the thread's last error.
bool Succeeded(int error)
{
    if (error != 0)
        Platform::SetLastSystemError(error);
    return error == 0;
}
} // namespace

WinFile::~WinFile()
{
    m_file.Close();
}

bool WinFile::OpenWith(const std::string& path, Platform::FileAccess access, Platform::FileCreation creation)
{
    Close();
    if (&path != &m_path)
        m_path = path;
    // Sharing modes do not exist on Linux: other openers may always read and write. The access hint
    // has no effect.
    return Succeeded(m_file.Open(m_path, access, creation));
}

bool WinFile::Open(const std::string& path, AccessHint /*hint*/, bool writable)
{
    return OpenWith(path, writable ? Platform::FileAccess::ReadWrite : Platform::FileAccess::Read,
                    Platform::FileCreation::MustExist);
}

bool WinFile::OpenAlways(const std::string& path, AccessHint /*hint*/)
{
    return OpenWith(path, Platform::FileAccess::ReadWrite, Platform::FileCreation::CreateOrOpen);
}

bool WinFile::Create(const std::string& path, AccessHint /*hint*/)
{
    return OpenWith(path, Platform::FileAccess::ReadWrite, Platform::FileCreation::CreateOrTruncate);
}

bool WinFile::OpenForAppend(const std::string& path)
{
    Close();
    if (&path != &m_path)
        m_path = path;
    // A rotation in another process holds the file's exclusive lock while it renames or deletes it;
    // the lock taken afterwards may be one on the file moved away. A few tries suffice: each one
    // follows a rotation that has finished.
    constexpr int Tries = 8;
    for (int attempt = 0; attempt < Tries; ++attempt)
    {
        const int opened =
            m_file.Open(m_path, Platform::FileAccess::Append, Platform::FileCreation::CreateOrOpen);
        if (opened != 0)
            return Succeeded(opened);
        const int locked = m_file.LockShared();
        if (locked != 0)
        {
            m_file.Close();
            return Succeeded(locked);
        }
        if (m_file.IsAt(m_path))
            return true;
        m_file.Close();
    }
    return Succeeded(EBUSY);
}

bool WinFile::Read(void* buffer, uint64_t size, uint64_t* read)
{
    if (buffer == nullptr || size == 0 || !IsOpen())
        return false;
    auto* bytes = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < size)
    {
        const uint64_t ask = std::min(size - done, MaxChunk);
        int error = 0;
        const std::size_t got = m_file.Read(bytes + done, static_cast<std::size_t>(ask), &error);
        done += got;
        if (error != 0)
        {
            if (read != nullptr)
                *read = done;
            return Succeeded(error);
        }
        if (got < ask)
            break; // the end of the file
    }
    if (read != nullptr)
        *read = done;
    return true;
}

bool WinFile::Write(const void* buffer, uint64_t size)
{
    uint64_t written = 0;
    return WriteCounted(buffer, size, written);
}

bool WinFile::WriteCounted(const void* buffer, uint64_t size, uint64_t& written)
{
    written = 0;
    if (buffer == nullptr || !IsOpen())
        return false;
    const auto* bytes = static_cast<const char*>(buffer);
    while (written < size)
    {
        const uint64_t ask = std::min(size - written, MaxChunk);
        int error = 0;
        written += m_file.Write(bytes + written, static_cast<std::size_t>(ask), &error);
        // A write that moves nothing fails (EIO) instead of looping.
        if (error != 0)
            return Succeeded(error);
    }
    return true;
}

bool WinFile::Seek(const int64_t& offset, int origin, int64_t* position)
{
    if (!IsOpen() || origin < 0 || origin > 2)
        return false;
    static constexpr Platform::SeekFrom from[] = {Platform::SeekFrom::Begin, Platform::SeekFrom::Current,
                                                  Platform::SeekFrom::End};
    return Succeeded(m_file.Seek(offset, from[origin], position));
}

int64_t WinFile::Tell()
{
    int64_t position = -1;
    if (!IsOpen())
    {
        Platform::SetLastSystemError(EBADF);
        return -1;
    }
    return Seek(0, 1, &position) ? position : -1;
}

bool WinFile::GetSize(uint64_t& size)
{
    size = 0;
    if (!IsOpen())
        return Succeeded(EBADF);
    Platform::FileStatus status;
    if (!Succeeded(m_file.Status(status)))
        return false;
    size = status.size;
    return true;
}

void WinFile::Close()
{
    m_file.Close();
}

bool WinFile::WriteAt(const void* buffer, uint64_t size, int64_t offset)
{
    if (!Seek(offset, 0, nullptr) || !Write(buffer, size))
        return false;
    return Seek(0, 2, nullptr);
}

} // namespace libv
