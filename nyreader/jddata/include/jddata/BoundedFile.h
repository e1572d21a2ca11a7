#pragma once

// Sequential, buffered reading of a file opened read-only, bounded by the size the file had when it was
// opened: a read that would pass that size, or that the file no longer delivers, fails and leaves the
// reader failed, so no count or length read from the file can carry a read beyond it.

#include "platform/FileHandle.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace jddata
{

// The little-endian number of the type's width in the bytes.
template <typename T> T LittleEndian(const unsigned char (&bytes)[sizeof(T)])
{
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned raw = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        raw = static_cast<Unsigned>(raw | static_cast<Unsigned>(static_cast<Unsigned>(bytes[i]) << (8 * i)));
    return static_cast<T>(raw);
}

class BoundedFile
{
public:
    BoundedFile() = default;
    BoundedFile(const BoundedFile&) = delete;
    BoundedFile& operator=(const BoundedFile&) = delete;

    // Opens an existing regular file for reading only, without waiting; 0 or the errno value of the
    // failure (EINVAL for a pipe, a device or another file that is not regular).
    int Open(const std::string& path);
    void Close() noexcept;
    bool IsOpen() const noexcept { return m_file.IsOpen(); }

    // The file's size at the open.
    uint64_t Size() const noexcept { return m_size; }
    uint64_t Tell() const noexcept { return m_position; }
    // Bytes between the position and the size.
    uint64_t Remaining() const noexcept { return m_position < m_size ? m_size - m_position : 0; }
    // False after a failed read or move, until the next successful Seek.
    bool Good() const noexcept { return m_good; }

    // Reads exactly count bytes; false (and failed) when fewer are there.
    bool Read(void* destination, std::size_t count)
    {
        // From 1 to the bytes the window holds ahead of the position, copied here (none while failed).
        if (count - 1 < m_ahead)
        {
            std::memcpy(destination, m_cursor, count);
            m_cursor += count;
            m_ahead -= count;
            m_position += count;
            return true;
        }
        return ReadThroughWindows(destination, count);
    }
    // Reads a little-endian number of the type's width.
    template <typename T> bool ReadValue(T& value)
    {
        unsigned char bytes[sizeof(T)];
        if (!Read(bytes, sizeof(T)))
            return false;
        value = LittleEndian<T>(bytes);
        return true;
    }
    // The bytes the read window holds from the position on, their count into `count` (none while
    // failed); they stay valid until the next read, move or close.
    const unsigned char* Ahead(std::size_t& count) const noexcept
    {
        count = m_ahead;
        return m_cursor;
    }
    // Moves the position on by `count` of the bytes Ahead gave.
    void Skip(std::size_t count) noexcept
    {
        m_cursor += count;
        m_ahead -= count;
        m_position += count;
    }
    // Moves to an absolute position not beyond the size and clears the failed state; false otherwise.
    bool Seek(uint64_t position);

private:
    // Read past the window: windows filled in turn until the count is read.
    bool ReadThroughWindows(void* destination, std::size_t count);
    bool Fill();
    // Points the cursor at the position inside the window, with the bytes ahead of it there; none when
    // failed or outside the window.
    void Aim() noexcept;

    static constexpr std::size_t WindowSize = 1 << 20;

    Platform::FileHandle m_file;
    uint64_t m_size = 0;
    uint64_t m_position = 0;
    bool m_good = false;
    // Not zeroed when made: only the bytes a read put there are handed out.
    std::unique_ptr<unsigned char[]> m_window;
    std::size_t m_windowSize = 0;
    uint64_t m_windowStart = 0; // file position of m_window[0]
    std::size_t m_windowLength = 0;
    const unsigned char* m_cursor = nullptr; // the position's byte in the window
    std::size_t m_ahead = 0;                 // the window's bytes from the cursor on
};

} // namespace jddata
