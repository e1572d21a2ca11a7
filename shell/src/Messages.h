#pragma once
// Posting catalog messages of the global diagnostics log with their parameters in one call.

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <utility>

namespace Shell
{
template <typename... Params> void Post(SyslogDataPtr message, const Params&... params)
{
    ((message = AppendSyslogParam(std::move(message), params)), ...);
    CSyslog::Submit(std::move(message), g_Syslog);
}

template <typename... Params> void PostInfo(uint32_t code, const Params&... params)
{
    Post(NewSyslogInfo(code, g_Syslog), params...);
}

template <typename... Params> void PostWarning(uint32_t code, const Params&... params)
{
    Post(NewSyslogWarning(code, g_Syslog), params...);
}

template <typename... Params> void PostError(uint32_t code, const Params&... params)
{
    Post(NewSyslogError(code, g_Syslog), params...);
}
} // namespace Shell
