#include "GlobalDataHooks.h"

#include "Containers/GlobalData.h"
#include "Kernel/Creator.h"
#include "foundation/IniFile/IniFile.h"

namespace TS::Kernel::GlobalDataHooks
{
void SetKernel(CGlobalData&, CKernelTS*) {}
bool InstallStatistic(CCreator&, CGlobalData&)
{
    return false;
}
void CreateMessageQueue(CGlobalData&) {}
void CreateDictionary(CGlobalData&) {}
void LoadFavourites(CGlobalData&) {}
void ApplySettings(CGlobalData&, Library::Ini::CIniFile&) {}
bool WatchSettingsFile(CGlobalData&, const std::string&, const SettingsHandler&)
{
    return false;
}
void StopSettingsWatch(CGlobalData&) {}
uint32_t InitTimeoutMs(const CGlobalData& /*globalData*/, const std::string& settingsPath)
{
    const Library::Ini::CIniFile ini(settingsPath);
    const uint64_t ms = static_cast<uint64_t>(ini.GetInt("ZBX", "GateInitTimeout", 0)) * 1000;
    return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}
const std::string& SettingsPath(const CGlobalData& globalData, const std::string& fallback)
{
    return globalData.GetSettingsPath().empty() ? fallback : globalData.GetSettingsPath();
}
const std::vector<std::string>& StartArguments(const CGlobalData& globalData,
                                               const std::vector<std::string>& fallback)
{
    return globalData.GetStartOptions().empty() ? fallback : globalData.GetStartOptions();
}
} // namespace TS::Kernel::GlobalDataHooks
