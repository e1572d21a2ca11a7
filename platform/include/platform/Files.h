#pragma once

// Plain file jobs: whole-file reads, sizes, existence, flushing to disk and removal. Every call answers
// 0 on success or the errno value of the step that failed, so callers can tell a missing file (ENOENT)
// from one that cannot be read. Files are opened with O_CLOEXEC, so no descriptor leaks into a child
// process. Paths are used as given: resolving names against a folder is the caller's job.

#include <cstdint>
#include <limits>
#include <string>

namespace Platform
{
class SecretMemory;

// No limit on the size of a whole-file read.
inline constexpr std::uint64_t NoSizeLimit = std::numeric_limits<std::uint64_t>::max();

// What a path names, links followed.
enum class FileType
{
    Regular,
    Folder,
    Other, // a device, a pipe, a socket
};

struct FileStatus
{
    FileType type = FileType::Other;
    std::uint64_t size = 0;
    // Which file it is: the device of its file system and its number there. A file keeps both while it
    // exists, however it is written or resized; a file put in its place under the same name has others.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// True when both statuses are of the same file (device and number), whatever its size or contents.
inline bool SameFile(const FileStatus& a, const FileStatus& b) noexcept
{
    return a.device == b.device && a.inode == b.inode;
}

// The type, size and identity of what the path names (links followed); ENOENT when nothing is there.
int StatusOf(const std::string& path, FileStatus& status);

// Reads the whole regular file into `content` (replacing it); EISDIR for a folder, EINVAL for a device
// or a pipe, EFBIG past `limit`.
int ReadWholeFile(const std::string& path, std::string& content, std::uint64_t limit = NoSizeLimit);

// ReadWholeFile for a file that holds secrets: the bytes go straight from the file into `content` (no
// buffer between), and on a failure `content` is left empty with every byte it held zeroed.
int ReadWholeSecretFile(const std::string& path, SecretMemory& content, std::uint64_t limit = NoSizeLimit);

// Size in bytes of the file (links followed) into `size`.
int FileSize(const std::string& path, std::uint64_t& size);

// True when the path names an existing regular file (or a link to one).
bool FileExists(const std::string& path);

// True when the path names an existing folder (or a link to one).
bool FolderExists(const std::string& path);

// Flushes the file's data and size to disk.
int SyncFile(const std::string& path);

// Flushes a folder's entries (names created, renamed or removed in it) to disk.
int SyncFolder(const std::string& path);

// Removes the file (not a folder).
int RemoveFile(const std::string& path);

// Moves a file to a new name, replacing a file there; across file systems by copy and removal.
int MoveFile(const std::string& from, const std::string& to);

// Copies the regular file to `to`, replacing a file there, with the rights of the original. Its reads
// and writes are not steps of the file-fault hook.
int CopyFileOver(const std::string& from, const std::string& to);
// Makes the folder with the rights of `mode` (owner-only folders: 0700); EEXIST when something is there.
int MakeFolder(const std::string& path, unsigned mode);
// Makes the folder and every missing one above it, parents first, each with the rights of `mode`: 0, or
// the error of the first that could not be made, whose name goes to `failed` (ENOTDIR when something
// else stands there). `made` tells whether a folder was made.
int MakeFolders(const std::string& path, unsigned mode, std::string& failed, bool& made);
// Makes the folder the process's current directory (which no name of this system depends on).
int SetCurrentFolder(const std::string& path);

// The folder part of a path without its trailing slash: "/" for a file in the root, "." for a bare name.
std::string FolderOf(const std::string& path);

} // namespace Platform
