#pragma once
// Reading of the gate's numeric settings with a report of what cannot be read: a value that is present
// but holds no number is reported once, naming the file, the section, the key and the text, and the
// value the Windows ini rules give is used.

#include "foundation/IniFile/IniFile.h"

#include "common/Setting.h"

#include <cstdint>
#include <string>

namespace TS::Kestrin
{
// GetInt of the key; Warning "[WARNING] <file>: [section] key = 'text' is not a number; ..." when the
// value is present and is not an optional sign followed by decimal digits.
int32_t ReadIntSetting(const Library::Ini::CIniFile& ini, const std::string& section, const std::string& key,
                       int32_t defaultValue);
// The same for an entry of the gate's table (GateSettings.h), with its default.
int32_t ReadIntSetting(const Library::Ini::CIniFile& ini, const common::Setting& setting);
// The same check for a value already read; true when the text is a number.
bool CheckNumberText(const Library::Ini::CIniFile& ini, const std::string& section, const std::string& key,
                     const std::string& text, const std::string& meaning);
} // namespace TS::Kestrin
