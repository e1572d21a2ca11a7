/*
 * Binds the entries of the gate's file-loader table to the functions that read the files. The
 * table is returned by value, so changing an entry affects only that caller's copy.
 */
#include "Kestrin/KestrinTS.h"

#include "Loaders/CcpPriceRanges.h"
#include "Loaders/CsvFutLimits.h"
#include "Loaders/CsvFutPositions.h"
#include "Loaders/CsvSecurities.h"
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
