#pragma once
// Loader of the gate: the futures client limits CSV file into "FutLim"; false only when the file does not
// exist.

#include "Loaders/FileLoader.h"

namespace TS::Kestrin
{
struct CsvFutLimitsFile;
using CCsvFutLimitsLoader = CFileLoader<CsvFutLimitsFile>;
template <> bool CCsvFutLimitsLoader::Load();
} // namespace TS::Kestrin
