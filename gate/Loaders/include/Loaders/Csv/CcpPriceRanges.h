#pragma once
// Loader of the gate: the CCP price-range CSV file ([Export] CCPPriceRangeFileName) into "PriceRanges" and
// "PriceRangesEx"; false only when the file does not exist.

#include "Loaders/FileLoader.h"

namespace TS::Kestrin
{
struct CcpPriceRangeFile;
using CCcpPriceRangesLoader = CFileLoader<CcpPriceRangeFile>;
template <> bool CCcpPriceRangesLoader::Load();
} // namespace TS::Kestrin
