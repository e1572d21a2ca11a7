/*
 * Gives named binary files locked reads and writes on top of a platform file handle. A file is
 * opened by the constructor or adopted as a ready handle, and the access recorded then decides
 * whether later reads and writes are let through. A failed open does not throw by itself: the
 * object stays closed with the reason in errno, so callers check IsOpen() first. All the write
 * methods end in one WriteSome overload, and WriteLines adds repair of lines cut short by a failed
 * write. GetFileBuffer wraps open, size and read into one call that throws when the open fails.
 */
#include "foundation/Files/BinaryFile.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/LastError.h"

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace Library::BinaryFile
{
namespace
{
// True when the two share at least one bit, so a combined flag would match on any part of it.
bool Has(AccessMode set, AccessMode flag) noexcept
{
    return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) != 0;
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

// Adopts a handle without opening anything. The access given here is trusted as it is and must
// match the rights the handle really has.
CFile::CFile(const std::string& name, Platform::FileHandle file, AccessMode access)
    : m_name(name), m_file(std::move(file)), m_canRead(Has(access, AccessMode::Read)),
      m_canWrite(Has(access, AccessMode::Write))
{
}

CFile::~CFile() = default;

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
    // Access with neither flag set opens for reading, yet ReadSome and ReadAll still refuse,
    // because m_canRead stays false.
    const Platform::FileAccess rights =
        m_canWrite ? (m_canRead ? Platform::FileAccess::ReadWrite : Platform::FileAccess::Write)
                   : Platform::FileAccess::Read;
    Platform::FileCreation rule = Platform::FileCreation::MustExist;
    switch (creation)
    {
    case CreationMode::CreateNew:
        rule = Platform::FileCreation::MustBeNew;
        break;
    case CreationMode::CreateAlways:
        rule = Platform::FileCreation::CreateOrTruncate;
        break;
    case CreationMode::OpenExisting:
        rule = Platform::FileCreation::MustExist;
        break;
    case CreationMode::OpenAlways:
        rule = Platform::FileCreation::CreateOrOpen;
        break;
    case CreationMode::TruncateExisting:
        // Truncating needs write access, so the request is refused before the file is touched.
        if (!m_canWrite)
        {
            errno = EACCES;
            return;
        }
        rule = Platform::FileCreation::TruncateExisting;
        break;
    default:
        errno = EINVAL;
        return;
    }
    // The reason of a failure stays in errno, where the last-error text finds it.
    if (const int error = m_file.Open(FileUtils::GetFullPath(m_name), rights, rule))
    {
        errno = error;
        return;
    }
    // Reached only after a successful open. This positions once; it does not make later writes
    // append if something moves the position in between.
    if (seekToEnd)
        m_file.Seek(0, Platform::SeekFrom::End);
}

std::size_t CFile::ReadSome(void* destination, std::size_t count)
{
    Library::Thread::Lock guard(*this);
    if (!IsOpen() || !m_canRead || count == 0 || destination == nullptr)
        return 0;
    return m_file.Read(destination, count);
}

// All or nothing: the buffer ends up with exactly `count` bytes or empty. A file that shrank after
// its size was taken therefore gives an empty buffer, not a shorter one.
void CFile::ReadAll(Library::Buffer& buffer, std::size_t count)
{
    Library::Thread::Lock guard(*this);
    if (!IsOpen() || !m_canRead)
    {
        buffer.Clear();
        return;
    }
    // Reading into a separate buffer keeps partial data out of the caller's one.
    Library::Buffer fresh(count, 0);
    uint8_t* destination = fresh.Extend(count);
    if (count == 0 || m_file.Read(destination, count) == count)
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
    // WriteSome locks the same object again further down, so this relies on the lock being
    // re-entrant.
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
    int error = 0;
    return WriteSome(data, count, error);
}

// Returns the number of bytes written, which may be less than `count`. A closed or read-only file
// reports EBADF, while null data returns 0 with `error` left at 0.
std::size_t CFile::WriteSome(const void* data, std::size_t count, int& error,
                             const Platform::StopSwitch* stop)
{
    Library::Thread::Lock guard(*this);
    error = 0;
    if (!IsOpen() || !m_canWrite)
    {
        error = EBADF;
        return 0;
    }
    if (data == nullptr)
        return 0;
    return m_file.Write(data, count, &error, stop);
}

// Writes text so that a failure leaves no half line joined to the next one. The returned byte
// count covers only the caller's data, never the line feed added to end an earlier torn line.
CFile::LinesWritten CFile::WriteLines(const void* data, std::size_t count, const Platform::StopSwitch* stop)
{
    Library::Thread::Lock guard(*this);
    LinesWritten result;
    if (count == 0)
        return result;
    if (m_tornLine)
    {
        // The line a failed write left torn ends before the next one begins.
        const char lineFeed = '\n';
        // If even this line feed fails, none of the new text is written and m_tornLine stays set
        // for the next call.
        if (WriteSome(&lineFeed, 1, result.error, stop) != 1)
            return result;
        m_tornLine = false;
    }
    const auto* text = static_cast<const char*>(data);
    result.bytes = WriteSome(text, count, result.error, stop);
    if (result.error == 0 || result.bytes == 0 || text[result.bytes - 1] == '\n')
        return result;
    // Part of a line went to the file: cut back to the last whole line, or end it at the next write.
    std::size_t whole = result.bytes;
    // Example: of "ab\ncd\n" 5 bytes were written. The scan stops at whole = 3, so 2 torn bytes
    // are cut and 3 are reported.
    while (whole != 0 && text[whole - 1] != '\n')
        --whole;
    if (CutTornLine(result.bytes - whole))
        result.bytes = whole;
    else
        m_tornLine = true;
    return result;
}

// Removes the last `torn` bytes before the current position. Must run right after the write, while
// the position still marks the end of what was written.
bool CFile::CutTornLine(std::size_t torn)
{
    int64_t position = 0;
    if (m_file.Seek(0, Platform::SeekFrom::Current, &position) != 0 || position < static_cast<int64_t>(torn))
        return false;
    // With the position at 105 and 2 torn bytes the file is cut at 103. The seek after it matters
    // because truncating does not move the position back, and the next write would leave a gap.
    const int64_t cut = position - static_cast<int64_t>(torn);
    return m_file.Truncate(static_cast<uint64_t>(cut)) == 0 &&
           m_file.Seek(cut, Platform::SeekFrom::Begin) == 0;
}

bool CFile::IsAtItsName() const
{
    return m_file.IsAt(FileUtils::GetFullPath(m_name));
}

bool CFile::SeekToBegin()
{
    if (!IsOpen())
        return false;
    m_file.Seek(0, Platform::SeekFrom::Begin);
    return true;
}

bool CFile::SeekToEnd()
{
    if (!IsOpen())
        return false;
    m_file.Seek(0, Platform::SeekFrom::End);
    return true;
}

bool CFile::Seek(SeekOrigin origin, int64_t offset)
{
    if (!IsOpen())
        return false;
    const Platform::SeekFrom from = origin == SeekOrigin::Current ? Platform::SeekFrom::Current
                                    : origin == SeekOrigin::End   ? Platform::SeekFrom::End
                                                                  : Platform::SeekFrom::Begin;
    return m_file.Seek(offset, from) == 0;
}

// Cuts the file at the current position, so callers seek first.
bool CFile::Truncate()
{
    int64_t position = 0;
    return IsOpen() && m_file.Seek(0, Platform::SeekFrom::Current, &position) == 0 && position >= 0 &&
           m_file.Truncate(static_cast<uint64_t>(position)) == 0;
}

// 0 stands for an empty file, a closed one and a failed status query alike.
uint64_t CFile::Size() const
{
    Platform::FileStatus status;
    if (!IsOpen() || m_file.Status(status) != 0)
        return 0;
    return status.size;
}

Library::Buffer GetFileBuffer(const std::string& name)
{
    CFile file(FileUtils::GetFullPath(name), AccessMode::Read, CreationMode::OpenExisting, ShareMode::Read,
               false, false);
    // errno still holds the reason from Open here, so nothing that could change it should be put
    // before this check.
    if (!file.IsOpen())
        throw std::runtime_error("Library::BinaryFile::GetFileBuffer(" + name + ") unable to open file [" +
                                 Utils::GetLastErrorText() + "]");
    Library::Buffer result;
    file.ReadAll(result, static_cast<std::size_t>(file.Size()));
    return result;
}

} // namespace Library::BinaryFile
