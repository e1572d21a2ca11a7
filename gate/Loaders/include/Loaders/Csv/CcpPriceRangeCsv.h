#pragma once
// The central counterparty's price-range CSV file: per row an extended alert (type 1401) when the row
// names a currency, and a stock-market alert (type 806) when the gate holds the row's security.

#include "Loaders/PriceRangeTargets.h"

#include <string>

namespace TS::Kestrin
{
// Reads the file (full path) with the delimiter into the targets. False only when the file does not
// exist (Error 95 with the path); true after the whole file was read, whatever its rows held.
bool LoadCcpPriceRangeCsvFile(const std::string& path, char delimiter, const CPriceRangeTargets& targets);
} // namespace TS::Kestrin
