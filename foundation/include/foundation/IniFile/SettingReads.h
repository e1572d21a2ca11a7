#pragma once
// Reads of a setting through its entry in a module's table (common/Setting.h): the key, its default and
// its range come from the entry, the section from the entry or, for keys of sections named at run time,
// from the caller.

#include "foundation/IniFile/IniFile.h"

#include "common/Setting.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Library::Ini
{
// The text (CIniFile::GetString) with the entry's default text, or with `defaultText` where the default
// is made at run time.
std::string ReadText(const CIniFile& ini, const std::string& section, const common::SettingKey& key);
std::string ReadText(const CIniFile& ini, const std::string& section, const common::SettingKey& key,
                     const std::string& defaultText);
// The integer as CIniFile::GetInt reads it, the entry's default number for a missing or empty value.
uint32_t ReadProfileInt(const CIniFile& ini, const std::string& section, const common::SettingKey& key);
// CIniFile::GetRanged with the entry's default and range.
std::optional<int64_t> ReadRanged(const CIniFile& ini, const std::string& section,
                                  const common::SettingKey& key, std::string& message);
// CIniFile::GetRangedOrDefault with the entry's default and range.
int64_t ReadRangedOrDefault(const CIniFile& ini, const std::string& section, const common::SettingKey& key);
// True when the key is written in the section (CIniFile::HasKey).
bool HasSetting(const CIniFile& ini, const std::string& section, const common::SettingKey& key);

// The same for an entry of one section.
inline std::string ReadText(const CIniFile& ini, const common::Setting& setting)
{
    return ReadText(ini, setting.section, setting.Key());
}
inline std::string ReadText(const CIniFile& ini, const common::Setting& setting,
                            const std::string& defaultText)
{
    return ReadText(ini, setting.section, setting.Key(), defaultText);
}
inline uint32_t ReadProfileInt(const CIniFile& ini, const common::Setting& setting)
{
    return ReadProfileInt(ini, setting.section, setting.Key());
}
inline std::optional<int64_t> ReadRanged(const CIniFile& ini, const common::Setting& setting,
                                         std::string& message)
{
    return ReadRanged(ini, setting.section, setting.Key(), message);
}
inline int64_t ReadRangedOrDefault(const CIniFile& ini, const common::Setting& setting)
{
    return ReadRangedOrDefault(ini, setting.section, setting.Key());
}
inline bool HasSetting(const CIniFile& ini, const common::Setting& setting)
{
    return HasSetting(ini, setting.section, setting.Key());
}
} // namespace Library::Ini
