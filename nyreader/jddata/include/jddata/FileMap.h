#pragma once

// Record-array access to a file of any size through a bounded set of mapped windows (multiples of
// 64 KiB, mapped on demand, dropped least recently used first so that the mapped bytes never pass the
// budget), and on top of it the storage layer of 8-byte words: a 100-word header with two magic words
// and a next-free-word counter, and word ranges handed out at the end of the file or in growing areas.
// A file opened read-only (the server's files) is never created, grown or written: a read beyond its end
// and every write raise.

#include "jddata/MappableStorageFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace libv
{

class FileMap
{
public:
    enum class Access
    {
        ReadOnly,  // the file must exist; nothing is ever written
        ReadWrite, // opened or created, grown as windows need
    };

    static constexpr uint64_t WindowUnit = 65536;

    virtual ~FileMap() = default;
    // Opens the file with a budget of mapped bytes; answers whether it was empty. Read-write makes a
    // missing or empty file 1 byte long.
    virtual bool Open(const std::string& path, uint64_t budget, Access access = Access::ReadOnly) = 0;
    // Unmaps every window and closes the file.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Unmaps every window and empties the file (read-write only).
    virtual void Clear() = 0;
    // Writes / reads / fills recordSize * count bytes at base + recordSize * index.
    virtual void Write(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t count,
                       const void* source) = 0;
    virtual void Read(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t count,
                      void* destination) = 0;
    // Reads `length` bytes from `skip` into record `index`.
    virtual void ReadPart(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t skip, uint64_t length,
                          void* destination) = 0;
    virtual void Fill(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t count, uint8_t value) = 0;

    // The file's size in bytes.
    virtual uint64_t Size() const = 0;
    // The bytes mapped now, the number of windows, and the views mapped since the open.
    virtual uint64_t MappedBytes() const = 0;
    virtual std::size_t WindowCount() const = 0;
    virtual uint64_t ViewsMapped() const = 0;
    // Whether a window covers exactly [start, start + length).
    virtual bool HasWindow(uint64_t start, uint64_t length) const = 0;
};

// A new, closed file map.
std::unique_ptr<FileMap> NewFileMap();

namespace storage::aux
{
inline constexpr uint64_t HeaderWords = 100;
inline constexpr uint64_t AreaWords = 16384;
inline constexpr uint64_t AreaSlack = 4096;

// Checks the two magic words; a file that was empty (or `force`) gets a fresh header when writable. A
// mismatch on a non-empty file writes the debug line "storage::aux::initFile wrongMagic:m[0]<…>m[1]<…>".
// Answers whether the storage holds its magic words; false means it reads as a fresh, empty storage.
bool initFile(FileMap& map, int32_t magic0, int32_t magic1, bool wasEmpty, bool force);
// Hands out n words: at the end of the file (s = 0) or in the growing area whose end and limit are words
// s and s + 1 (s of 3 to 98); zeroed when asked. Answers the first word.
uint64_t allocWords(FileMap& map, uint64_t s, uint64_t n, bool zero);
// Reads / writes word w.
uint64_t ReadWord(FileMap& map, uint64_t w);
void WriteWord(FileMap& map, uint64_t w, uint64_t value);
} // namespace storage::aux

} // namespace libv
