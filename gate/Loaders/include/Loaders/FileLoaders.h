#pragma once
// The loaders the gate runs by default, which the program hands it (through its factory): the loader
// objects of gate/Loaders for the CSV files, the exchange's price-range file and the server's data files,
// and the reader library of the mode (libnyreader.so in data-file mode, the absent one otherwise).

#include "Kestrin/KestrinTS.h"

namespace TS::Kestrin
{
CFileLoaders DefaultFileLoaders();
} // namespace TS::Kestrin
