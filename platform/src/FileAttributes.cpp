/*
 * Reads and changes file metadata by path, answering 0 or an errno value except for the yes-or-no
 * read-only test.
 */
#include "platform/FileAttributes.h"

#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform
{
int FileCreationTime(const std::string& path, std::int64_t& seconds)
{
    struct statx info
    {
    };
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &info) != 0)
        return errno;
    // statx can succeed without a creation time; the mask tells whether the file system supplied
    // one.
    if ((info.stx_mask & STATX_BTIME) == 0)
        return ENODATA;
    seconds = info.stx_btime.tv_sec;
    return 0;
}

int TouchFile(const std::string& path)
{
    return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0 ? 0 : errno;
}

int TakeFolderRights(const std::string& path)
{
    struct stat folder
    {
    };
    if (::stat(FolderOf(path).c_str(), &folder) != 0)
        return errno;
    // Drops the execute bits and writing by others: a folder of 0755 gives a file 0644.
    const mode_t rights = folder.st_mode & (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH);
    return ::chmod(path.c_str(), rights | S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}
bool IsReadOnlyFile(const std::string& path)
{
    struct stat info;
    // The superuser can pass the access check despite missing write bits, so the mode is tested
    // too. A missing file answers false.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           ((info.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0);
}

} // namespace Platform
