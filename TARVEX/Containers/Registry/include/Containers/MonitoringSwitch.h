#pragma once
// The monitoring switch: [ZBX] Enabled of the gateway settings file.

#include <string>

namespace Zabbix
{
// [ZBX] Enabled of the settings file (an integer, default 0) is not 0; false when the file or key is missing.
bool ReadEnabledSetting(const std::string& settingsPath);
// ReadEnabledSetting of the program's settings file (its folder, its base name and ".ini"), read once
// for the life of the process.
bool MonitoringEnabled();
} // namespace Zabbix
