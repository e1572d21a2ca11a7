#pragma once
// The shell's settings of the program's settings file other than the service host's keys of [Service]
// (Service.h, ServiceSettings): whether a crash writes a full dump of the process.

#include "foundation/IniFile/SettingsSections.h"

#include "common/Setting.h"

namespace Library::ShellSettings
{
// [Files] FullProcessDumps: non-zero writes the whole process into a crash dump, not only its threads.
inline constexpr common::Setting FullProcessDumps{Library::Ini::Sections::Files, "FullProcessDumps", "0"};
} // namespace Library::ShellSettings
