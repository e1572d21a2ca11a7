#pragma once
// The diagnostic messages of the settings updaters: a catalog message with its text parameters, posted
// to the global diagnostics log.

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <initializer_list>
#include <string>

namespace Library::Updater::Log
{
inline SyslogDataPtr WithTexts(SyslogDataPtr message, std::initializer_list<std::string> parameters)
{
    for (const std::string& parameter : parameters)
        message = AppendSyslogParam(std::move(message), parameter);
    return message;
}

inline void Post(SyslogDataPtr message)
{
    CSyslog::Submit(std::move(message), g_Syslog);
}

inline void Info(uint32_t code, std::initializer_list<std::string> parameters)
{
    Post(WithTexts(NewSyslogInfo(code, g_Syslog), parameters));
}

inline void Error(uint32_t code, std::initializer_list<std::string> parameters)
{
    Post(WithTexts(NewSyslogError(code, g_Syslog), parameters));
}

inline void Warning(uint32_t code, std::initializer_list<std::string> parameters)
{
    Post(WithTexts(NewSyslogWarning(code, g_Syslog), parameters));
}
} // namespace Library::Updater::Log
