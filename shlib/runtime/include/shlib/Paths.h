#pragma once
// Path and file helpers. Separators are '/' and, for paths in the Windows form that settings files
// may still hold, '\'.

#include <cstddef>

namespace shlib
{
// True when the path names an existing file (not a directory).
bool FileExists(const char* path);
// True when the path names a directory.
bool IsDirectory(const char* path);
// Cuts the path in place at its last slash or backslash; a path without one is left as it is.
void CutToDirectory(char* path);
// The text after the last slash, backslash or colon (the whole text when there is none).
const char* FileNamePart(const char* path);
// The text before the last slash or backslash into the first buffer, the text after it into the
// second, each cut to its size - 1; without a separator the directory is empty and the whole text is
// the name.
void SplitPath(const char* path, char* directory, size_t directorySize, char* name, size_t nameSize);
// Joins a directory and a file name (an absolute file name stays as it is) and removes "." and ".."
// steps. False, and the buffer emptied, when the result does not fit; false with the buffer untouched
// when both parts are empty.
bool CombinePath(char* buffer, size_t size, const char* directory, const char* file);
} // namespace shlib
