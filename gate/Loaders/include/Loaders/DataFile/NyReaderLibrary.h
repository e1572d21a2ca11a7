#pragma once
// The reader library the data-file mode reads through: libnyreader.so, loaded at run time and reached only
// through INyReaderLibrary (Kestrin/NyReader.h). When it cannot be loaded, the library in place is the
// absent one: every initialisation fails with its error text, which says why, and every walk stops at once.

#include "Kestrin/NyReader.h"

#include <memory>
#include <string>

namespace TS::Kestrin
{
// The file name the reader library is loaded by: beside the program first, then the library path.
inline constexpr const char* NyReaderLibraryName = "libnyreader.so";

// Loads the reader library of that name (or path) and resolves its entry points and accessors; when it
// cannot be loaded or lacks an export, the absent library whose error names the cause.
std::shared_ptr<INyReaderLibrary> LoadNyReaderLibrary(const std::string& name = NyReaderLibraryName);

// The library in place when the reader library cannot be loaded: every call fails with
// "the data-file reader library is not available" and the reason, when one is given.
std::shared_ptr<INyReaderLibrary> MakeAbsentNyReaderLibrary(const std::string& reason = {});
} // namespace TS::Kestrin
