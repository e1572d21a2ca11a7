#pragma once

// One file under one growing mapping: opened in one of four modes, grown by mapping a larger end (the
// size doubles below 100,000,000 bytes and then grows by 100,000,000), views of any aligned range,
// truncation and direct reads. A file opened read-only (mode 3) is never grown and maps read-only views.
// Failures of the system calls raise CEmptyError with the operation's title and labelled values.

#include "platform/FileHandle.h"

#include <cstddef>
#include <cstdint>
#include <string>

class WinMappableStorageFile
{
public:
    enum Mode
    {
        OpenExisting = 0, // read and write; fails when missing
        CreateEmpty = 1,  // read and write; emptied or created
        OpenOrCreate = 2, // read and write; opened or created
        ReadOnly = 3,     // read only; fails when missing
    };

    static constexpr uint64_t GrowthStep = 100000000;

    explicit WinMappableStorageFile(const char* path);
    ~WinMappableStorageFile();
    WinMappableStorageFile(const WinMappableStorageFile&) = delete;
    WinMappableStorageFile& operator=(const WinMappableStorageFile&) = delete;

    // Views of one mapping may overlap.
    bool OverlapAllowed() const noexcept { return true; }
    // Whether mapping up to `end` would need a larger file.
    bool NeedsGrowth(uint64_t end) const { return end > Size(); }
    // Maps the file up to at least `end` (the growth rule); answers whether the file was empty.
    bool CreateMapping(uint64_t end);
    // Maps `length` bytes at `offset` (a multiple of AllocationGranularity); writable when asked and the
    // file is not read-only; the view is recorded in the memory trace (when tracing is on).
    void* MapPtr(uint64_t offset, std::size_t length, bool writable = true);
    // Maps `length` bytes at `offset` private and writable (Platform::MapPrivateView), recorded as MapPtr's.
    void* MapPrivatePtr(uint64_t offset, std::size_t length);
    // Releases a view of `length` bytes MapPtr or MapPrivatePtr gave, and its record in the memory trace.
    void UnmapPtr(void* view, std::size_t length);
    // Open in mode 2, raising the open error on failure.
    void OpenOrRaise();
    // Empties the file and drops the mapping; answers true.
    bool Clear();
    // Closes the file and the mapping.
    void Close();
    const std::string& Name() const noexcept { return m_path; }
    // The file's size in bytes, 0 when it cannot be read.
    uint64_t Size() const;
    // The open file's type, size and identity; EBADF when none is open.
    int Status(Platform::FileStatus& status) const;
    bool IsMapped() const noexcept { return m_mapped; }
    bool IsOpen() const noexcept { return m_file.IsOpen(); }
    bool IsReadOnly() const noexcept { return m_mode == ReadOnly; }
    // Opens in a mode; false with the errno value in `error` (22 for an empty path, nothing changed).
    bool Open(int mode, int& error);
    // Reads `length` bytes at `offset`; false for a null buffer, no length, no file or a short read.
    bool Read(void* buffer, uint64_t offset, uint64_t length, uint64_t& done);

    // The alignment of view offsets.
    static uint64_t AllocationGranularity();

private:
    enum class View
    {
        ReadOnly,
        Writable,
        Private,
    };
    // The one place views are mapped (and recorded in the memory trace).
    void* MapView(uint64_t offset, std::size_t length, View kind);
    std::string m_path;
    int m_mode = OpenOrCreate;
    Platform::FileHandle m_file;
    bool m_mapped = false;
};
