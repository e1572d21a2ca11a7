#pragma once
// Posting of the gate's catalog messages: one call builds the message of the level, appends the
// parameters in order and submits it to the global diagnostics log.

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <string>
#include <utility>

namespace TS::Kestrin::Log
{
template <typename... Params> void Submit(SyslogDataPtr message, Params&&... params)
{
    ((message = AppendSyslogParam(std::move(message), std::forward<Params>(params))), ...);
    CSyslog::Submit(std::move(message), g_Syslog);
}

template <typename... Params> void Info(uint32_t code, Params&&... params)
{
    Submit(NewSyslogInfo(code, g_Syslog), std::forward<Params>(params)...);
}

template <typename... Params> void Error(uint32_t code, Params&&... params)
{
    Submit(NewSyslogError(code, g_Syslog), std::forward<Params>(params)...);
}

template <typename... Params> void Warning(uint32_t code, Params&&... params)
{
    Submit(NewSyslogWarning(code, g_Syslog), std::forward<Params>(params)...);
}
} // namespace TS::Kestrin::Log
