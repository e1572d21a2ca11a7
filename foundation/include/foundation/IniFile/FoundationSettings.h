#pragma once
// The settings foundation reads from the program's settings file (section, key, default, range): the
// diagnostics log's file, how many older copies it keeps and its urgency masks, and the sockets' traffic
// trace. The sections several modules share are named in SettingsSections.h.

#include "foundation/IniFile/SettingsSections.h"

#include "common/Setting.h"

namespace Library::Ini::FoundationSettings
{
// In the log's own section ([Files] for the diagnostics log, [ZBX] for the monitoring agent's); without
// it the log is the log's file in the folder "logs" beside the program.
inline constexpr common::SettingKey LogFileName{"LogFileName", ""};
// Most older copies a log keeps: every start-up tries as many renames before the log begins.
inline constexpr common::Setting LogDepth{Sections::Files, "LogDepth", "0", {0, 1000}};
// The catalog urgencies written, for each kind of message ("HIGH|LOW|NORMAL" by default; none of the
// debug ones).
inline constexpr common::Setting ErrMsgUrgency{Sections::Files, "ErrMsgUrgency", "HIGH|LOW|NORMAL"};
inline constexpr common::Setting WrnMsgUrgency{Sections::Files, "WrnMsgUrgency", "HIGH|LOW|NORMAL"};
inline constexpr common::Setting InfoMsgUrgency{Sections::Files, "InfoMsgUrgency", "HIGH|LOW|NORMAL"};
inline constexpr common::Setting DebugMsgUrgency{Sections::Files, "DebugMsgUrgency", ""};

// In the section a socket's owner names: the traffic trace, its period in milliseconds and its threshold.
inline constexpr common::SettingKey NetTrace{"NetTrace", "0"};
inline constexpr common::SettingKey NetTracePeriod{"NetTracePeriod", "1000"};
inline constexpr common::SettingKey NetTraceThreshold{"NetTraceThreshold", "1000.0"};
} // namespace Library::Ini::FoundationSettings
