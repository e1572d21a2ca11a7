/*
 * Thins out old crash dumps by scanning and deleting in turn. Each round counts the matching names
 * in the folder and notes the smallest; if the count is above the limit, that file is unlinked and
 * the folder is scanned again. One name and the caller's buffer are therefore all the state
 * needed, however many dumps there are. Scans and deletions go through the same folder descriptor.
 */
#include "DumpRetention.h"

#include "SafeText.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace Platform::Detail
{
namespace
{
// Digits of the time in a dump name: yyyymmddhhmmss.
constexpr std::size_t TimeDigits = 14;
// A bound on the deletions of one call, so that a folder that refuses them cannot hold the caller.
constexpr int MostDeletions = 4096;

// Whether `name` is "<base>.<14 digits>.dmp".
bool IsDumpOf(const char* name, const char* base, std::size_t baseSize)
{
    const std::size_t size = std::strlen(name);
    // The length is compared first, which keeps every index below inside the name. For base "app"
    // it must be 3 + 1 + 14 + 4 = 22, as in "app.20240131235959.dmp".
    if (size != baseSize + 1 + TimeDigits + 4 || std::strncmp(name, base, baseSize) != 0 ||
        name[baseSize] != '.')
        return false;
    for (std::size_t i = baseSize + 1; i < baseSize + 1 + TimeDigits; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return std::strcmp(name + baseSize + 1 + TimeDigits, ".dmp") == 0;
}

struct Census
{
    int count = 0;
    char oldest[NAME_MAX + 1] = {};
};

// Counts the dumps in the folder and finds the oldest (the names hold the time, fixed width).
bool Count(int folder, const char* base, std::size_t baseSize, char* buffer, std::size_t bufferSize,
           Census& census)
{
    census = Census{};
    // The previous round left the descriptor at the end of the folder; without the rewind the next
    // scan would count nothing.
    if (::lseek(folder, 0, SEEK_SET) != 0)
        return false;
    for (;;)
    {
        const long n = ::syscall(SYS_getdents64, folder, buffer, bufferSize);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (long at = 0; at < n;)
        {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            // Advances before the filter, so that a skipped entry cannot be read again forever.
            at += entry->d_reclen;
            // Some file systems report no type; then the name alone decides.
            if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) ||
                !IsDumpOf(entry->d_name, base, baseSize))
                continue;
            // The first match is taken without comparing, since the empty initial text sorts
            // before every name.
            if (census.count++ == 0 || std::strcmp(entry->d_name, census.oldest) < 0)
                std::strncpy(census.oldest, entry->d_name, sizeof census.oldest - 1);
        }
    }
}
} // namespace

int PruneDumps(const char* prefix, uint32_t keep, char* buffer, std::size_t bufferSize, DeletedDumpSink sink,
               void* sinkContext)
{
    if (keep == 0 || prefix == nullptr)
        return 0;
    const char* slash = std::strrchr(prefix, '/');
    SafeText<PATH_MAX> folderPath;
    // "/app" gives folder "/", "dumps/app" gives "dumps" and plain "app" gives ".".
    if (slash == nullptr)
        folderPath.Add(".");
    else
        folderPath.Add(prefix, slash == prefix ? 1 : static_cast<std::size_t>(slash - prefix));
    const char* base = slash == nullptr ? prefix : slash + 1;
    const std::size_t baseSize = std::strlen(base);
    if (baseSize == 0)
        return 0;
    const int folder = ::open(folderPath.Data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    int deleted = 0;
    Census census;
    // With 5 dumps and `keep` 3, two rounds delete and the third scan counts 3 and ends the loop.
    // A failed scan also ends it, and the deletions made so far are still answered.
    while (deleted < MostDeletions && Count(folder, base, baseSize, buffer, bufferSize, census) &&
           static_cast<uint32_t>(census.count) > keep)
    {
        // A retry would find the same oldest file again, so the first refusal ends the work.
        if (::unlinkat(folder, census.oldest, 0) != 0)
            break;
        ++deleted;
        if (sink != nullptr)
        {
            SafeText<PATH_MAX + NAME_MAX + 2> path;
            path.Add(folderPath.Data()).Add(folderPath.Data()[folderPath.Size() - 1] == '/' ? "" : "/");
            path.Add(census.oldest);
            sink(path.Data(), sinkContext);
        }
    }
    ::close(folder);
    return deleted;
}
} // namespace Platform::Detail
