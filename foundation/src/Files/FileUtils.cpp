/*
 * Turns file names into paths under one base folder, and checks, creates, rotates and removes
 * files and folders there. Most functions send their argument through GetFullPath, which changes
 * backslashes to '/' and puts a relative name under GetModuleDirectory. That base is the override
 * while one is set, otherwise the executable's own folder, so a change of override moves later
 * relative names. Existence checks, folder creation, rotation and removal turn away names with a
 * zero byte before they reach the platform layer. Failures come back as false, as an exception or
 * as a log entry, depending on the function.
 */
#include "foundation/Files/FileUtils.h"

#include "Files/Modules.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/LastError.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/Files.h"
#include "platform/Program.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

// Version reported for the executable in place of a Windows version resource.
#ifndef KESTRIN_FILE_VERSION
#define KESTRIN_FILE_VERSION "1.0.0.0"
#endif

namespace fs = std::filesystem;

namespace Library::FileUtils
{
namespace
{
bool IsSeparator(char c) noexcept
{
    return c == '/' || c == '\\';
}

std::string Normalise(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The path-append rule on normalised names.
std::string Append(const std::string& folder, const std::string& name)
{
    // An absolute name wins over the folder, so the result can lie outside it. An empty name gives
    // the folder with a trailing '/': "/opt/app" and "" give "/opt/app/".
    if (IsAbsolutePath(name) || folder.empty())
        return name;
    if (IsSeparator(folder.back()))
        return folder + name;
    return folder + '/' + name;
}

// Names holding a zero byte cannot reach the system intact; they count as invalid names.
bool HasZeroByte(const std::string& name) noexcept
{
    return name.find('\0') != std::string::npos;
}

// The folder part of a path without its trailing separator ("/" for a file in the root, empty for a
// bare name).
std::string FolderOf(const std::string& path)
{
    const std::size_t pos = path.find_last_of("/\\");
    if (pos == std::string::npos)
        return {};
    // At position 0 the separator is the root itself; substr would give an empty string, which
    // means a bare name here.
    return pos == 0 ? std::string("/") : path.substr(0, pos);
}

std::string StripTrailingSeparators(std::string path)
{
    // The size test keeps a lone "/" from becoming empty; "/logs//" becomes "/logs".
    while (path.size() > 1 && IsSeparator(path.back()))
        path.pop_back();
    return path;
}

// Guards OverrideFolder; take it before touching that string. Both are function-local statics, so
// they are ready even for a call made during static initialisation.
std::mutex& OverrideLock()
{
    static std::mutex lock;
    return lock;
}

std::string& OverrideFolder()
{
    static std::string folder;
    return folder;
}

// Canonical folder of the executable, resolved once (a throw leaves it unresolved for the next call).
const std::string& ExecutableFolder()
{
    static const std::string folder = []
    {
        // The parent is taken before links are resolved: links among the folders are followed, but
        // one in the last component of the program path is not.
        const fs::path dir = fs::path(GetModulePath()).parent_path();
        std::error_code ec;
        const fs::path canonical = fs::canonical(dir, ec);
        if (ec)
            throw fs::filesystem_error("canonical", dir, ec);
        return canonical.string();
    }();
    return folder;
}

// Removes the extension of the file-name part (from its last '.', unless the name is "." or "..", or
// its only '.' is the first character) and appends '.' and the text.
std::string ReplaceExtension(const std::string& path, const std::string& text)
{
    const std::size_t nameStart = path.find_last_of('/') + 1; // npos + 1 == 0
    std::string result = path;
    const std::string name = path.substr(nameStart);
    if (name != "." && name != "..")
    {
        // Only the name part is searched, so a dot in a folder name is left alone. "/logs/app.log"
        // has its name at 6 and the dot at 3 within it, so the path is cut to 9 characters,
        // "/logs/app", before the new extension goes on.
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot != 0)
            result.resize(nameStart + dot);
    }
    return result + '.' + text;
}
} // namespace

namespace Detail
{
std::string CutAtExe(const std::string& fileName)
{
    // ASCII folding finds the same position as the Windows-1251 one: ".exe" is ASCII.
    const std::size_t pos = Utils::ToLower(fileName).find(".exe");
    return pos == std::string::npos ? fileName : fileName.substr(0, pos);
}
} // namespace Detail

std::string GetModulePath()
{
    return Platform::ProgramPath();
}

std::string GetModuleFileName()
{
    return ExtractFileName(GetModulePath());
}

std::string GetModuleBaseName()
{
    return Detail::CutAtExe(GetModuleFileName());
}

// Cuts at the last dot, where GetModuleBaseName cuts at the first ".exe": "lib.so.1" gives
// "lib.so". A null handle stands for the program itself, and a name whose only dot comes first
// stays whole.
std::string GetModuleBaseNameByHandle(ModuleHandle module)
{
    std::string name = ExtractFileName(module == nullptr ? GetModulePath() : Platform::ModulePathOf(module));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    return name;
}

std::string GetModuleDirectory()
{
    {
        // The override is copied out while the lock is held. The block ends before
        // ExecutableFolder, whose first call goes to the file system.
        std::lock_guard<std::mutex> guard(OverrideLock());
        if (!OverrideFolder().empty())
            return OverrideFolder();
    }
    return ExecutableFolder();
}

void SetModuleDirectoryOverride(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(OverrideLock());
    // An empty folder removes the override and brings back the executable's folder. "\srv\app\" is
    // stored as "/srv/app".
    OverrideFolder() = folder.empty() ? std::string() : StripTrailingSeparators(Normalise(folder));
}

std::string BuildDate()
{
    // __DATE__ already pads a one-digit day with a space: "Dec  5 2026".
    return __DATE__ " " __TIME__;
}

// Knows the version of the running executable only; another file, or one that cannot be resolved,
// gives an empty string. Both paths are made canonical first, so links and ".." do not hide a
// match.
std::string GetFileVersion(const std::string& path)
{
    std::error_code ec;
    const fs::path file = fs::canonical(GetFullPath(path), ec);
    if (ec)
        return {};
    const fs::path self = fs::canonical(GetModulePath(), ec);
    if (ec || file != self)
        return {};
    return KESTRIN_FILE_VERSION;
}

// A leading separator is the whole test, so a name with a drive letter counts as relative and goes
// under the module folder.
bool IsAbsolutePath(const std::string& name)
{
    return !name.empty() && IsSeparator(name.front());
}

std::string GetFullPath(const std::string& name)
{
    const std::string normalised = Normalise(name);
    if (IsAbsolutePath(normalised))
        return normalised;
    return Append(GetModuleDirectory(), normalised);
}

// Keeps an empty name empty, where GetFullPath would turn it into the module folder.
std::string GetFullPathOrEmpty(const std::string& name)
{
    return name.empty() ? std::string() : GetFullPath(name);
}

std::string MakeFilePath(const std::string& folder, const std::string& name)
{
    return Append(Normalise(folder), Normalise(name));
}

std::string ExtractFileName(const std::string& path)
{
    const std::size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Keeps the trailing separator, and returns a bare name unchanged, unlike FolderOf: "logs\a.txt"
// gives "logs/", while "a.txt" gives "a.txt".
std::string ExtractFileDir(const std::string& path)
{
    const std::size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : Normalise(path.substr(0, pos + 1));
}

bool MakeRelativePath(const std::string& base, const std::string& path, std::string& result)
{
    const auto weak = [](const std::string& name)
    {
        // A trailing separator would add an empty last element to the path and upset the
        // comparison by elements. The path need not exist in full: weakly_canonical resolves the
        // part that does and treats the rest as text.
        const fs::path full = StripTrailingSeparators(GetFullPath(name));
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(full, ec);
        if (ec)
            throw fs::filesystem_error("weakly_canonical", full, ec);
        return canonical;
    };
    const fs::path from = weak(base);
    const fs::path to = weak(path);
    const fs::path relative = to.lexically_relative(from);
    // A leading ".." means the path lies outside the base. With base "/srv/app",
    // "/srv/app/logs/a.txt" gives "logs/a.txt", "/srv/b" gives "../b" and is refused, and the base
    // itself gives ".".
    if (!relative.empty() && *relative.begin() == "..")
    {
        result.clear();
        return false;
    }
    result = relative.string();
    return true;
}

void SetCurrentDirectory(const std::string& folder)
{
    // Not examined: every name the system opens is resolved against the module folder.
    [[maybe_unused]] const int error = Platform::SetCurrentFolder(Normalise(folder));
}

bool FileExists(const std::string& name)
{
    const std::string full = GetFullPath(name);
    return !HasZeroByte(full) && Platform::FileExists(full);
}

bool DirectoryExists(const std::string& name)
{
    const std::string full = GetFullPath(name);
    if (HasZeroByte(full))
        return false;
    Platform::FileStatus status;
    const int error = Platform::StatusOf(full, status);
    if (error == 0)
        return status.type == Platform::FileType::Folder;
    // These errors settle that the name leads to no folder. Others, such as a refused permission,
    // leave the question open and throw, also through MakeDirectory and CreateDirectories.
    switch (error)
    {
    case ENOENT:       // file not found
    case ENOTDIR:      // path not found
    case ENAMETOOLONG: // invalid name
    case ELOOP:        // a link that cannot be followed
    case EINVAL:
        return false;
    default:
        throw fs::filesystem_error("status", fs::path(full), std::error_code(error, std::generic_category()));
    }
}

bool MakeDirectory(const std::string& folder)
{
    if (DirectoryExists(folder))
        return true;
    const std::string full = GetFullPath(folder);
    if (HasZeroByte(full))
        return false;
    std::string failed;
    bool made = false;
    return Platform::MakeFolders(StripTrailingSeparators(full), 0777, failed, made) == 0 && made;
}

// Takes the path of a file and makes the folder before its last separator: "logs/x/a.txt" makes
// "logs/x". The result of MakeDirectory is dropped, so a caller learns of that failure only when
// it uses the file.
void CreateDirectories(const std::string& filePath)
{
    const std::string folder = FolderOf(filePath);
    if (!DirectoryExists(folder))
        MakeDirectory(folder);
}

void CreateDirectoriesOrThrow(const std::string& filePath)
{
    const std::string folder = FolderOf(filePath);
    if (DirectoryExists(folder))
        return;
    const std::string full = GetFullPath(folder);
    if (HasZeroByte(full))
        throw fs::filesystem_error("create_directories", fs::path(full),
                                   std::make_error_code(std::errc::invalid_argument));
    std::string failed;
    bool made = false;
    if (const int error = Platform::MakeFolders(StripTrailingSeparators(full), 0777, failed, made))
        throw fs::filesystem_error("create_directories", fs::path(failed),
                                   std::error_code(error, std::generic_category()));
}

std::string PrepareFilePath(const std::string& filePath)
{
    const std::string normalised = Normalise(filePath);
    const std::string file = ExtractFileName(normalised);
    const std::string part = FolderOf(normalised);
    // With module folder "/opt/app", "logs\a.txt" makes "/opt/app/logs" and returns
    // "/opt/app/logs/a.txt". An absolute folder part replaces the module folder.
    const std::string folder = part.empty() ? GetModuleDirectory() : Append(GetModuleDirectory(), part);
    if (HasZeroByte(folder))
        throw fs::filesystem_error("create_directories", fs::path(folder),
                                   std::make_error_code(std::errc::invalid_argument));
    std::string failed;
    bool made = false;
    if (const int error = Platform::MakeFolders(StripTrailingSeparators(folder), 0777, failed, made))
        throw fs::filesystem_error("create_directories", fs::path(folder),
                                   std::error_code(error, std::generic_category()));
    return Append(folder, file);
}

void RotateFiles(const std::string& name, uint32_t depth)
{
    const std::string full = GetFullPath(name);
    if (HasZeroByte(full))
        return;
    char suffix[16];
    // Runs from the oldest number down so that each target has already been moved on. Depth 3
    // moves ".2" to ".3", ".1" to ".2" and the file itself to ".1"; depth 0 moves nothing.
    for (uint32_t i = depth; i >= 1; --i)
    {
        std::string from = full;
        if (i > 1)
        {
            std::snprintf(suffix, sizeof suffix, ".%u", i - 1);
            from += suffix;
        }
        std::snprintf(suffix, sizeof suffix, ".%u", i);
        // A failed move, as where a number is missing, must not keep the newer files from moving.
        [[maybe_unused]] const int skipped = Platform::MoveFile(from, full + suffix);
    }
}

void RotateFilesDated(const std::string& path, uint32_t depth)
{
    // The clock is read once, so day, month and year belong to the same moment.
    const Utils::CDateTime now = Utils::CDateTime::NowUtc();
    RotateFilesDated(path, depth, now.Day(), now.Month(), now.Year());
}

void RotateFilesDated(const std::string& path, uint32_t depth, uint32_t day, uint32_t month, uint32_t year)
{
    const std::string full = GetFullPath(path);
    if (HasZeroByte(full))
        return;
    char date[48];
    std::snprintf(date, sizeof date, "_%u_%u_%u", day, month, year);
    char number[16];
    // Same descending order as RotateFiles, but the date is part of the name, so files of other
    // days stay put. For "app.log", depth 2 and date parts 1, 2, 3, "app._1_2_3_001" moves to
    // "app._1_2_3_002", then "app.log" to "app._1_2_3_001".
    for (uint32_t i = depth; i >= 1; --i)
    {
        std::string from = full;
        if (i > 1)
        {
            std::snprintf(number, sizeof number, "_%03u", i - 1);
            from = ReplaceExtension(full, std::string(date) + number);
        }
        std::snprintf(number, sizeof number, "_%03u", i);
        [[maybe_unused]] const int skipped =
            Platform::MoveFile(from, ReplaceExtension(full, std::string(date) + number));
    }
}

bool RemoveFile(const std::string& name)
{
    const std::string full = GetFullPath(name);
    const int error = HasZeroByte(full) ? EINVAL : Platform::RemoveFile(full);
    if (error == 0)
        return true;
    // GetLastErrorText takes no argument, so the code is handed over through errno, also the
    // EINVAL chosen here for a zero byte.
    errno = error;
    const std::string reason = Utils::GetLastErrorText();
    LogErrorFormatted(63 /* ErrorFreeText */, "Unable to remove file '%s' [%s]", name.c_str(),
                      reason.c_str());
    return false;
}

} // namespace Library::FileUtils
