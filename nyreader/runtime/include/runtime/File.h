#pragma once

// The runtime's abstract file and its implementation over a file of the system. Failures are told by
// the results only (false, or -1 from Tell); the system's last error (errno) says why.

#include <cstdint>
#include <string>

#include "platform/FileHandle.h"

namespace libv
{

// 1 asks for sequential access; any other value for normal access.
using AccessHint = int;

class IFile
{
public:
    virtual ~IFile() = default;
    // Opens an existing file, for reading and writing when writable, else for reading only.
    virtual bool Open(const std::string& path, AccessHint hint, bool writable) = 0;
    // Opens the file for reading and writing, creating it when missing.
    virtual bool OpenAlways(const std::string& path, AccessHint hint) = 0;
    // Creates the file for reading and writing, emptying an existing one.
    virtual bool Create(const std::string& path, AccessHint hint) = 0;
    // Reads up to size bytes; true at the end of the file with what was read (into *read when given).
    virtual bool Read(void* buffer, uint64_t size, uint64_t* read) = 0;
    // Writes all size bytes.
    virtual bool Write(const void* buffer, uint64_t size) = 0;
    // Moves the file pointer from origin 0 (start), 1 (current) or 2 (end); the new position into *position.
    virtual bool Seek(const int64_t& offset, int origin, int64_t* position) = 0;
    // The current position, -1 on failure.
    virtual int64_t Tell() = 0;
    // The file's size; 0 and false on failure.
    virtual bool GetSize(uint64_t& size) = 0;
    // Closes the file.
    virtual void Close() = 0;
    // The path of the last open operation.
    virtual const std::string& GetPath() = 0;
    // True while a file is open.
    virtual bool IsOpen() = 0;
    // Writes at the offset from the start, leaving the file pointer at the end of the file.
    virtual bool WriteAt(const void* buffer, uint64_t size, int64_t offset) = 0;
};

class WinFile : public IFile
{
public:
    WinFile() = default;
    ~WinFile() override;
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    bool Open(const std::string& path, AccessHint hint, bool writable) override;
    bool OpenAlways(const std::string& path, AccessHint hint) override;
    bool Create(const std::string& path, AccessHint hint) override;
    bool Read(void* buffer, uint64_t size, uint64_t* read) override;
    bool Write(const void* buffer, uint64_t size) override;
    bool Seek(const int64_t& offset, int origin, int64_t* position) override;
    int64_t Tell() override;
    bool GetSize(uint64_t& size) override;
    void Close() override;
    const std::string& GetPath() override { return m_path; }
    bool IsOpen() override { return m_file.IsOpen(); }
    bool WriteAt(const void* buffer, uint64_t size, int64_t offset) override;

    // Writes all size bytes as Write does; *written receives how many were written, also on failure.
    bool WriteCounted(const void* buffer, uint64_t size, uint64_t& written);

    // Opens the file for appending, creating it when missing: every write goes to the end, also after
    // another process wrote. While open it holds a shared advisory lock, which keeps other processes
    // from rotating the file away; a file renamed or replaced while the lock was awaited is left for
    // the one at the path then.
    bool OpenForAppend(const std::string& path);

private:
    bool OpenWith(const std::string& path, Platform::FileAccess access, Platform::FileCreation creation);

    Platform::FileHandle m_file;
    std::string m_path;
};

} // namespace libv
