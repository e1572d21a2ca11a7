/*
 * Answers whether monitoring is switched on in the ini file named after the program's module.
 */
#include "Schemes/GlobalConstants.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"

namespace Zabbix
{
bool ReadEnabledSetting(const std::string& settingsPath)
{
    const Library::Ini::CIniFile settings(settingsPath);
    return settings.GetInt("ZBX", "Enabled", 0) != 0;
}

bool MonitoringEnabled()
{
    // Initialised once, on the first call; a later change of the file shows only after a restart.
    static const bool enabled = ReadEnabledSetting(Library::FileUtils::GetModuleDirectory() + "/" +
                                                   Library::FileUtils::GetModuleBaseName() + ".ini");
    return enabled;
}
} // namespace Zabbix
