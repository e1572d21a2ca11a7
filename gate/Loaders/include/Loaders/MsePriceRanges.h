#pragma once
// Loader of the gate: the exchange price-range XML file into the price-range containers (both modes); true
// when the file was read and its securities processed. The file itself is read by CMsePriceRangeLoader.

#include "Loaders/FileLoader.h"

namespace TS::Kestrin
{
struct ExchangePriceRangeFile;
using CExchangePriceRangesLoader = CFileLoader<ExchangePriceRangeFile>;
template <> bool CExchangePriceRangesLoader::Load();
} // namespace TS::Kestrin
