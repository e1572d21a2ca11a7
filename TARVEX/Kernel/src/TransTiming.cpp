/*
 * Keeps the time stamps of one transaction and writes the differences between them, divided by
 * 1000, as one syslog message; Report takes the end stamp itself before the text is made.
 */
#include "Kernel/TransTiming.h"

#include "Kernel/ElapsedTime.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"

#include <sstream>

namespace TS::Kernel
{
CTransTiming::CTransTiming(uint32_t number) : m_number(number), m_start(Now()) {}

double CTransTiming::Now()
{
    return ElapsedMicroseconds();
}

void CTransTiming::SetStamps(double start, double beforeSend, double afterSend, double end)
{
    m_start = start;
    m_beforeSend = beforeSend;
    m_afterSend = afterSend;
    m_end = end;
}

std::string CTransTiming::Text(uint16_t transId, const std::string& connectionId) const
{
    // A default stream: the C locale and six significant digits.
    std::ostringstream text;
    if (transId != 0)
        text << "TransId: " << transId;
    if (!connectionId.empty())
        text << ", ConnId=" << connectionId << " ";
    text << "[ALL=" << (m_end - m_start) / 1000.0 << "] ";
    // A zero send stamp leaves only the total in the text. With the stamps 1000, 1500, 3500 and
    // 4000 the parts are 0.5, 2 and 0.5, and ALL is 3.
    if (m_beforeSend != 0 && m_afterSend != 0)
        text << "[PRE=" << (m_beforeSend - m_start) / 1000.0 << "] "
             << "[SEND=" << (m_afterSend - m_beforeSend) / 1000.0 << "] "
             << "[POST=" << (m_end - m_afterSend) / 1000.0 << "]";
    return text.str();
}

void CTransTiming::Report(uint16_t transId, const std::string& connectionId)
{
    // Must come before Text, which reads m_end for ALL and POST.
    m_end = Now();
    auto message = NewSyslogInfo(Syslog::Info::TransTimingReport, g_Syslog);
    message = AppendSyslogParam(std::move(message), m_number);
    message = AppendSyslogParam(std::move(message), Text(transId, connectionId));
    CSyslog::Submit(std::move(message), g_Syslog);
}
} // namespace TS::Kernel
