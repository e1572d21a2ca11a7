/*
 * Fills a table with one callable per input, so that reading starts when a caller invokes an entry
 * and not when the table is built. The CSV and price-range entries make a loader for that single
 * call and return what its Load gives.
 */
#include "Loaders/FileLoaders.h"

#include "Loaders/Csv/CcpPriceRanges.h"
#include "Loaders/Csv/CsvFutLimits.h"
#include "Loaders/Csv/CsvFutPositions.h"
#include "Loaders/Csv/CsvSecurities.h"
#include "Loaders/DataFile/DataFileLoader.h"
#include "Loaders/DataFile/NyReaderLibrary.h"
#include "Loaders/MsePriceRanges.h"

#include <memory>

namespace TS::Kestrin
{
CFileLoaders DefaultFileLoaders()
{
    CFileLoaders loaders;
    loaders.securitiesCsv = [](const CLoaderInputs& inputs) { return CCsvSecuritiesLoader(inputs).Load(); };
    loaders.futLimitsCsv = [](const CLoaderInputs& inputs) { return CCsvFutLimitsLoader(inputs).Load(); };
    loaders.futPositionsCsv = [](const CLoaderInputs& inputs)
    { return CCsvFutPositionsLoader(inputs).Load(); };
    loaders.ccpPriceRangesCsv = [](const CLoaderInputs& inputs)
    { return CCcpPriceRangesLoader(inputs).Load(); };
    loaders.msePriceRanges = [](const CLoaderInputs& inputs)
    { return CExchangePriceRangesLoader(inputs).Load(); };
    // Unlike the entries above, this hands the caller a loader object to own, without calling
    // anything on it.
    loaders.dataFile = [](const CDataFileInputs& inputs)
    { return std::make_unique<CDataFileLoader>(inputs); };
    loaders.readerLibrary = [](bool dataFileMode)
    { return dataFileMode ? LoadNyReaderLibrary() : MakeAbsentNyReaderLibrary(); };
    return loaders;
}
} // namespace TS::Kestrin
