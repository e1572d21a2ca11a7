#pragma once
// Loader of the gate: the futures client positions CSV file into "FutPos"; false only when the file does not
// exist.

namespace TS::Kestrin
{
class CKestrinTS;

// Runs on the loading thread under the global data's lock (the gate's Load).
bool LoadCsvFutPositions(CKestrinTS& gate);
} // namespace TS::Kestrin
