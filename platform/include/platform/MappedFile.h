#pragma once

// A read-only view of a whole file mapped into memory.

#include <cstdint>
#include <string>

namespace Platform
{

class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile() { Unmap(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the whole regular file privately for reading. A pipe given as the path does not block the
    // open; anything but a regular file answers EINVAL, an empty file (which cannot be mapped) ENODATA.
    int Map(const std::string& path);
    // Releases the view and the file.
    void Unmap() noexcept;

    // First byte of the view, null when nothing is mapped.
    const void* Data() const noexcept { return view_; }
    // Length of the view in bytes.
    std::uint64_t Size() const noexcept { return size_; }

private:
    int fd_ = -1;
    void* view_ = nullptr;
    std::uint64_t size_ = 0;
};

} // namespace Platform
