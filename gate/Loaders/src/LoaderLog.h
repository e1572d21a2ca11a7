#pragma once
// Posting catalog messages of the loaders in one call: the level's builder, one parameter per
// placeholder in order, submitted to the global log.

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"

#include <cstdint>
#include <utility>

namespace TS::Kestrin::LoaderLog
{
template <typename... Args> void Post(SyslogDataPtr message, Args&&... args)
{
    ((message = AppendSyslogParam(std::move(message), std::forward<Args>(args))), ...);
    CSyslog::Submit(std::move(message), g_Syslog);
}

template <typename... Args> void Error(uint32_t code, Args&&... args)
{
    Post(NewSyslogError(code, g_Syslog), std::forward<Args>(args)...);
}

template <typename... Args> void Warning(uint32_t code, Args&&... args)
{
    Post(NewSyslogWarning(code, g_Syslog), std::forward<Args>(args)...);
}

template <typename... Args> void Info(uint32_t code, Args&&... args)
{
    Post(NewSyslogInfo(code, g_Syslog), std::forward<Args>(args)...);
}
} // namespace TS::Kestrin::LoaderLog
