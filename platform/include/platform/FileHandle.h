#pragma once

// One open file: opening by access and creation rule, reads and writes that resume after interruptions,
// positioning, truncation, status and flushing. Descriptors are opened with O_CLOEXEC, and never as one
// of the standard streams (0-2) that the process started without. Calls that can fail answer 0 or the
// errno value of the failure.

#include "platform/Files.h"
#include "platform/StopSwitch.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform
{

enum class FileAccess
{
    Read,
    Write,
    ReadWrite,
    Append, // writing only, every write at the end of the file, also after another process wrote to it
};

enum class FileCreation
{
    MustBeNew,        // EEXIST when the file exists
    CreateOrTruncate, // a new file, or the old one emptied
    MustExist,        // ENOENT when the file is missing
    CreateOrOpen,     // the old file as it is, or a new one
    TruncateExisting, // the old file emptied; ENOENT when missing
};

enum class SeekFrom
{
    Begin,
    Current,
    End,
};

class FileHandle
{
public:
    FileHandle() = default;
    // Takes over an open descriptor (closed with the handle).
    explicit FileHandle(int descriptor) noexcept : fd_(descriptor) {}
    ~FileHandle() { Close(); }
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Opens the file (a new one gets 0666 less the umask); EISDIR for a folder. A handle that was open
    // is closed first.
    int Open(const std::string& path, FileAccess access, FileCreation creation, bool nonBlocking = false);
    bool IsOpen() const noexcept { return fd_ >= 0; }
    int Descriptor() const noexcept { return fd_; }

    // Reads until `count` bytes arrived, the end of the file or a failure (its errno into `error`, 0 at
    // the end); answers the bytes read.
    std::size_t Read(void* destination, std::size_t count, int* error = nullptr);
    // Reads from the position to the end of the file, appended to `content`; after a failure what was read
    // before it stays there.
    int ReadToEnd(std::string& content);
    // Writes until all `count` bytes are written or a write fails (its errno into `error`); answers the
    // bytes written. A file that would make the write wait (a full pipe) is waited for; with `stop`, the
    // file is made non-blocking at the first such write and a wait ends as soon as the switch is raised
    // (ECANCELED), also a wait under way; the bytes the file took without waiting are written all the same.
    std::size_t Write(const void* source, std::size_t count, int* error = nullptr,
                      const StopSwitch* stop = nullptr);
    // Moves the position; the new position into `position` when given.
    int Seek(std::int64_t offset, SeekFrom from, std::int64_t* position = nullptr);
    // Sets the end of the file at `size`.
    int Truncate(std::uint64_t size);
    // Type, size and identity of the open file.
    int Status(FileStatus& status) const;
    // Flushes the file's data and size to disk.
    int Sync();
    // Closes the file; a closed handle is left alone.
    void Close() noexcept;
    // Closes the file and answers 0 or the errno of the close (some file systems report a failed write
    // only here).
    int CloseChecked() noexcept;
    // Hands the descriptor to the caller, who closes it; the handle is closed afterwards.
    int Release() noexcept;

    // Advisory locks on the open file, shared by every process (and every open handle) of the file; a
    // lock goes with the handle's close. Takes a shared lock, waiting while another holds it exclusively.
    int LockShared();
    // Takes an exclusive lock without waiting: EWOULDBLOCK while another handle holds a lock.
    int TryLockExclusive();
    // Whether the path still names the open file (not renamed, deleted or replaced since it was opened).
    bool IsAt(const std::string& path) const;

private:
    // Waits until the file takes bytes again, or the stop is raised (ECANCELED); 0 or the errno value.
    int WaitWritable(const StopSwitch* stop) const;
    // Makes the file's writes return instead of waiting, once for the handle; 0 or the errno value.
    int MakeNonBlocking();

    int fd_ = -1;
    bool nonBlocking_ = false;
};

} // namespace Platform
