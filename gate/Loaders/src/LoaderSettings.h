#pragma once
// Where the CSV loaders find their files: a name from a setting (default: the loader's file in the
// folder "desc"), resolved against the program's folder, and the delimiter of the gateway settings.

#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"

#include <string>

namespace TS::Kestrin
{
// The full path of the setting's file name, or of "desc/<defaultName>" when the setting is absent.
inline std::string ResolveInputFile(const Library::Ini::CIniFile& settings, const std::string& section,
                                    const std::string& key, const std::string& defaultName)
{
    return Library::FileUtils::GetFullPath(
        settings.GetString(section, key, Library::FileUtils::MakeFilePath("desc", defaultName)));
}

// The first character of [Export] Delim; ';' when the value is empty.
inline char ReadCsvDelimiter(const Library::Ini::CIniFile& settings)
{
    const std::string text = settings.GetString(GateSections::Export, "Delim", ";");
    return text.empty() ? ';' : text.front();
}
} // namespace TS::Kestrin
