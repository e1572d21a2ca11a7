#include "LogFileLocks.h"

#include "Containers/KernelSettings.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingsSections.h"
#include "foundation/Syslog/Syslog.h"
#include "platform/Files.h"
#include "platform/SystemText.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iostream>

namespace TS::Kernel
{
namespace
{
// "<file> (process <pid>)" for a log file another process holds; its lock file when the id is unreadable.
std::string HeldFileText(const std::string& logFile, const std::string& lockFile)
{
    const pid_t holder = Platform::InstanceLock::HolderPid(lockFile);
    return logFile +
           (holder > 0 ? " (process " + std::to_string(holder) + ")" : " (lock file " + lockFile + ")");
}
} // namespace

std::vector<std::string> CLogFileLocks::RunLogFiles(const std::string& settingsPath)
{
    // The diagnostics log as the global log resolves it at its set-up, then the kernel's two logs.
    std::vector<std::string> files{CSyslog::LogFilePathFor(nullptr, "", Library::Ini::Sections::Files, "")};
    const Library::Ini::CIniFile settings(settingsPath);
    for (const KernelSetting& setting : {KernelSettings::DataLogFileName, KernelSettings::TransLogFileName})
    {
        std::string file = ReadFilePathSetting(settings, setting);
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(std::move(file));
    }
    return files;
}

std::string CLogFileLocks::LockPathOf(const std::string& logFile)
{
    return logFile + ".lock";
}

std::string CLogFileLocks::Take(const std::vector<std::string>& logFiles)
{
    std::string held;
    for (const std::string& logFile : logFiles)
        if (!TakeOne(logFile))
            held += (held.empty() ? "" : ", ") + HeldFileText(logFile, LockPathOf(logFile));
    if (held.empty())
        return {};
    // Nothing of this run stays taken: the files are the other gateway's.
    m_locks.clear();
    m_taken.clear();
    return "[EXCEPTION] The log files of this gateway are in use by another running gateway: " + held +
           ". A gateway beside another needs log files of its own ([Files] LogFileName, DataLogFileName, "
           "TransLogFileName). This start is stopped.";
}

bool CLogFileLocks::TakeOne(const std::string& logFile)
{
    const std::string lockFile = LockPathOf(logFile);
    int error = 0;
    std::string reason;
    try
    {
        Library::FileUtils::CreateDirectories(lockFile);
    }
    catch (const std::exception& e)
    {
        reason = e.what();
    }
    Platform::FileStatus status;
    if (reason.empty())
    {
        // Two names of one file (a relative and an absolute one, a link) are one lock of this run.
        if (Platform::StatusOf(lockFile, status) == 0 &&
            std::any_of(m_taken.begin(), m_taken.end(),
                        [&](const Platform::FileStatus& taken) { return Platform::SameFile(taken, status); }))
            return true;
        auto lock = std::make_unique<Platform::InstanceLock>();
        error = lock->TryTake(lockFile);
        if (error == EWOULDBLOCK)
            return false;
        if (error == 0)
        {
            m_locks.push_back(std::move(lock));
            if (Platform::StatusOf(lockFile, status) == 0)
                m_taken.push_back(status);
            return true;
        }
        reason = Platform::SystemErrorText(error);
    }
    std::cerr << "[WARNING] The log file " << logFile
              << " is not guarded against a second gateway: its lock file " << lockFile
              << " cannot be taken: " << reason << '.' << std::endl;
    return true;
}
} // namespace TS::Kernel
