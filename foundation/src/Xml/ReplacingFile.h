#pragma once
// Replacement of a file through a temporary file in the same folder: the new content is written under
// a fresh name, flushed to disk and renamed over the old file, so a write that fails part-way leaves
// the old file as it was.

#include "foundation/Files/BinaryFile.h"

#include <memory>
#include <string>

namespace Library::Xml::Detail
{
// Creates a new, empty temporary file for writing beside `target` (a full path), after creating the
// missing folders of the path when asked. Answers the open file and its name in `temporary`, or null
// when no file could be created.
std::unique_ptr<Library::BinaryFile::CFile> CreateTemporaryFor(const std::string& target, bool createFolders,
                                                               std::string& temporary);

// Flushes the closed temporary file to disk and renames it over the target. On failure the temporary
// file is removed and the target is untouched; answers whether the target now holds the new content.
bool ReplaceWithTemporary(const std::string& temporary, const std::string& target);

// Removes a temporary file that is not wanted.
void RemoveTemporary(const std::string& temporary) noexcept;
} // namespace Library::Xml::Detail
