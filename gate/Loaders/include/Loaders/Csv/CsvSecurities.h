#pragma once
// Loader of the gate: the securities CSV file ([Export] CsvDictFileName) into "Securities"; false when the
// file does not exist or a mandatory column is missing.

namespace TS::Kestrin
{
class CKestrinTS;
struct CsvParallelism;

// Runs on the loading thread under the global data's lock (the gate's Load); the rows are built on
// worker threads (CsvParallelism's defaults) and kept in file order on the loading thread.
bool LoadCsvSecurities(CKestrinTS& gate);
// The same with the rows spread over threads as given: every spread loads the same securities in the
// same order with the same messages.
bool LoadCsvSecuritiesSpread(CKestrinTS& gate, const CsvParallelism& parallelism);
} // namespace TS::Kestrin
