#pragma once
// Loader of the gate: the exchange price-range XML file into the price-range containers (both modes); true
// when the file was read and its securities processed.

namespace TS::Kestrin
{
class CKestrinTS;

// Runs on the loading thread under the global data's lock (the gate's Load).
bool LoadMsePriceRanges(CKestrinTS& gate);
} // namespace TS::Kestrin
