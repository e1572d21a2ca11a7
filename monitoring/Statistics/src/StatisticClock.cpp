/*
 * Puts the platform's monotonic clock, the local time and a system timer behind the interfaces
 * CStatistic works with, so that others can be passed in their place.
 */
#include "Statistics/StatisticClock.h"

#include "platform/Clock.h"

namespace TS::Statistic
{
int64_t CSystemStatisticClock::SteadyNow() const
{
    const auto now = static_cast<int64_t>(Platform::MonotonicNanoseconds());
    // StampOf reads 0 as "no time given", so a reading of 0 becomes 1.
    return now != 0 ? now : 1;
}

Library::Utils::CDateTime CSystemStatisticClock::LocalNow() const
{
    return Library::Utils::CDateTime::Now();
}

bool CSystemSendTimer::IsUsable() const
{
    return m_timer.IsValid();
}

bool CSystemSendTimer::SetAt(uint32_t date, uint32_t time, Library::Thread::IWtGlobalWorkflow* workflow)
{
    return m_timer.SetAt(date, time, workflow);
}

int CSystemSendTimer::Wait(unsigned ms)
{
    return m_timer.Wait(ms);
}

void CSystemSendTimer::Stop(bool cancel)
{
    m_timer.Stop(cancel);
}
} // namespace TS::Statistic
