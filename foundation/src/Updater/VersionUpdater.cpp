// The version steps' common part (applying, the applied mark) and the updater of one settings family.

#include "Updater/UpdaterLog.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Files/TextFile.h"
#include "foundation/IniFile/IniFileUpdater.h"
#include "foundation/Updater/UpdaterEngine.h"
#include "foundation/Utils/LastError.h"
#include "platform/Files.h"

#include <cerrno>
#include <cstdio>
#include <utility>

namespace Library::Updater
{
namespace
{
// "yyyymmdd-hh:mm:ss.uuuuuu" of a local wall-clock value.
std::string ConversionTime(const Utils::CDateTime& now)
{
    char text[64];
    std::snprintf(text, sizeof text, "%08u-%02u:%02u:%02u.%06u", now.DateAsInt(), now.Hour(), now.Minute(),
                  now.Second(), now.Microsecond());
    return text;
}
} // namespace

CVersionUpdaterBase::CVersionUpdaterBase(std::string settingsFile) : m_settingsFile(std::move(settingsFile))
{
}

FileSet CVersionUpdaterBase::GetFiles() const
{
    FileSet files = GetModifiedFiles();
    files.insert(m_settingsFile);
    return files;
}

std::string CVersionUpdaterBase::AppliedMark() const
{
    return GetProductName() + " updated to " + Utils::VersionToString(GetVersion()) + " version. ";
}

std::string CVersionUpdaterBase::StartedMark() const
{
    return GetProductName() + " being updated to " + Utils::VersionToString(GetVersion()) + " version.";
}

CVersionUpdaterBase::MarkState CVersionUpdaterBase::IsApplied(const std::string& wanted) const
{
    std::string text;
    if (const int error = Platform::ReadWholeFile(FileUtils::GetFullPath(m_settingsFile), text))
    {
        errno = error;
        const std::string reason = Utils::GetLastErrorText();
        LogErrorFormatted(Syslog::Error::FreeUpdaterErr, "Unable to open file [%s] for reading. [%s]",
                          m_settingsFile.c_str(), reason.c_str());
        return MarkState::Unreadable;
    }
    const std::string mark = wanted.empty() ? AppliedMark() : wanted;
    for (std::size_t pos = 0; pos < text.size();)
    {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string::npos ? text.size() : nl;
        if (std::string_view(text).substr(pos, end - pos).find(mark) != std::string_view::npos)
            return MarkState::Present;
        pos = end + 1;
    }
    return MarkState::Absent;
}

bool CVersionUpdaterBase::MarkApplied(const Utils::CDateTime& now) const
{
    Ini::CIniFileUpdater file(m_settingsFile);
    return file.AddComment(AppliedMark() + "Conversion time: " + ConversionTime(now), StartedMark());
}

bool CVersionUpdaterBase::Apply(const Clock& clock)
{
    const std::string product = GetProductName();
    const std::string version = Utils::VersionToString(GetVersion());
    const MarkState mark = IsApplied();
    // A settings file that cannot be read is no proof that the step was applied: the step fails.
    if (mark == MarkState::Unreadable)
    {
        Log::Error(Syslog::Error::ApplyingOfUpdaterFailed, {product, version});
        return false;
    }
    // A change begun by a run that was killed before its mark is made (again: the steps redo nothing
    // done) and marked, though what is left of it may be nothing.
    const bool started = mark == MarkState::Absent && IsApplied(StartedMark()) == MarkState::Present;
    if (mark == MarkState::Present || (!started && !IsRequired()))
    {
        Log::Info(Syslog::Info::ApplyingOfUpdaterNotRequired, {product, version});
        return true;
    }
    Log::Info(Syslog::Info::ApplyingOfUpdater, {product, version});
    // A change whose mark cannot be written fails too: the file would not say what was done to it.
    if ((!started && !Ini::CIniFileUpdater(m_settingsFile).AddComment(StartedMark())) || !DoUpdate() ||
        !MarkApplied(clock()))
    {
        Log::Error(Syslog::Error::ApplyingOfUpdaterFailed, {product, version});
        return false;
    }
    return true;
}

CUpdaterBase::CUpdaterBase(Version from, Version to, const std::string& settingsFile)
    : m_settingsFile(FileUtils::GetFullPathOrEmpty(settingsFile)), m_from(from), m_to(to)
{
}

bool CUpdaterBase::AddVersionUpdater(std::unique_ptr<IVersionUpdater> step)
{
    if (!step || !(m_from < step->GetVersion() && step->GetVersion() <= m_to))
        return false;
    m_steps.push_back(std::move(step));
    return true;
}

bool CUpdaterBase::Update(const Clock& clock)
{
    for (const std::unique_ptr<IVersionUpdater>& step : m_steps)
        if (!step->Apply(clock))
            return false;
    return true;
}

FileSet CUpdaterBase::GetFiles() const
{
    FileSet files;
    for (const std::unique_ptr<IVersionUpdater>& step : m_steps)
    {
        const FileSet own = step->GetFiles();
        files.insert(own.begin(), own.end());
    }
    return files;
}
} // namespace Library::Updater
