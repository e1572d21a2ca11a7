// Buffered reads of a file bounded by its size at the open.

#include "jddata/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace jddata
{

// Returns 0 or an error code. Close runs first, so a failed open leaves no trace of the file
// opened before: the size is 0 and reads are refused.
int BoundedFile::Open(const std::string& path)
{
    Close();
    // Opened without waiting: a pipe opened for reading would wait for a writer. Only a regular file is
    // read.
    if (const int error =
            m_file.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist, true))
        return error;
    Platform::FileStatus status{};
    if (const int error = m_file.Status(status))
    {
        m_file.Close();
        return error;
    }
    if (status.type != Platform::FileType::Regular)
    {
        m_file.Close();
        return EINVAL;
    }
    m_size = status.size;
    m_good = true;
    return 0;
}

void BoundedFile::Close() noexcept
{
    m_file.Close();
    m_size = 0;
    m_position = 0;
    m_good = false;
    m_windowStart = 0;
    m_windowLength = 0;
    Aim();
}

// A position equal to the size is accepted, and a good seek clears an earlier failure. The window
// is kept, so going back inside it needs no new file read.
bool BoundedFile::Seek(uint64_t position)
{
    if (!m_file.IsOpen() || position > m_size)
    {
        m_good = false;
        Aim();
        return false;
    }
    m_position = position;
    m_good = true;
    Aim();
    return true;
}

bool BoundedFile::Fill()
{
    // A file smaller than WindowSize gets a buffer of its own size. The buffer only grows and
    // outlives Close, so the next file can reuse it.
    const auto windowSize = static_cast<std::size_t>(std::min<uint64_t>(WindowSize, m_size));
    if (m_windowSize < windowSize)
    {
        m_window = std::make_unique_for_overwrite<unsigned char[]>(windowSize);
        m_windowSize = windowSize;
    }
    if (m_file.Seek(static_cast<int64_t>(m_position), Platform::SeekFrom::Begin) != 0)
        return false;
    const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(m_windowSize, Remaining()));
    int error = 0;
    const std::size_t got = m_file.Read(m_window.get(), wanted, &error);
    m_windowStart = m_position;
    m_windowLength = got;
    // A short read still counts as success: it merely makes the window shorter, and the caller's
    // loop fills again.
    return error == 0 && got > 0;
}

bool BoundedFile::ReadThroughWindows(void* destination, std::size_t count)
{
    // The whole request is checked before copying, so one that passes the known end writes
    // nothing. A failure inside the loop may leave the destination partly written.
    if (!m_good || count > Remaining())
    {
        m_good = false;
        Aim();
        return false;
    }
    auto* out = static_cast<unsigned char*>(destination);
    while (count > 0)
    {
        // With 4 bytes left in the window and 10 wanted, the first pass copies 4, then Fill loads
        // a window at the new position and the second pass copies 6.
        const bool inWindow = m_position >= m_windowStart && m_position < m_windowStart + m_windowLength;
        if (!inWindow && !Fill())
        {
            // The file delivers less than its size promised: it was cut since the open.
            m_good = false;
            Aim();
            return false;
        }
        const std::size_t offset = static_cast<std::size_t>(m_position - m_windowStart);
        const std::size_t take = std::min(count, m_windowLength - offset);
        std::memcpy(out, m_window.get() + offset, take);
        out += take;
        count -= take;
        m_position += take;
    }
    Aim();
    return true;
}

// Derives the cursor and the bytes ahead from position and window, so it must run after either
// changes. For a window of 50 bytes from 100, position 120 gives 30 ahead and position 150 gives
// 0; outside the window or after a failure the cursor is null.
void BoundedFile::Aim() noexcept
{
    const bool inWindow =
        m_good && m_position >= m_windowStart && m_position - m_windowStart <= m_windowLength;
    const std::size_t offset = inWindow ? static_cast<std::size_t>(m_position - m_windowStart) : 0;
    m_cursor = inWindow ? m_window.get() + offset : nullptr;
    m_ahead = inWindow ? m_windowLength - offset : 0;
}

} // namespace jddata
