#pragma once
// Numbered backups of a file within one UTC day, named after the file: "fav.xml" backed up on
// 14 December 2026 gives fav_14_12_2026_001.xml, fav_14_12_2026_002.xml, ... (stem, "_<day>_<month>_<year>"
// without leading zeros, "_<number>" in three digits, then the extension). Number 001 is the newest.

#include <cstdint>
#include <string>

namespace TS::FileBackup
{
// The name of backup `number` of the file made on the given day.
std::string BackupName(const std::string& path, uint32_t day, uint32_t month, uint32_t year, uint32_t number);
// Keeps up to `depth` backups of the current UTC day: for n from depth down to 2 copy n-1 becomes n, then
// a copy of the file becomes 001. The file itself stays in place, so a failed rewrite afterwards loses
// nothing. Missing copies are skipped; a copy of the file that cannot be made is reported as Error 63
// and answers false. Depth 0 does nothing.
bool BackupFile(const std::string& path, uint32_t depth);
// The same on a given day.
bool BackupFile(const std::string& path, uint32_t depth, uint32_t day, uint32_t month, uint32_t year);
} // namespace TS::FileBackup
