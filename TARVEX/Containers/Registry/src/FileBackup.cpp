/*
 * Keeps numbered, dated copies of a file beside it, number 1 being the newest. The date is part of
 * the name, so numbers shift only among copies of the same day.
 */
#include "Containers/FileBackup.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/DateTime.h"

#include "platform/Files.h"
#include "platform/SystemText.h"

#include <cstdio>

namespace TS::FileBackup
{
// For "/data/fav.xml", 5, 3, 2024 and number 1 this gives "/data/fav_5_3_2024_001.xml". Without an
// extension the suffix goes at the end; a dot in a folder name does not count.
std::string BackupName(const std::string& path, uint32_t day, uint32_t month, uint32_t year, uint32_t number)
{
    const std::string full = Library::FileUtils::GetFullPath(path);
    const std::size_t slash = full.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The extension starts at the last dot of the file name, unless the name begins with it.
    std::size_t dot = full.find_last_of('.');
    if (dot == std::string::npos || dot <= nameStart)
        dot = full.size();
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%u_%u_%u_%03u", day, month, year, number);
    return full.substr(0, dot) + suffix + full.substr(dot);
}

bool BackupFile(const std::string& path, uint32_t depth, uint32_t day, uint32_t month, uint32_t year)
{
    if (depth == 0)
        return true;
    // Goes from the highest number down so that no copy lands on one still to be moved: depth 3
    // moves 2 to 3, then 1 to 2. Results are ignored because lower numbers may not exist yet.
    for (uint32_t n = depth; n >= 2; --n)
        Platform::MoveFile(BackupName(path, day, month, year, n - 1), BackupName(path, day, month, year, n));
    const std::string full = Library::FileUtils::GetFullPath(path);
    const std::string first = BackupName(path, day, month, year, 1);
    const int failed = Platform::CopyFileOver(full, first);
    if (failed == 0)
        return true;
    LogErrorFormatted(Syslog::Error::ErrorFreeText, "Unable to back up file '%s' to '%s' [%s]", full.c_str(),
                      first.c_str(), Platform::SystemErrorText(failed).c_str());
    return false;
}

bool BackupFile(const std::string& path, uint32_t depth)
{
    const Library::Utils::CDateTime now = Library::Utils::CDateTime::NowUtc();
    return BackupFile(path, depth, now.Day(), now.Month(), now.Year());
}
} // namespace TS::FileBackup
