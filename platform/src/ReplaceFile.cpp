#include "platform/ReplaceFile.h"

#include "FileFaults.h"
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace Platform
{
namespace
{
std::atomic<unsigned> g_sequence{0};

// Renames the flushed temporary file over the target and flushes the folder; the temporary file is
// removed when the rename fails.
int RenameIntoPlace(const std::string& temporary, const std::string& target)
{
    int error = Detail::InjectedFault(FileStep::Rename);
    if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename is durable once the folder's entries are; the new content is in place either way, so
    // a failed flush of the folder does not turn the replacement into a failure.
    SyncFolder(FolderOf(target));
    return 0;
}

// Opens a new file exclusively, no wider than `mode` on the way to the rights it ends with.
int CreateExclusive(const std::string& path, mode_t mode, int& fd)
{
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? errno : 0;
}
} // namespace

int ReplacementTarget(const std::string& path, std::string& target)
{
    if (path.empty())
        return ENOENT;
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
    {
        target = path;
        return 0;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return errno;
    target = resolved;
    return 0;
}

TemporaryFile::~TemporaryFile()
{
    Discard();
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : file_(std::move(other.file_)), path_(std::move(other.path_)), target_(std::move(other.target_))
{
    other.path_.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other)
    {
        Discard();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        target_ = std::move(other.target_);
        other.path_.clear();
    }
    return *this;
}

int TemporaryFile::Create(const std::string& path)
{
    Discard();
    std::string target;
    if (const int error = ReplacementTarget(path, target))
        return error;
    if (const int error = Detail::InjectedFault(FileStep::CreateTemporary))
        return error;
    struct stat old
    {
    };
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return EISDIR;
    const mode_t mode = replacing ? (old.st_mode & 07777) : 0666;
    // A name left over by an earlier run is never reused: the exclusive open refuses it.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".%ld.%u.tmp", static_cast<long>(::getpid()),
                      g_sequence.fetch_add(1, std::memory_order_relaxed));
        std::string name = target + suffix;
        int fd = -1;
        const int error = CreateExclusive(name, mode & 0777, fd);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        if (replacing)
        {
            // The umask may have taken bits off; the new file gets exactly the old one's rights. Only a
            // privileged process can give the file to another owner; the content matters more.
            if (::fchmod(fd, mode) != 0)
            {
                const int failed = errno;
                ::close(fd);
                ::unlink(name.c_str());
                return failed;
            }
            [[maybe_unused]] const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        }
        file_ = FileHandle(fd);
        path_ = std::move(name);
        target_ = std::move(target);
        return 0;
    }
    return EEXIST;
}

int TemporaryFile::Write(const void* data, std::size_t size)
{
    if (!file_.IsOpen())
        return EBADF;
    int error = 0;
    file_.Write(data, size, &error);
    return error;
}

int TemporaryFile::SetRights(unsigned mode)
{
    if (!file_.IsOpen())
        return EBADF;
    return ::fchmod(file_.Descriptor(), static_cast<mode_t>(mode & 07777)) == 0 ? 0 : errno;
}

int TemporaryFile::Commit()
{
    if (!file_.IsOpen())
        return EBADF;
    int error = Detail::InjectedFault(FileStep::Sync);
    if (error == 0)
        error = file_.Sync();
    const int closed = file_.CloseChecked();
    if (error == 0)
        error = closed;
    if (error != 0)
    {
        Discard();
        return error;
    }
    error = RenameIntoPlace(path_, target_);
    path_.clear();
    return error;
}

int TemporaryFile::CommitNew()
{
    if (!file_.IsOpen())
        return EBADF;
    int error = Detail::InjectedFault(FileStep::Sync);
    if (error == 0)
        error = file_.Sync();
    const int closed = file_.CloseChecked();
    if (error == 0)
        error = closed;
    if (error == 0)
        error = Detail::InjectedFault(FileStep::Rename);
    if (error == 0 && ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) != 0)
    {
        error = errno;
        // A file system without the no-replace rename: a hard link takes the name just as exclusively.
        if (error == EINVAL || error == ENOSYS)
            error = ::link(path_.c_str(), target_.c_str()) == 0 ? 0 : errno;
    }
    // After a rename nothing has this name any more; after a link or a failure it goes.
    ::unlink(path_.c_str());
    path_.clear();
    if (error == 0)
        SyncFolder(FolderOf(target_));
    return error;
}

void TemporaryFile::Discard() noexcept
{
    file_.Close();
    if (!path_.empty())
    {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

int TemporaryFile::Release(std::string& path) noexcept
{
    path.swap(path_);
    path_.clear();
    return file_.Release();
}

int CommitReplacement(const std::string& temporary, const std::string& path)
{
    std::string target;
    int error = ReplacementTarget(path, target);
    if (error == 0)
        error = Detail::InjectedFault(FileStep::Sync);
    if (error == 0)
        error = SyncFile(temporary);
    if (error != 0)
    {
        ::unlink(temporary.c_str());
        return error;
    }
    return RenameIntoPlace(temporary, target);
}

int ReplaceFile(const std::string& path, std::string_view content)
{
    TemporaryFile file;
    if (const int error = file.Create(path))
        return error;
    if (const int error = file.Write(content))
        return error; // the destructor removes the temporary file
    return file.Commit();
}

int RemoveAbandonedReplacements(const std::string& path)
{
    std::string target;
    if (ReplacementTarget(path, target) != 0)
        return 0;
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir))
    {
        // "<name>.<pid>.<n>.tmp"
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.substr(name.size() - 4) != ".tmp")
            continue;
        const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        long pid = 0;
        unsigned sequence = 0;
        const auto [pidEnd, pidError] = std::from_chars(middle.data(), middle.data() + middle.size(), pid);
        if (pidError != std::errc() || pid <= 0 || pidEnd == middle.data() + middle.size() || *pidEnd != '.')
            continue;
        const auto [end, error] = std::from_chars(pidEnd + 1, middle.data() + middle.size(), sequence);
        if (error != std::errc() || end != middle.data() + middle.size())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (::unlink((folder + "/" + std::string(name)).c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}
} // namespace Platform
