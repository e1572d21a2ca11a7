/*
 * Whole-file reads, status queries, syncing, moving and folder creation by path, with errno values
 * as results. Both whole-file readers share one opening step that checks type and size, then check
 * the limit again while reading, because the file can grow. A move falls back to copy and remove
 * when rename cannot cross file systems.
 */
#include "platform/Files.h"

#include "FileFaults.h"
#include "StatusOf.h"
#include "platform/FileHandle.h"
#include "platform/SecretMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Platform
{
namespace
{
int OpenRetrying(const std::string& path, int flags) noexcept
{
    int fd = -1;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int SyncPath(const std::string& path, int flags) noexcept
{
    const int fd = OpenRetrying(path, flags);
    if (fd < 0)
        return errno;
    // The result is taken before close, which could overwrite errno.
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Opens the regular file for a whole read: its size into `size`; EINVAL for a device or a pipe, EFBIG for
// a file past `limit`.
int OpenWhole(const std::string& path, std::uint64_t limit, FileHandle& file, std::uint64_t& size)
{
    FileStatus status;
    int error = file.Open(path, FileAccess::Read, FileCreation::MustExist);
    // Asks the open handle, not the path, so the checks hold for the very file that will be read.
    // Callers use `size` only when 0 is returned.
    if (error == 0)
        error = file.Status(status);
    if (error == 0 && status.type != FileType::Regular)
        error = EINVAL; // a device or a pipe has no whole content
    if (error == 0 && status.size > limit)
        error = EFBIG;
    size = status.size;
    return error;
}

// Copies the file's bytes to a new file at `to` (replacing one there), for a move across file systems.
int CopyFile(const std::string& from, const std::string& to)
{
    std::string content;
    // The source is read completely before the target is opened, so an unreadable source leaves an
    // existing target untouched.
    if (const int error = ReadWholeFile(from, content))
        return error;
    FileHandle file;
    if (const int error = file.Open(to, FileAccess::Write, FileCreation::CreateOrTruncate))
        return error;
    int error = 0;
    file.Write(content.data(), content.size(), &error);
    return error;
}
} // namespace

// On every failure `content` is left empty, never partly filled.
int ReadWholeFile(const std::string& path, std::string& content, std::uint64_t limit)
{
    content.clear();
    FileHandle file;
    std::uint64_t size = 0;
    if (const int error = OpenWhole(path, limit, file, size))
        return error;
    content.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    for (;;)
    {
        int error = 0;
        const std::size_t n = file.Read(chunk, sizeof chunk, &error);
        // With a limit of 70000, a first chunk of 65536 passes, but 5000 more would make 70536 and
        // end in EFBIG before they are appended.
        if (static_cast<std::uint64_t>(content.size()) + n > limit)
            error = EFBIG; // the file grew while it was read
        if (error != 0)
        {
            content.clear();
            return error;
        }
        if (n == 0)
            return 0;
        content.append(chunk, n);
    }
}

// Reads directly into the secret block, with no stack chunk or string in between that would hold a
// second copy. Every failure ends in the Clear at the bottom.
int ReadWholeSecretFile(const std::string& path, SecretMemory& content, std::uint64_t limit)
{
    content.Clear();
    FileHandle file;
    std::uint64_t size = 0;
    int error = OpenWhole(path, limit, file, size);
    // One byte more than the file holds, so that the read that finds its end needs no other block.
    if (error == 0 && !content.Reserve(static_cast<std::size_t>(size) + 1))
        error = ENOMEM;
    while (error == 0)
    {
        // Reached with a full block, when the file is longer than its size said. Doubling keeps
        // the number of moves small.
        if (content.Size() == content.Capacity() && !content.Reserve(content.Capacity() * 2))
        {
            error = ENOMEM; // the file grew while it was read
            break;
        }
        const std::size_t room = content.Capacity() - content.Size();
        const std::size_t n = file.Read(content.Data() + content.Size(), room, &error);
        content.Resize(content.Size() + n);
        // Comes before the end test, so that a file past the limit is refused even when this read
        // reached its end.
        if (static_cast<std::uint64_t>(content.Size()) > limit)
            error = EFBIG; // the file grew while it was read
        // For a file of 100 bytes at least 101 are reserved; the read returns 100, which is short,
        // and so proves the end.
        if (error == 0 && n < room)
            return 0; // the end of the file
    }
    content.Clear();
    return error;
}

int StatusOf(const std::string& path, FileStatus& status)
{
    struct stat st
    {
    };
    if (path.empty())
        return ENOENT;
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    status = Detail::StatusFrom(st);
    return 0;
}

// `size` is written only on success.
int FileSize(const std::string& path, std::uint64_t& size)
{
    FileStatus status;
    const int error = StatusOf(path, status);
    if (error == 0)
        size = status.size;
    return error;
}

// Links are followed, so a link to a regular file counts; any failed lookup, such as a denied one,
// answers false.
bool FileExists(const std::string& path)
{
    FileStatus status;
    return StatusOf(path, status) == 0 && status.type == FileType::Regular;
}

bool FolderExists(const std::string& path)
{
    FileStatus status;
    return StatusOf(path, status) == 0 && status.type == FileType::Folder;
}

// A descriptor opened for reading is enough for fsync.
int SyncFile(const std::string& path)
{
    return SyncPath(path, O_RDONLY);
}

// Makes new, renamed and removed names in the folder durable, which syncing the file itself does
// not ensure.
int SyncFolder(const std::string& path)
{
    return SyncPath(path, O_RDONLY | O_DIRECTORY);
}

int RemoveFile(const std::string& path)
{
    if (const int error = Detail::InjectedFault(FileStep::Remove))
        return error;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int MoveFile(const std::string& from, const std::string& to)
{
    // Within one file system rename replaces the target in one step, so readers see either the old
    // file or the new one.
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return errno;
    // The source is removed only after a complete copy; a failed copy may leave a partial target,
    // but the source stays.
    if (const int error = CopyFile(from, to))
        return error;
    return RemoveFile(from);
}

int CopyFileOver(const std::string& from, const std::string& to)
{
    std::error_code failed;
    // The error_code overload reports file system errors through `failed` instead of throwing.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, failed);
    return failed ? failed.value() : 0;
}

int MakeFolder(const std::string& path, unsigned mode)
{
    if (const int error = Detail::InjectedFault(FileStep::MakeFolder))
        return error;
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

// Walks up from the full path to the nearest existing folder, then creates the missing levels from
// the top down. With "a" present, "a/b/c" collects "a/b/c" and "a/b", and makes "a/b" first.
// `failed` is set only on an error, and `made` can be true even then, as earlier levels are not
// removed.
int MakeFolders(const std::string& path, unsigned mode, std::string& failed, bool& made)
{
    made = false;
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path level(path); !level.empty(); level = level.parent_path())
    {
        if (FolderExists(level.string()))
            break;
        missing.push_back(level);
        // The root is its own parent, so the walk would never end there; a relative path ends with
        // an empty parent instead.
        if (level == level.parent_path())
            break;
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    {
        const std::string name = level->string();
        int error = MakeFolder(name, mode);
        // Another process may create the level between the check and this call, which counts as
        // success but not as `made`.
        if (error == EEXIST)
            error = FolderExists(name) ? 0 : ENOTDIR; // made meanwhile, or not a folder
        else if (error == 0)
            made = true;
        if (error != 0)
        {
            failed = name;
            return error;
        }
    }
    return 0;
}

int SetCurrentFolder(const std::string& path)
{
    return ::chdir(path.c_str()) == 0 ? 0 : errno;
}

// Works on the text alone: "a/b/c" gives "a/b", "/x" gives "/" and "x" gives ".".
std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

} // namespace Platform
