#pragma once
// Files that held secrets: their old bytes overwritten in place before they go, so that they do not stay
// behind in the blocks the file system frees.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform
{

// Overwrites every byte of an existing file in place with `fill` and flushes it to disk; 0 or the errno
// value (ENOENT when there is no such file).
int OverwriteFile(const std::string& path, unsigned char fill);

// Who besides its owner may use the file that replaces another.
enum class ReplacementRights
{
    AsBefore,       // the old file's rights; a new file gets 0666 less the umask
    OwnerOnly,      // read and write for the owner, nothing for anyone else
    NoneMayWriteIt, // as before, less the write rights of the group and of others
};

// What became of the replaced file's old bytes.
struct OldFileOutcome
{
    // 0 when the old bytes were overwritten, left to other names, or there was no old file; else the
    // errno value of the open or the overwrite that failed.
    int wipeError = 0;
    // The other names the old file still has after the replacement (hard links): its bytes are what
    // those names hold, so they are left as they are.
    std::uint64_t otherNames = 0;
};

// Replaces the file's content as ReplaceFile does (a temporary file beside it, flushed and renamed over
// it) and then overwrites the old file's bytes with `fill` through a descriptor held across the rename,
// before they are freed; but only when the replacement took the old file's last name: an old file that
// other names still lead to is left whole for them. The replacement comes first, so a crash between the
// two leaves the old bytes on disk but never loses the file. 0 or the errno value of the replacement; on
// failure the old file keeps its content. The overwrite does not decide the result: `outcome` tells it.
int ReplaceFileWiping(const std::string& path, const void* content, std::size_t size, unsigned char fill,
                      ReplacementRights rights, OldFileOutcome& outcome);

} // namespace Platform
