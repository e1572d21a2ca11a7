// The sinks of the monitoring logger.

#include "Vesk/SysAndZabbixLogger.h"

#include "foundation/Syslog/Syslog.h"

#include <mutex>

namespace Zabbix
{
namespace
{
std::mutex& SinkLock()
{
    static std::mutex lock;
    return lock;
}

MessageSink& MonitoringSink()
{
    static MessageSink sink;
    return sink;
}
} // namespace

MessageSink DefaultMessageSink()
{
    return [](SyslogDataPtr message) { CSyslog::Submit(std::move(message), g_Syslog); };
}

void SetMonitoringMessageSink(MessageSink sink)
{
    const std::lock_guard<std::mutex> guard(SinkLock());
    // Storing an empty sink brings the default one back, because SelectMessageSink tests for that.
    MonitoringSink() = std::move(sink);
}

MessageSink SelectMessageSink()
{
    const std::lock_guard<std::mutex> guard(SinkLock());
    // The sink is returned by value, so the caller can go on using it after the lock is released,
    // even while another thread sets a new one.
    return MonitoringSink() ? MonitoringSink() : DefaultMessageSink();
}
} // namespace Zabbix
