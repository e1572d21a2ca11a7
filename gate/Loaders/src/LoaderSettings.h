#pragma once
// Where the CSV loaders find their files: a name from a setting of the gate's table (default: the
// setting's file in the folder "desc"), resolved against the program's folder, and the delimiter of the
// gateway settings. Both are read through the readers the load hands over (CLoaderInputs).

#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"

#include <string>

namespace TS::Kestrin
{
// The full path of the setting's file name, or of "desc/<the setting's default>" when it is absent.
inline std::string ResolveInputFile(const Library::Ini::CIniFile& settings, const common::Setting& file)
{
    return Library::FileUtils::GetFullPath(
        Library::Ini::ReadText(settings, file, Library::FileUtils::MakeFilePath("desc", file.defaultText)));
}

// The first character of [Export] Delim; ';' when the value is empty.
inline char ReadCsvDelimiter(const Library::Ini::CIniFile& settings)
{
    const std::string text = Library::Ini::ReadText(settings, GateSettings::Delimiter);
    return text.empty() ? GateSettings::Delimiter.defaultText[0] : text.front();
}
} // namespace TS::Kestrin
