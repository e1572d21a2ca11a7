#include "Zabbix/AgentLog.h"

#include "Zabbix/AgentSettings.h"

#include "foundation/Syslog/MessageCodes.h"

#include <memory>

namespace Zabbix
{
namespace
{
// Longest free text, as the agent's format buffer of 2048 bytes allows.
constexpr std::size_t kMaxFreeText = 2047;

std::unique_ptr<CSyslog>& AgentLogSlot()
{
    static std::unique_ptr<CSyslog> log = std::make_unique<CSyslog>();
    return log;
}

void FreeText(SyslogLevel level, uint32_t code, const std::string& text)
{
    {
        const std::shared_lock<std::shared_mutex> guard(Detail::AgentLogLock());
        if (Detail::CurrentAgentLog().GetUrgencyMask(level) == 0)
            return;
    }
    AgentLog(level, code, text.size() > kMaxFreeText ? text.substr(0, kMaxFreeText) : text);
}
} // namespace

std::shared_mutex& Detail::AgentLogLock()
{
    static std::shared_mutex lock;
    return lock;
}

CSyslog& Detail::CurrentAgentLog()
{
    return *AgentLogSlot();
}

bool OpenAgentLog()
{
    // A running log refuses a second set-up, so each start makes a fresh one; the old one writes what
    // it holds and stops when it is destroyed, outside the lock.
    auto fresh = std::make_unique<CSyslog>();
    const bool ok = fresh->Init(nullptr, "", kSettingsSection, "zabbix.log");
    {
        const std::unique_lock<std::shared_mutex> guard(Detail::AgentLogLock());
        AgentLogSlot().swap(fresh);
    }
    return ok;
}

std::string AgentLogFileName()
{
    const std::shared_lock<std::shared_mutex> guard(Detail::AgentLogLock());
    return Detail::CurrentAgentLog().GetLogFileName();
}

bool FlushAgentLog(unsigned ms)
{
    const std::shared_lock<std::shared_mutex> guard(Detail::AgentLogLock());
    return Detail::CurrentAgentLog().Flush(ms);
}

void LogAgentError(const std::string& text)
{
    FreeText(SyslogLevel::Error, Syslog::Error::ErrorFreeText, text);
}

void LogAgentInfo(const std::string& text)
{
    FreeText(SyslogLevel::Info, Syslog::Info::InfoFreeText, text);
}

void LogAgentWarning(const std::string& text)
{
    FreeText(SyslogLevel::Warning, Syslog::Warning::WarningFreeText, text);
}
} // namespace Zabbix
