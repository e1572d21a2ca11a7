#pragma once
// Files that held secrets: their old bytes overwritten in place before they go, so that they do not stay
// behind in the blocks the file system frees.

#include <cstddef>
#include <string>

namespace Platform
{

// Overwrites every byte of an existing file in place with `fill` and flushes it to disk; 0 or the errno
// value (ENOENT when there is no such file).
int OverwriteFile(const std::string& path, unsigned char fill);

// Replaces the file's content as ReplaceFile does (a temporary file beside it, flushed and renamed over
// it) and then overwrites the old file's bytes with `fill` through a descriptor held across the rename,
// before they are freed; the temporary file is owner-only when `ownerOnly` is set. The replacement comes
// first, so a crash between the two leaves the old bytes on disk but never loses the file. 0 or the errno
// value of the replacement; on failure the old file keeps its content. The overwrite does not decide the
// result: `wipeError` receives 0 when the old bytes were overwritten (or there was no old file), else the
// errno value of the open or the overwrite that failed.
int ReplaceFileWiping(const std::string& path, const void* content, std::size_t size, unsigned char fill,
                      bool ownerOnly, int& wipeError);

} // namespace Platform
