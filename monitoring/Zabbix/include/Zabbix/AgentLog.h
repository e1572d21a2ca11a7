#pragma once
// The agent's own diagnostics log ("zabbix.log" in the folder "logs", or [ZBX] LogFileName), reopened
// at every start of the agent so that it follows its settings. Every message of the agent goes through
// the writers below, which may be called from any thread at any time; before the log is first opened
// the messages are muted.

#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <utility>

namespace Zabbix
{
namespace Detail
{
// Guards the log against being replaced while a message is made or submitted.
std::shared_mutex& AgentLogLock();
CSyslog& CurrentAgentLog();
} // namespace Detail

// Reopens the agent's log from the program's settings file, section [ZBX], default file "zabbix.log";
// false when it could not be opened.
bool OpenAgentLog();
// The log's file name ("" before it was opened).
std::string AgentLogFileName();
// Waits until what was submitted has been written (at most `ms` milliseconds).
bool FlushAgentLog(unsigned ms);

// Writes a catalog message of the level and code with its parameters, in placeholder order.
template <class... Params> void AgentLog(SyslogLevel level, uint32_t code, const Params&... params)
{
    const std::shared_lock<std::shared_mutex> guard(Detail::AgentLogLock());
    CSyslog& log = Detail::CurrentAgentLog();
    SyslogDataPtr message = level == SyslogLevel::Error  ? NewSyslogError(code, log)
                            : level == SyslogLevel::Info ? NewSyslogInfo(code, log)
                                                         : NewSyslogWarning(code, log);
    ((message = AppendSyslogParam(std::move(message), params)), ...);
    CSyslog::Submit(std::move(message), log);
}

// Free texts: Error 63 "[ERROR] {1}", Info 84 "[INFO] {1}", Warning 26 "[WARNING] {1}" (cut to 2047
// characters); nothing is formatted while the log's mask for the level is empty.
void LogAgentError(const std::string& text);
void LogAgentInfo(const std::string& text);
void LogAgentWarning(const std::string& text);
} // namespace Zabbix
