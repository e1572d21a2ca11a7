// The gate's step for the CCP price-range CSV file: its settings, then the file into the containers.

#include "Loaders/Csv/CcpPriceRanges.h"

#include "Loaders/Csv/CcpPriceRangeCsv.h"

#include "LoaderSettings.h"

#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/LoaderInputs.h"

namespace TS::Kestrin
{
template <> bool CCcpPriceRangesLoader::Load()
{
    const Library::Ini::CIniFile settings(m_inputs.settingsPath);
    // No default name: without the setting the empty name resolves to a file that does not exist.
    const std::string path =
        Library::FileUtils::GetFullPath(settings.GetString("Export", "CCPPriceRangeFileName", ""));
    const CKestrinGlobal& global = m_inputs.global;
    TS::CClassContainer* classes = GetClasses(global);
    TS::CKestrinSecurityContainer* securities = GetSecurities(global);
    TS::CRmPriceRangeContainer* ranges = GetPriceRanges(global);
    TS::CRmPriceRangeExContainer* rangesEx = GetPriceRangesEx(global);
    if (classes == nullptr || securities == nullptr || ranges == nullptr || rangesEx == nullptr)
        return false;
    return LoadCcpPriceRangeCsvFile(path, ReadCsvDelimiter(settings),
                                    {*classes, *securities, *ranges, *rangesEx});
}
} // namespace TS::Kestrin
