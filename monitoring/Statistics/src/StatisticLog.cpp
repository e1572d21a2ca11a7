/*
 * Builds the module's diagnostics from a message code and its parameters and submits them to
 * g_Syslog. Parameters fill the numbered places of the message text in the order they are
 * appended. The message is moved from call to call, so only the latest result may be used.
 */
#include "StatisticLog.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"

namespace TS::Statistic::Log
{
void ParameterSet(const char* section, const char* key, uint32_t seconds)
{
    auto message = NewSyslogInfo(Syslog::Info::ParameterSetToSec, g_Syslog);
    // The inner call runs first, so the section fills {1} and the key {2}.
    message = AppendSyslogParam(AppendSyslogParam(std::move(message), section), key);
    CSyslog::Submit(AppendSyslogParam(std::move(message), seconds), g_Syslog);
}

void ParameterSwitched(const char* section, const char* key, bool enabled)
{
    auto message = NewSyslogInfo(Syslog::Info::ParameterHasBeenED, g_Syslog);
    message = AppendSyslogParam(AppendSyslogParam(std::move(message), section), key);
    CSyslog::Submit(AppendSyslogParam(std::move(message), enabled ? "enabled" : "disabled"), g_Syslog);
}

void InternalError(const std::string& cause)
{
    CSyslog::Submit(
        AppendSyslogParam(NewSyslogError(Syslog::Error::InternalGatewayErrByCause, g_Syslog), cause),
        g_Syslog);
}

void ExceptionCaught(const char* method, const std::string& description)
{
    // The method has to go in before the description to land in {1}.
    auto message = AppendSyslogParam(NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog), method);
    CSyslog::Submit(AppendSyslogParam(std::move(message), description), g_Syslog);
}
} // namespace TS::Statistic::Log
