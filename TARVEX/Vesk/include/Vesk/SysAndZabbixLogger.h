#pragma once
// The monitoring logger: the base through which the kernel manager, the portal managers and the portals
// send their error and state reports. Every message reaches the diagnostics log; while the monitoring
// agent is enabled its text is also kept for the recent-messages metric. The sink is chosen once, when
// the logger is made.

#include "foundation/Syslog/SyslogData.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace Zabbix
{
// Takes ownership of one diagnostic message.
using MessageSink = std::function<void(SyslogDataPtr message)>;

// The program's default sink: submits the message to the global diagnostics log.
MessageSink DefaultMessageSink();
// Installs the sink the monitoring agent offers while it is enabled (its message list in front of the
// diagnostics log); an empty sink goes back to the default. Loggers made afterwards take it.
void SetMonitoringMessageSink(MessageSink sink);
// The sink a logger made now takes: the monitoring agent's when one is installed, else the default.
MessageSink SelectMessageSink();

template <uint32_t MetricId> class CSysAndZabbixLogger
{
public:
    CSysAndZabbixLogger() : m_sink(SelectMessageSink()) {}
    virtual ~CSysAndZabbixLogger() = default;

    // Hands the message to the sink; the logger keeps nothing.
    void Log(SyslogDataPtr message) const
    {
        if (message && m_sink)
            m_sink(std::move(message));
    }

private:
    MessageSink m_sink;
};
} // namespace Zabbix
