/*
 * Forwards the kernel manager's requests to the global data, adding only the small decisions the
 * callers would otherwise repeat: what a missing statistic or handler means, and when a fallback
 * value replaces an empty one. It keeps no state.
 */
#include "GlobalDataHooks.h"

#include "Containers/ClientStatistic.h"
#include "Containers/GlobalData.h"
#include "Kernel/Creator.h"
#include "foundation/IniFile/IniFile.h"

namespace TS::Kernel::GlobalDataHooks
{
void SetKernel(CGlobalData& globalData, CKernelTS* kernel)
{
    globalData.SetKernel(kernel);
}

bool InstallStatistic(CCreator& creator, CGlobalData& globalData)
{
    std::unique_ptr<IClientStatistic> statistic = creator.CreateStatistic(&globalData);
    // A null statistic stops here and is never handed to SetStatistic.
    return statistic && globalData.SetStatistic(std::move(statistic));
}

void CreateMessageQueue(CGlobalData& globalData)
{
    globalData.CreateMessageQueue();
}

void CreateDictionary(CGlobalData& globalData)
{
    globalData.CreateDictionary();
}

void LoadFavourites(CGlobalData& globalData)
{
    globalData.InitFavorites();
}

void ApplySettings(CGlobalData& globalData, Library::Ini::CIniFile& settings)
{
    globalData.LoadSettings(&settings);
}

bool WatchSettingsFile(CGlobalData& globalData, const std::string& path, const SettingsHandler& handler)
{
    return globalData.RegisterFileObserver(path, handler);
}

void StopSettingsWatch(CGlobalData& globalData, const std::string& path, const SettingsHandler& handler)
{
    // The handler is null when the manager never got as far as registering one, so there is
    // nothing to take back.
    if (handler)
        globalData.UnregisterFileObserver(path, handler);
}

uint32_t InitTimeoutMs(const CGlobalData& globalData)
{
    return globalData.GetGateInitTimeout();
}

const std::string& SettingsPath(const CGlobalData& globalData, const std::string& fallback)
{
    // The result may refer to the fallback argument itself, so do not pass a temporary and keep
    // the reference.
    return globalData.GetSettingsPath().empty() ? fallback : globalData.GetSettingsPath();
}

const std::vector<std::string>& StartArguments(const CGlobalData& globalData,
                                               const std::vector<std::string>& fallback)
{
    return globalData.GetStartOptions().empty() ? fallback : globalData.GetStartOptions();
}
} // namespace TS::Kernel::GlobalDataHooks
