#include "Kestrin/KestrinTS.h"

#include "Loaders/Csv/CcpPriceRanges.h"
#include "Loaders/Csv/CsvFutLimits.h"
#include "Loaders/Csv/CsvFutPositions.h"
#include "Loaders/Csv/CsvSecurities.h"
#include "Loaders/MsePriceRanges.h"

namespace TS::Kestrin
{
CFileLoaders CFileLoaders::Defaults()
{
    CFileLoaders loaders;
    loaders.securitiesCsv = &LoadCsvSecurities;
    loaders.futLimitsCsv = &LoadCsvFutLimits;
    loaders.futPositionsCsv = &LoadCsvFutPositions;
    loaders.ccpPriceRangesCsv = &LoadCCPPriceRangesCsv;
    loaders.msePriceRanges = &LoadMsePriceRanges;
    return loaders;
}
} // namespace TS::Kestrin
