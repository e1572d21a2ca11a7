#pragma once
// Posting catalog messages of the global diagnostics log with their parameters in one call.

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <sstream>
#include <string>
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

// PostError that also answers the message's text with its parameters, for a failure that is told
// elsewhere too; without the log's catalog, the code and the parameters.
template <typename... Params> std::string PostErrorText(uint32_t code, const Params&... params)
{
    SyslogDataPtr message = NewSyslogError(code, g_Syslog);
    ((message = AppendSyslogParam(std::move(message), params)), ...);
    std::string text = g_Syslog.FormatMessageText(*message);
    if (text.empty())
    {
        std::ostringstream out;
        out << "Error " << code;
        ((out << " [" << params << "]"), ...);
        text = out.str();
    }
    CSyslog::Submit(std::move(message), g_Syslog);
    return text;
}
} // namespace Shell
