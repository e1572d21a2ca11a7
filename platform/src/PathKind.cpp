/*
 * Puts into words why a path is not a regular file, following a link to what it finally names. An
 * empty answer means a regular file, directly or through a link, or a path whose own status cannot
 * be read.
 */
#include "platform/PathKind.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Platform
{
namespace
{
// What a status names, with the article; empty for a regular file.
std::string KindOf(const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return "a folder";
    return "a device, a pipe or a socket";
}
} // namespace

std::string DescribeNonFile(const std::string& path)
{
    struct stat own
    {
    };
    if (::lstat(path.c_str(), &own) != 0)
        return {};
    if (!S_ISLNK(own.st_mode))
    {
        const std::string kind = KindOf(own);
        return kind.empty() ? kind : path + " is " + kind;
    }
    char target[4096];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    const std::string named = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "?";
    struct stat followed
    {
    };
    // stat follows the whole chain, while `named` holds only the first link's text.
    if (::stat(path.c_str(), &followed) != 0)
        return path + " is a link to " + named + ", which names nothing";
    const std::string kind = KindOf(followed);
    return kind.empty() ? kind : path + " is a link to " + named + ", which names " + kind;
}
} // namespace Platform
