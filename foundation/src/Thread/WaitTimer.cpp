// The waitable timer as a CLOCK_REALTIME timerfd (absolute expiries follow changes of the wall clock)
// polled together with three eventfds. The expiry callback runs inside Wait on the waiting thread.
#include "foundation/Thread/WaitTimer.h"

#include "Thread/Detail.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/LastError.h"

#include "platform/Poll.h"

#include <ctime>

namespace Library::Thread
{
bool Detail::LocalDateTimeToEpoch(uint32_t date, uint32_t time, int64_t& seconds)
{
    if (!Library::Utils::IsValidDate(date) || !Library::Utils::IsValidTimeInt(time))
        return false;
    std::tm tm{};
    tm.tm_year = static_cast<int>(date / 10000) - 1900;
    tm.tm_mon = static_cast<int>(date / 100 % 100) - 1;
    tm.tm_mday = static_cast<int>(date % 100);
    tm.tm_hour = static_cast<int>(time / 10000);
    tm.tm_min = static_cast<int>(time / 100 % 100);
    tm.tm_sec = static_cast<int>(time % 100);
    // The daylight-saving rule of the target moment, not of today, decides its offset.
    tm.tm_isdst = -1;
    tm.tm_wday = -1; // set by a successful conversion (-1 is also a valid result)
    const std::time_t t = std::mktime(&tm);
    if (tm.tm_wday < 0)
        return false;
    seconds = static_cast<int64_t>(t);
    return true;
}

CWaitTimer::CWaitTimer()
{
    m_handles[kTimer] = Platform::OpenWallClockTimer();
    m_handles[kStop] = Detail::CreateEventFd(false);
    m_handles[kSecond] = Detail::CreateEventFd(true);
    m_handles[kThird] = Detail::CreateEventFd(false);
}

CWaitTimer::~CWaitTimer()
{
    for (int fd : m_handles)
        if (fd >= 0)
            Platform::CloseWaitable(fd);
}

bool CWaitTimer::IsValid() const
{
    for (int fd : m_handles)
        if (fd < 0)
            return false;
    return true;
}

bool CWaitTimer::SetAt(uint32_t date, uint32_t time, IWtGlobalWorkflow* callback)
{
    if (callback == nullptr)
        return false;
    if (m_handles[kStop] >= 0)
        Detail::DrainFd(m_handles[kStop]);

    int64_t due = 0;
    if (!Detail::LocalDateTimeToEpoch(date, time, due))
    {
        // A bad schedule must not fire at once: refuse it and drop any earlier arming.
        LogErrorFormatted(63 /* ErrorFreeText */,
                          "SetWaitableTimer refused an invalid due time [date=%u, time=%u]", date, time);
        Cancel();
        m_armed.store(false);
        return false;
    }

    // A moment before 1970 is past as well; it_value 0 would disarm instead of firing.
    const int64_t seconds = due > 0 ? due : 0;
    const int32_t nanoseconds = due > 0 ? 0 : 1;
    m_callback.store(callback);
    const bool ok = Platform::ArmTimer(m_handles[kTimer], true, seconds, nanoseconds, 0) == 0;
    if (!ok)
        LogErrorFormatted(63 /* ErrorFreeText */, "SetWaitableTimer failed [Reason=%s]",
                          Library::Utils::GetLastErrorText().c_str());
    m_armed.store(ok);
    return ok;
}

bool CWaitTimer::SetPeriodic(uint32_t delay, uint32_t period, IWtGlobalWorkflow* callback)
{
    if (callback == nullptr)
        return false;
    if (period == 0)
    {
        m_armed.store(false);
        return Cancel();
    }
    if (m_handles[kStop] >= 0)
        Detail::DrainFd(m_handles[kStop]);

    const int32_t nanoseconds = delay > 0 ? 0 : 1; // at once; 0 would disarm
    m_callback.store(callback);
    const bool ok = Platform::ArmTimer(m_handles[kTimer], false, delay, nanoseconds, period) == 0;
    if (!ok)
        LogErrorFormatted(63 /* ErrorFreeText */, "SetWaitableTimer failed [Reason=%s]",
                          Library::Utils::GetLastErrorText().c_str());
    m_armed.store(ok);
    return ok;
}

void CWaitTimer::Stop(bool cancel)
{
    m_armed.store(false);
    if (m_handles[kStop] >= 0)
        Detail::SignalFd(m_handles[kStop]);
    if (cancel)
        Cancel();
}

bool CWaitTimer::Cancel()
{
    // Re-setting a timerfd also drops expiries not yet read.
    if (Platform::ArmTimer(m_handles[kTimer], false, 0, 0, 0) == 0)
        return true;
    LogErrorFormatted(63 /* ErrorFreeText */, "CancelWaitableTimer failed [Reason=%s]",
                      Library::Utils::GetLastErrorText().c_str());
    return false;
}

int CWaitTimer::Wait(unsigned ms)
{
    Detail::WaitItem items[kHandleCount];
    for (int i = 0; i < kHandleCount; ++i)
        items[i] = Detail::WaitItem{m_handles[i], true};
    switch (Detail::WaitForItems(items, kHandleCount, false, ms))
    {
    case kTimer:
        if (IWtGlobalWorkflow* callback = m_callback.load())
        {
            callback->OnTimer();
            return 2;
        }
        return 1;
    case kStop:
        return 0;
    case kSecond:
        return 3;
    case kThird:
        return 4;
    default:
        return -1;
    }
}
} // namespace Library::Thread
