#pragma once

// Names of settings, log and data files resolved against the folder of the host program (the program
// that loaded this library), never against the current directory. Linux rules: '/' separates folders,
// an absolute path stays as it is, each leading dot past the first climbs one folder.

#include <cstddef>
#include <string>

namespace libv
{

// Full path of the host program's executable file; empty when unknown.
std::string GetModulePath();

// The longest result GetFullPath builds (its working buffer holds 512 bytes with the terminator).
inline constexpr std::size_t FullPathLimit = 511;

// Resolves the path against the program's folder into out (size bytes with the terminator); 0 done,
// 1 failed with out emptied: the program's path unknown, or a result longer than FullPathLimit or than
// out holds. A null or empty path gives the empty string and 0.
int GetFullPath(char* out, std::size_t size, const char* path);

// The same for an array, whose size bounds the result.
template <std::size_t N> int GetFullPath(char (&out)[N], const char* path)
{
    return GetFullPath(out, N, path);
}

// The resolution rule itself, against a given program path: what GetFullPath stores.
std::string ResolveAgainstProgram(const std::string& programPath, const std::string& path);

} // namespace libv
