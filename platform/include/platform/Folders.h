#pragma once
// The process's current folder, the system's folder of temporary files and new files under unique
// names in a folder.

#include "platform/FileHandle.h"

#include <string>

namespace Platform
{
// The current folder of the process; empty when it cannot be told.
std::string CurrentFolder();
// The folder of temporary files: TMPDIR when set, otherwise "/tmp".
std::string TemporaryFolder();
// Creates a new, empty, owner-only file "<folder>/<prefix>XXXXXX" under a unique name and opens it for
// reading and writing; its name into `path`.
int CreateUniqueFile(const std::string& folder, const std::string& prefix, FileHandle& file,
                     std::string& path);
} // namespace Platform
