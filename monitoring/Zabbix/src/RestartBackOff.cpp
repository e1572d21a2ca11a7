/*
 * Spaces out retries after failures: each failure in a row doubles the pause up to a cap, and a
 * success makes the next attempt due at once.
 */
#include "Zabbix/RestartBackOff.h"

#include <algorithm>

namespace Zabbix
{
bool CRestartBackOff::IsDue(Clock::time_point now) const
{
    return m_pause.count() == 0 || now >= m_next;
}

void CRestartBackOff::Failed(Clock::time_point now)
{
    m_pause = m_pause.count() == 0 ? kFirstPause : std::min(m_pause * 2, kLongestPause);
    m_next = now + m_pause;
}

void CRestartBackOff::Succeeded()
{
    m_pause = std::chrono::seconds(0);
    m_next = {};
}
} // namespace Zabbix
