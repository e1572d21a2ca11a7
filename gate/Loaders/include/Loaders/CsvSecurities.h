#pragma once
// Loader of the gate: the securities CSV file ([Export] CsvDictFileName) into "Securities"; false when the
// file does not exist or a mandatory column is missing.

namespace TS::Kestrin
{
class CKestrinTS;

// Runs on the loading thread under the global data's lock (the gate's Load).
bool LoadCsvSecurities(CKestrinTS& gate);
} // namespace TS::Kestrin
