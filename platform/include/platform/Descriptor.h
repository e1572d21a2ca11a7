#pragma once
// Reads and writes on descriptors the caller owns (the standard ones or any other open descriptor),
// and the times and rights of files. Calls that can fail answer 0 or the errno value of the failure.

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform
{
// One read of at most `count` bytes (resumed after an interruption); the bytes read, the errno value of
// a failure into `error` (0 otherwise).
std::size_t DescriptorRead(int descriptor, void* destination, std::size_t count, int& error);
// Writes all `count` bytes unless a write fails (its errno into `error`); the bytes written.
std::size_t DescriptorWrite(int descriptor, const void* source, std::size_t count, int& error);
// The modification time of what the descriptor names, in seconds since 1970.
int DescriptorModificationTime(int descriptor, std::int64_t& seconds);
// The modification time of the file (links followed), in seconds since 1970.
int FileModificationTime(const std::string& path, std::int64_t& seconds);
// True when the path names a regular file that the process may read.
bool IsReadableFile(const std::string& path);
// True when the file's rights let anyone but its owner read or write it (group or others).
int OthersMayAccess(const std::string& path, bool& others);
// True when the file's rights let anyone but its owner write it (group or others).
int OthersMayWrite(const std::string& path, bool& others);
// Gives the file owner-only rights (read and write for the owner, nothing for anyone else).
int MakeOwnerOnly(const std::string& path);
// Takes the write rights of the group and of others off the file; the other rights stay.
int KeepOthersFromWriting(const std::string& path);
// The number of names (hard links) of the open file; 0 for a file that no name leads to any more.
int DescriptorLinkCount(int descriptor, std::uint64_t& links);
} // namespace Platform
