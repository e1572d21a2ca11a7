#pragma once
// Posting of the gate's catalog messages (the gate object and its loaders): one call builds the message
// of the level, appends the parameters in order and submits it to the global diagnostics log. A level
// the log has switched off costs a mask test: no message is built.

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/Format.h"

#include "common/LogText.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace TS::Kestrin::Log
{
// One parameter by the appenders' types. A text holding a control byte goes in escaped
// (common::EscapeForLog): a file's cell or a record's code cannot end the log line or add lines of its
// own. Every other value goes in as it is.
template <typename T> void AddParam(CSyslogData& message, T&& value)
{
    using Plain = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<Plain, std::string>)
    {
        if (common::HasControlBytes(value))
            return AddSyslogParam(message, common::EscapeForLog(value));
    }
    else if constexpr (std::is_array_v<Plain> &&
                       std::is_same_v<std::remove_cv_t<std::remove_extent_t<Plain>>, char>)
    {
        if (common::HasControlBytes(value))
            return AddSyslogParam(message, common::EscapeForLog(value));
    }
    else if constexpr (std::is_same_v<Plain, const char*> || std::is_same_v<Plain, char*>)
    {
        if (value != nullptr && common::HasControlBytes(value))
            return AddSyslogParam(message, common::EscapeForLog(value));
    }
    AddSyslogParam(message, std::forward<T>(value));
}

template <typename... Params> void Submit(SyslogDataPtr message, Params&&... params)
{
    // The appenders' test, made once for the message.
    if (SyslogKeepsParams(message))
        (AddParam(*message, std::forward<Params>(params)), ...);
    CSyslog::Submit(std::move(message), g_Syslog);
}

// Whether the global log writes messages of the level at all; the log drops every message of a level
// whose mask is 0.
inline bool LevelOn(SyslogLevel level)
{
    return g_Syslog.GetUrgencyMask(level) != 0;
}

template <typename... Params> void Info(uint32_t code, Params&&... params)
{
    if (LevelOn(SyslogLevel::Info))
        Submit(NewSyslogInfo(code, g_Syslog), std::forward<Params>(params)...);
}

template <typename... Params> void Error(uint32_t code, Params&&... params)
{
    if (LevelOn(SyslogLevel::Error))
        Submit(NewSyslogError(code, g_Syslog), std::forward<Params>(params)...);
}

template <typename... Params> void Warning(uint32_t code, Params&&... params)
{
    if (LevelOn(SyslogLevel::Warning))
        Submit(NewSyslogWarning(code, g_Syslog), std::forward<Params>(params)...);
}

// The pattern with its two "%s" filled with the texts, cut to the formatting buffer (2048 bytes).
inline std::string Formatted(const char* pattern, const std::string& first, const std::string& second)
{
    char text[Library::Utils::FormatBufSize];
    return Library::Utils::FormatBuf(text, pattern, first.c_str(), second.c_str());
}
} // namespace TS::Kestrin::Log
