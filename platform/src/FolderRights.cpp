/*
 * Tells whether another user could put a different file in place of the one at a path, judged by
 * its folder's mode bits.
 */
#include "platform/FolderRights.h"

#include "platform/Files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Platform
{
int OthersMayReplace(const std::string& path, bool& others, std::string& folder)
{
    others = false;
    folder = FolderOf(path);
    struct stat file
    {
    };
    struct stat holder
    {
    };
    if (::stat(path.c_str(), &file) != 0 || ::stat(folder.c_str(), &holder) != 0)
        return errno;
    const bool writable = (holder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // In a sticky folder, mode 1777 for example, write permission alone does not let others rename
    // or remove this user's file.
    const bool guarded = (holder.st_mode & S_ISVTX) != 0 && file.st_uid == ::geteuid();
    others = writable && !guarded;
    return 0;
}
} // namespace Platform
