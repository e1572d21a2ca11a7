/*
 * Answers whether monitoring is enabled, from the ini file that bears the module's name in the
 * module's directory.
 */
#include "Containers/MonitoringSwitch.h"

#include "Containers/KernelSettings.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"

namespace Zabbix
{
bool ReadEnabledSetting(const std::string& settingsPath)
{
    const Library::Ini::CIniFile settings(settingsPath);
    return TS::ReadIntSetting(settings, TS::KernelSettings::MonitoringEnabled) != 0;
}

bool MonitoringEnabled()
{
    // Read on the first call and kept for the life of the process, so a later edit needs a
    // restart.
    static const bool enabled = ReadEnabledSetting(Library::FileUtils::GetModuleDirectory() + "/" +
                                                   Library::FileUtils::GetModuleBaseName() + ".ini");
    return enabled;
}
} // namespace Zabbix
