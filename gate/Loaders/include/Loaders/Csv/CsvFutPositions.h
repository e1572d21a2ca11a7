#pragma once
// Loader of the gate: the futures client positions CSV file into "FutPos"; false only when the file does not
// exist.

#include "Loaders/FileLoader.h"

namespace TS::Kestrin
{
struct CsvFutPositionsFile;
using CCsvFutPositionsLoader = CFileLoader<CsvFutPositionsFile>;
template <> bool CCsvFutPositionsLoader::Load();
} // namespace TS::Kestrin
