#pragma once
// Loader of the gate: the CCP price-range CSV file ([Export] CCPPriceRangeFileName) into "PriceRanges" and
// "PriceRangesEx"; false only when the file does not exist.

namespace TS::Kestrin
{
class CKestrinTS;

// Runs on the loading thread under the global data's lock (the gate's Load).
bool LoadCCPPriceRangesCsv(CKestrinTS& gate);
} // namespace TS::Kestrin
