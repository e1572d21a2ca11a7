#pragma once
// Times and rights of files: the creation (birth) time where the file system keeps one, the
// last-write time, and the rights a new log file takes from its folder.

#include <cstdint>
#include <string>

namespace Platform
{
// The file's creation time in seconds since 1970 (UTC) into `seconds`; 0 done, else the errno value
// (ENODATA when the file system keeps no creation time).
int FileCreationTime(const std::string& path, std::int64_t& seconds);
// Sets the file's last-write time to now; 0 done, else the errno value.
int TouchFile(const std::string& path);
// True when the path names something other than a folder that nobody has the right to write, or that
// this process may not write (links followed); false as well when nothing is there.
bool IsReadOnlyFile(const std::string& path);

// Gives the file the read and write rights its folder gives (no execute right, never writable by
// others); 0 done, else the errno value.
int TakeFolderRights(const std::string& path);
} // namespace Platform
