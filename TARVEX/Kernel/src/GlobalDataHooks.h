#pragma once
// The kernel manager's calls into the global data, kept in one place.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
class CCreator;
class CGlobalData;
namespace Kernel
{
class CKernelTS;
}
} // namespace TS

namespace TS::Kernel::GlobalDataHooks
{
using SettingsHandler = std::shared_ptr<std::function<bool(const std::string&)>>;

// Sets (or clears, with null) the global data's non-owning kernel pointer.
void SetKernel(CGlobalData& globalData, CKernelTS* kernel);
// Makes the statistics poller and hands it to the global data; true when it was started.
bool InstallStatistic(CCreator& creator, CGlobalData& globalData);
void CreateMessageQueue(CGlobalData& globalData);
void CreateDictionary(CGlobalData& globalData);
// Initialises the favourite instruments and, when that works, loads their file.
void LoadFavourites(CGlobalData& globalData);
void ApplySettings(CGlobalData& globalData, Library::Ini::CIniFile& settings);
// Registers the handler for changes of the file; false when the global data refuses watching.
bool WatchSettingsFile(CGlobalData& globalData, const std::string& path, const SettingsHandler& handler);
void StopSettingsWatch(CGlobalData& globalData, const std::string& path, const SettingsHandler& handler);
// [ZBX] GateInitTimeout in milliseconds (0: none).
uint32_t InitTimeoutMs(const CGlobalData& globalData);
// The global data's settings file; `fallback` (the kernel manager's) when it names none.
const std::string& SettingsPath(const CGlobalData& globalData, const std::string& fallback);
// The start arguments the global data keeps; `fallback` (the kernel manager's) when it keeps none.
const std::vector<std::string>& StartArguments(const CGlobalData& globalData,
                                               const std::vector<std::string>& fallback);
} // namespace TS::Kernel::GlobalDataHooks
