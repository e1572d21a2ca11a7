// Reads of a setting through its table entry.

#include "foundation/IniFile/SettingReads.h"

namespace Library::Ini
{
std::string ReadText(const CIniFile& ini, const std::string& section, const common::SettingKey& key)
{
    return ini.GetString(section, key.key, key.defaultText);
}

// The caller's default replaces the one in the table entry, which is not looked at here.
std::string ReadText(const CIniFile& ini, const std::string& section, const common::SettingKey& key,
                     const std::string& defaultText)
{
    return ini.GetString(section, key.key, defaultText);
}

uint32_t ReadProfileInt(const CIniFile& ini, const std::string& section, const common::SettingKey& key)
{
    // The default is narrowed to int, so the number in the table entry must fit in one.
    return ini.GetInt(section, key.key, static_cast<int>(common::DefaultNumber(key)));
}

std::optional<int64_t> ReadRanged(const CIniFile& ini, const std::string& section,
                                  const common::SettingKey& key, std::string& message)
{
    // Limits and default come from the same table entry. The result may be empty, so the caller
    // has to test it before use; ReadRangedOrDefault returns a plain number instead.
    return ini.GetRanged(section, key.key, common::DefaultNumber(key), key.range, message);
}

int64_t ReadRangedOrDefault(const CIniFile& ini, const std::string& section, const common::SettingKey& key)
{
    return ini.GetRangedOrDefault(section, key.key, common::DefaultNumber(key), key.range);
}

bool HasSetting(const CIniFile& ini, const std::string& section, const common::SettingKey& key)
{
    // Asks for the key's presence alone; the entry's default plays no part.
    return ini.HasKey(section, key.key);
}
} // namespace Library::Ini
