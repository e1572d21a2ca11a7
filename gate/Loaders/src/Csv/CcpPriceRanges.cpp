// The gate's step for the CCP price-range CSV file: its settings, then the file into the containers.

#include "Loaders/Csv/CcpPriceRanges.h"
#include "Kestrin/GateNames.h"

#include "Loaders/Csv/CcpPriceRangeCsv.h"

#include "LoaderSettings.h"

#include "Kestrin/GateLog.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/LoaderInputs.h"

#include <optional>

namespace TS::Kestrin
{
template <> bool CCcpPriceRangesLoader::Load()
{
    const Library::Ini::CIniFile& settings = m_inputs.settings;
    // No default name: without the setting no file is read, which is said once, naming the setting.
    const common::Setting& setting = GateSettings::CcpPriceRangeFileName;
    const std::string name = Library::Ini::ReadText(settings, setting);
    if (name.empty())
    {
        Log::Warning(Syslog::Warning::WarningFreeText, "[" + std::string(setting.section) + "] " +
                                                           setting.key + " of " + settings.Path() +
                                                           " names no file: no CCP price ranges are loaded.");
        return true;
    }
    const std::string path = Library::FileUtils::GetFullPath(name);
    const std::optional<CPriceRangeTargets> targets = FindPriceRangeTargets(m_inputs.global);
    return targets && LoadCcpPriceRangeCsvFile(path, ReadCsvDelimiter(settings), *targets);
}
} // namespace TS::Kestrin
