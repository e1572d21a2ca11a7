// The gate's step for the CCP price-range CSV file: its settings, then the file into the containers.

#include "Loaders/Csv/CcpPriceRanges.h"
#include "Kestrin/GateNames.h"

#include "Loaders/Csv/CcpPriceRangeCsv.h"

#include "LoaderSettings.h"

#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/LoaderInputs.h"

#include <optional>

namespace TS::Kestrin
{
template <> bool CCcpPriceRangesLoader::Load()
{
    const Library::Ini::CIniFile settings(m_inputs.settingsPath);
    // No default name: without the setting the empty name resolves to a file that does not exist.
    const std::string path = Library::FileUtils::GetFullPath(
        settings.GetString(GateSections::Export, "CCPPriceRangeFileName", ""));
    const std::optional<CPriceRangeTargets> targets = FindPriceRangeTargets(m_inputs.global);
    return targets && LoadCcpPriceRangeCsvFile(path, ReadCsvDelimiter(settings), *targets);
}
} // namespace TS::Kestrin
