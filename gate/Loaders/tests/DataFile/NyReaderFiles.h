#pragma once
// Helpers of the gate's data-file tests: a fresh copy of the built reader library (its process-wide
// state starts empty whatever ran before in the same process) and the server data files written by
// nygen from a text description.

#include "Kestrin/NyReader.h"
#include "Loaders/DataFile/NyReaderLibrary.h"
#include "nygen/Description.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <memory>
#include <string>

namespace gate_test
{
// Copies libnyreader.so into the folder (under a name of its own) and loads the copy.
inline std::shared_ptr<TS::Kestrin::INyReaderLibrary>
LoadReaderCopy(const testsupport::TempDir& dir, const std::string& name = "libnyreader.so")
{
    const std::string copy = dir / name;
    if (!std::filesystem::exists(copy))
        std::filesystem::copy_file(NYREADER_LIBRARY_PATH, copy);
    return TS::Kestrin::LoadNyReaderLibrary(copy);
}

// The plan of the description's text, for a test to change before the files are written.
inline nygen::Description Describe(const std::string& description)
{
    return nygen::ParseDescription(description, "fixture");
}

// Writes the files of the description (class.ny, data.ny, ...) into the folder.
inline void WriteDataFiles(const testsupport::TempDir& dir, const nygen::Description& description)
{
    nygen::WriteFiles(description, dir.Path());
}
inline void WriteDataFiles(const testsupport::TempDir& dir, const std::string& description)
{
    WriteDataFiles(dir, Describe(description));
}
} // namespace gate_test
