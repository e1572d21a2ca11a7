// The engine of one settings conversion: check, backup, the updaters' steps, and the way back.

#include "foundation/Updater/UpdaterEngine.h"

#include "Updater/UpdaterLog.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFileUpdater.h"
#include "foundation/Utils/LastError.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace Library::Updater
{
namespace fs = std::filesystem;

namespace
{
// "old_version/yyyymmddhhmmss_conv".
std::string BackupFolderName(const Utils::CDateTime& now)
{
    // Every field is padded with zeros, so folder names sort by time: 5 March 2024, 07:08:09 gives
    // old_version/20240305070809_conv.
    char text[64];
    std::snprintf(text, sizeof text, "old_version/%04u%02u%02u%02u%02u%02u_conv", now.Year(), now.Month(),
                  now.Day(), now.Hour(), now.Minute(), now.Second());
    return text;
}

std::string ErrorText(int error)
{
    // GetLastErrorText takes no argument, so the code is passed to it through errno.
    errno = error;
    return Utils::GetLastErrorText();
}

void BackupFailed(const std::string& path, const std::string& reason)
{
    LogErrorFormatted(Syslog::Error::ErrorFreeText, "Unable to make backup of file [%s]. Error is [%s]",
                      path.c_str(), reason.c_str());
}

// The rights of an existing file; none when they cannot be read.
fs::perms RightsOf(const std::string& path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return ec ? fs::perms::none : status.permissions() & fs::perms::mask;
}
} // namespace

// Answers 0 or the first error. The rights are set before the content is written, so the content
// does not lie in a file with other rights meanwhile. Commit is reached only when everything
// before it succeeded.
int WriteFileWithRights(const std::string& path, const std::string& content, fs::perms rights)
{
    Platform::TemporaryFile file;
    if (const int error = file.Create(path))
        return error;
    if (rights != fs::perms::none)
    {
        if (const int error = file.SetRights(static_cast<unsigned>(rights)))
            return error;
    }
    if (const int error = file.Write(content))
        return error;
    return file.Commit();
}

// An empty clock falls back to the current time; a given one decides the name of the backup folder
// and is passed on to the updaters.
CUpdaterEngine::CUpdaterEngine(Version from, Clock clock)
    : m_from(from), m_clock(clock ? std::move(clock) : Clock(&Utils::CDateTime::Now))
{
}

void CUpdaterEngine::AddUpdater(std::unique_ptr<IUpdater> updater)
{
    if (updater)
        m_updaters.push_back(std::move(updater));
}

// Strictly older only: starting from 5.0.0, a pair for 5.0.0 is dropped and both updaters are
// destroyed, while a pair for 5.0.1 is added.
void CUpdaterEngine::AddUpdaterPair(Version version, std::unique_ptr<IUpdater> a, std::unique_ptr<IUpdater> b)
{
    if (!(m_from < version))
        return;
    AddUpdater(std::move(a));
    AddUpdater(std::move(b));
}

// True means converted or nothing to convert. The order matters: syntax check and backup come
// before the first step, so a failure there can return without restoring anything.
bool CUpdaterEngine::Run()
{
    // Contents remembered by an earlier run must not be written back by this one.
    m_originals.clear();
    // A conversion killed while it wrote a file left its temporary copy beside it: it goes now.
    for (const std::unique_ptr<IUpdater>& updater : m_updaters)
        for (const std::string& name : updater->GetFiles())
            if (const std::string path = FileUtils::GetFullPathOrEmpty(name); !path.empty())
                Platform::RemoveAbandonedReplacements(path);
    const FileSet files = CollectFiles();
    if (files.empty())
    {
        Log::Warning(Syslog::Warning::WarningFreeText, {"No updaters needs to update any file."});
        return true;
    }
    if (!CheckSettingsFiles() || !Backup(files))
        return false;
    // A step that throws is a failed step too: the files are put back either way.
    try
    {
        if (RunUpdaters())
            return true;
    }
    catch (const std::exception& e)
    {
        LogErrorFormatted(Syslog::Error::FreeUpdaterErr, "Conversion step failed: %s", e.what());
    }
    RestoreOriginals();
    return false;
}

// The set merges equal names, so a file that several updaters change is backed up once.
FileSet CUpdaterEngine::CollectFiles() const
{
    FileSet files;
    for (const std::unique_ptr<IUpdater>& updater : m_updaters)
    {
        const FileSet own = updater->GetFiles();
        files.insert(own.begin(), own.end());
    }
    return files;
}

bool CUpdaterEngine::CheckSettingsFiles() const
{
    FileSet checked;
    for (const std::unique_ptr<IUpdater>& updater : m_updaters)
    {
        // Updaters without files to change are passed over, and insert answers false for a
        // settings file that was already checked, so each is parsed once.
        if (updater->GetFiles().empty() || !checked.insert(updater->GetSettingsFile()).second)
            continue;
        if (!Ini::CIniFileUpdater(updater->GetSettingsFile()).CheckSyntax())
            return false;
    }
    return true;
}

bool CUpdaterEngine::Backup(const FileSet& files)
{
    // The clock is read once for the whole run; otherwise a run crossing a second would spread its
    // copies over two folders.
    const std::string folderName = BackupFolderName(m_clock());
    for (const std::string& name : files)
        if (!BackupFile(name, folderName))
            return false;
    return true;
}

// Saves a file twice: in m_originals, from which RestoreOriginals puts it back, and as a copy on
// disk for the user. A false answer ends the run before any step.
bool CUpdaterEngine::BackupFile(const std::string& name, const std::string& folderName)
{
    const std::string path = FileUtils::GetFullPathOrEmpty(name);
    // Different names can lead to the same full path; the first state remembered is the one kept.
    const bool seen = std::any_of(m_originals.begin(), m_originals.end(),
                                  [&](const Original& original) { return original.path == path; });
    if (!FileUtils::FileExists(name))
    {
        // Remembered as absent, so that a file created by a step is removed again if the
        // conversion fails.
        if (!seen)
            m_originals.push_back(Original{path, false, {}, fs::perms::none});
        LogInfoFormatted(Syslog::Info::InfoFreeText,
                         "File [%s] has been skipped for backup because it doesn't exist.", name.c_str());
        return true;
    }
    Original original{path, true, {}, RightsOf(path)};
    if (const int error = Platform::ReadWholeFile(path, original.content))
    {
        BackupFailed(path, ErrorText(error));
        return false;
    }
    if (!seen)
        m_originals.push_back(original);

    // The program's folder, the run's folder, the file's folder below the program's folder, its name.
    std::string backup;
    try
    {
        const std::string programFolder = fs::absolute(FileUtils::GetModuleDirectory()).string();
        std::string relative;
        const std::string parent = fs::path(path).parent_path().string();
        backup = programFolder + "/" + folderName;
        // The folder below the program's folder is kept: with the program in /app, /app/conf/a.ini
        // goes to /app/old_version/20240305070809_conv/conf/a.ini. For a file directly in /app the
        // relative path is "." and adds nothing.
        if (FileUtils::MakeRelativePath(programFolder, parent, relative) && relative != ".")
            backup += "/" + relative;
        m_backupFolder = programFolder + "/" + folderName;
        backup += "/" + fs::path(path).filename().string();
        FileUtils::CreateDirectoriesOrThrow(backup);
        // A run killed while it wrote a copy left the copy's temporary file in its run's folder: those
        // of this file in every run's folder go now.
        const std::string inRun = backup.substr(m_backupFolder.size());
        // With the error code, a folder that cannot be opened gives an empty loop instead of an
        // exception that would fail the backup.
        std::error_code ec;
        for (const auto& run : fs::directory_iterator(fs::path(m_backupFolder).parent_path(), ec))
            if (run.is_directory(ec))
                Platform::RemoveAbandonedReplacements(run.path().string() + inRun);
    }
    catch (const fs::filesystem_error& e)
    {
        // The folder that could not be made, with the system's reason.
        const std::string folder =
            e.path1().empty() ? fs::path(backup).parent_path().string() : e.path1().string();
        BackupFailed(path, "cannot create folder [" + folder + "]: " + ErrorText(e.code().value()));
        return false;
    }
    catch (const std::exception& e)
    {
        BackupFailed(path, e.what());
        return false;
    }
    // An existing copy is left as it is, so the first one saved under this path wins.
    if (FileUtils::FileExists(backup))
    {
        LogInfoFormatted(Syslog::Info::InfoFreeText,
                         "File [%s] has been skipped for backup because it is already backed up.",
                         name.c_str());
        return true;
    }
    Log::Info(Syslog::Info::MakingBackupOfFile, {path, backup});
    // The copy gets the rights of the original, so settings closed to others do not become
    // readable through their backup.
    if (const int error = WriteFileWithRights(backup, original.content, original.rights))
    {
        // The copy's path: its folder may be what could not be made.
        BackupFailed(path, "cannot write [" + backup + "]: " + ErrorText(error));
        return false;
    }
    return true;
}

// Stops at the first updater that fails; those before it may already have changed files, which Run
// then has restored.
bool CUpdaterEngine::RunUpdaters()
{
    for (const std::unique_ptr<IUpdater>& updater : m_updaters)
        if (!updater->Update(m_clock))
            return false;
    return true;
}

// Puts back content from memory, not from the copies on disk. A file that cannot be restored is
// logged with the backup folder, and the loop goes on with the others.
void CUpdaterEngine::RestoreOriginals()
{
    for (const Original& original : m_originals)
    {
        std::string now;
        const int readError = Platform::ReadWholeFile(original.path, now);
        // Only ENOENT means absent. After any other read error the file counts as present but
        // unknown, and so it is not skipped below.
        const bool exists = readError != ENOENT;
        // Untouched files are not rewritten: absent before and now, or read without error and
        // equal in content.
        if (exists == original.existed && (!exists || (readError == 0 && now == original.content)))
            continue;
        // A file that was there gets its old content and rights; one that a step created is
        // removed.
        const int error = original.existed
                              ? WriteFileWithRights(original.path, original.content, original.rights)
                              : Platform::RemoveFile(original.path);
        if (error == 0)
            LogInfoFormatted(Syslog::Info::FreeUpdaterMsg,
                             "File [%s] has been restored to its state before the conversion.",
                             original.path.c_str());
        else
            LogErrorFormatted(Syslog::Error::FreeUpdaterErr,
                              "Unable to restore file [%s] [%s]. Its copy is in [%s].", original.path.c_str(),
                              ErrorText(error).c_str(), m_backupFolder.c_str());
    }
}
} // namespace Library::Updater
