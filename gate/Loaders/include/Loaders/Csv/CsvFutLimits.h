#pragma once
// Loader of the gate: the futures client limits CSV file into "FutLim"; false only when the file does not
// exist.

namespace TS::Kestrin
{
class CKestrinTS;

// Runs on the loading thread under the global data's lock (the gate's Load).
bool LoadCsvFutLimits(CKestrinTS& gate);
} // namespace TS::Kestrin
