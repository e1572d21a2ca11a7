#pragma once
// The program's own identity (path, folder, base name) and path handling for every file the gateway
// names in its settings. A relative name always means a name relative to the program's folder, never
// to the current directory. Both '\' and '/' are accepted as separators; results use '/'. A name is
// absolute when it begins with a separator.

#include <cstdint>
#include <string>

namespace Library::FileUtils
{

// Identifies a loaded module (the executable or a shared library) by any address inside it, as a
// Windows module handle is its base address. Null means the executable.
using ModuleHandle = const void*;

// Module identity ----------------------------------------------------------------------------------

// Full path of the running executable.
std::string GetModulePath();
// File-name part of GetModulePath.
std::string GetModuleFileName();
// GetModuleFileName cut before its first ".exe" (searched without regard to case); the whole file
// name when there is none.
std::string GetModuleBaseName();
// File name of the module containing `module` (the executable when null) without its last
// extension; empty when the module cannot be found.
std::string GetModuleBaseNameByHandle(ModuleHandle module);
// Canonical folder of the executable, without a trailing separator (the override, when one is set).
// Throws std::filesystem::filesystem_error naming "canonical" when the folder cannot be resolved.
std::string GetModuleDirectory();
// Replaces the folder that GetModuleDirectory answers (and so every relative name resolves against);
// an empty folder restores the executable's own. For hosts that keep their files elsewhere and for
// tests, which must not write beside their binaries. Set it before other threads use this module.
void SetModuleDirectoryOverride(const std::string& folder);

// Compile date and time: "Mmm dd yyyy hh:mm:ss", the day right-aligned in two characters.
std::string BuildDate();
// "major.minor.patch.build" for the executable itself (the version it was built with); the empty
// string for any other file, since Linux files carry no version resource.
std::string GetFileVersion(const std::string& path);

// Resolving and splitting names ----------------------------------------------------------------------

bool IsAbsolutePath(const std::string& name);
// The name with '\' turned into '/', unchanged otherwise when absolute, else appended to
// GetModuleDirectory. The empty name gives the module folder followed by '/'.
std::string GetFullPath(const std::string& name);
// The empty string for an empty name, else GetFullPath.
std::string GetFullPathOrEmpty(const std::string& name);
// `name` appended to `folder`: the name itself when absolute, else folder, one '/' unless the folder
// ends with a separator, then the name. Nothing is resolved against the module folder.
std::string MakeFilePath(const std::string& folder, const std::string& name);
// The part after the last separator: empty when the path ends with one, the whole text without any.
std::string ExtractFileName(const std::string& path);
// The path without its file-name part, the separator before it kept ("/a/b.txt" gives "/a/"); a bare
// name without any separator is returned unchanged.
std::string ExtractFileDir(const std::string& path);
// Writes the lexical path from `base` to `path` ("." when equal) into `result` after making both
// canonical as far as they exist (relative names resolved against the module folder). False, with
// `result` cleared, when the path lies outside `base`. Throws std::filesystem::filesystem_error
// naming "weakly_canonical" when a name cannot be resolved.
bool MakeRelativePath(const std::string& base, const std::string& path, std::string& result);
// Makes the folder the process's current directory; the result is not examined. Nothing in the
// system depends on it: every relative name is resolved against the module folder instead.
void SetCurrentDirectory(const std::string& folder);

// Existence and folders --------------------------------------------------------------------------

// True for an existing regular file (links followed); never throws.
bool FileExists(const std::string& name);
// True for an existing folder (links followed). A missing or invalid name gives false; any other
// failure of the query (such as a denied search permission) throws std::filesystem::filesystem_error
// naming "status".
bool DirectoryExists(const std::string& name);
// True when the folder exists or was created together with its missing parents; a failed creation
// gives false.
bool MakeDirectory(const std::string& folder);
// Creates the folder of a file path when it does not exist.
void CreateDirectories(const std::string& filePath);
// The same, where a folder that cannot be made throws std::filesystem::filesystem_error naming
// "create_directories", that folder and the system's reason.
void CreateDirectoriesOrThrow(const std::string& filePath);
// Full name under which a file is to be written: its folder (the module folder when empty, appended
// to it when relative) is created with its missing parents, then the file name is appended. Throws
// std::filesystem::filesystem_error naming "create_directories" when the folder cannot be created.
std::string PrepareFilePath(const std::string& filePath);

// Housekeeping -----------------------------------------------------------------------------------------

// Keeps up to `depth` older copies: name.(depth-1) -> name.depth, ..., name -> name.1. Failed moves
// (a missing copy, for instance) are skipped. Depth 0 does nothing.
void RotateFiles(const std::string& name, uint32_t depth);
// Keeps up to `depth` older copies numbered within the current UTC day: with depth 3 on fav.xml on
// 14 December 2026, fav._14_12_2026_002 -> fav._14_12_2026_003, fav._14_12_2026_001 ->
// fav._14_12_2026_002, fav.xml -> fav._14_12_2026_001. Failed moves are skipped.
void RotateFilesDated(const std::string& path, uint32_t depth);
// The same on a given date (day, month, year).
void RotateFilesDated(const std::string& path, uint32_t depth, uint32_t day, uint32_t month, uint32_t year);
// Deletes the file; on failure (a missing file included) reports Error 63 "Unable to remove file
// '<name>' [<system text>]" and answers false.
bool RemoveFile(const std::string& name);

} // namespace Library::FileUtils
