/*
 * Calls observers at their daily start and stop times through two timers each. Subscribe turns the
 * times of day into delays and arms both timers; OnTimer later passes each call to HandleStart or
 * HandleStop by the kind in its key. A completed stop removes the subscription, so an observer
 * must subscribe again for the next window. m_observersLock guards the set of observers, and
 * waiting for running calls is done without it, because a stop call needs that lock.
 */
#include "Kernel/StartStopScheduler.h"

#include "KernelMessages.h"

#include <memory>

namespace TS
{
namespace
{
constexpr uint32_t kDayMs = 86400000;

// Expects a valid hhmmss value: 93015 is split into 9, 30 and 15 and gives 34215000.
uint32_t ToMilliseconds(uint32_t hhmmss)
{
    return ((hhmmss / 10000) * 3600 + (hhmmss / 100 % 100) * 60 + hhmmss % 100) * 1000;
}

std::string Framed(const char* word, const std::string& name)
{
    return std::string(word) + " [" + name + "]";
}
} // namespace

// Checks each pair of digits, not just the size of the number: 235959 passes, while 240000 fails
// on the hours and 96000 on its 60 minutes.
bool IsValidTimeOfDay(uint32_t hhmmss)
{
    return hhmmss / 10000 < 24 && hhmmss / 100 % 100 < 60 && hhmmss % 100 < 60;
}

// Returns the milliseconds from now to the start and to the stop. A start delay of 0 means that
// now lies inside the window. Equal times stand for a window of a whole day that begins at once.
StartStopDelays ComputeStartStopDelays(uint32_t start, uint32_t stop, uint32_t now)
{
    const uint32_t s = ToMilliseconds(start);
    const uint32_t e = ToMilliseconds(stop);
    const uint32_t n = ToMilliseconds(now);
    if (s == e)
        return {0, kDayMs};
    if (s < e)
    {
        if (n <= s)
            return {s - n, e - n};
        if (n <= e)
            return {0, e - n};
        // Today's window is over, so both times move to tomorrow. For 090000 to 180000 at 190000
        // the delays are 50400000 and 82800000. Adding the day before subtracting keeps the
        // unsigned values from wrapping.
        return {s + kDayMs - n, e + kDayMs - n};
    }
    // A window over midnight.
    if (n > s)
        return {0, e + kDayMs - n};
    if (n <= e)
        return {0, e - n};
    return {s - n, e + kDayMs - n};
}

CStartStopScheduler& CStartStopScheduler::Instance()
{
    static CStartStopScheduler instance(ProcessSchedulerOwner());
    return instance;
}

// Delegates first, so the clock is set up before m_owner is pointed at the given owner. Only the
// address is kept, so the owner must outlive the scheduler.
CStartStopScheduler::CStartStopScheduler(CSchedulerOwner& owner) : CStartStopScheduler()
{
    m_owner = &owner;
}

CStartStopScheduler::CStartStopScheduler(NowFunction now) : m_now(std::move(now))
{
    // Calling an empty function object would throw, so the system clock stands in for it.
    if (!m_now)
        m_now = [] { return Library::Utils::CDateTime::Now(); };
}

CStartStopScheduler::~CStartStopScheduler()
{
    // Before this object's parts go: no call may reach OnTimer afterwards.
    UnregisterAll();
}

bool CStartStopScheduler::SetOwner(CGlobalData* owner)
{
    return m_owner->Set(owner);
}

bool CStartStopScheduler::ReleaseOwner(const CGlobalData* owner)
{
    return m_owner->Release(owner);
}

CGlobalData* CStartStopScheduler::GetOwner() const
{
    return m_owner->Get();
}

bool CStartStopScheduler::IsSubscribed(IStartStopObserver* observer) const
{
    std::lock_guard<std::recursive_mutex> guard(m_observersLock);
    return m_observers.count(observer) != 0;
}

// Refuses a null observer, a missing owner, a duplicate and an invalid time by returning false; a
// failure to arm a timer is thrown on after the clean-up.
bool CStartStopScheduler::Subscribe(IStartStopObserver* observer)
{
    std::unique_lock<std::recursive_mutex> lock(m_observersLock);
    if (observer == nullptr || GetOwner() == nullptr || m_observers.count(observer) != 0)
        return false;
    const std::string name = observer->GetName();
    const uint32_t start = observer->GetStartTime();
    const uint32_t stop = observer->GetStopTime();
    if (!IsValidTimeOfDay(start) || !IsValidTimeOfDay(stop))
    {
        Kernel::PostError(Syslog::Error::ErrorFreeText,
                          "Subscribing [" + name + "] refused: start " + std::to_string(start) + " or stop " +
                              std::to_string(stop) + " is not a time of day hhmmss");
        return false;
    }
    Kernel::PostInfo(Syslog::Info::SubscribeOnStartStop, name, start, stop);
    // Inserted before the timers are armed, with the lock still held. A stop call that fires at
    // once then waits at its own lock and finds the observer in the set.
    m_observers.insert(observer);
    const StartStopDelays delays = ComputeStartStopDelays(start, stop, m_now().TimeAsInt());
    Kernel::PostInfo(Syslog::Info::TimeToStart, name, delays.start);
    Kernel::PostInfo(Syslog::Info::TimeToStop, name, delays.stop);
    try
    {
        Register(
            std::make_shared<CQtTimerContext>(TTimerObserverId{TTimerObserverId::kStart, observer}, this),
            delays.start, 0);
        Register(std::make_shared<CQtTimerContext>(TTimerObserverId{TTimerObserverId::kStop, observer}, this),
                 delays.stop, 0);
    }
    catch (...)
    {
        // Half a subscription is none: the start timer may already have been armed.
        const Handles handles = RemoveSubscription(observer);
        // The lock must be free before waiting: a stop call blocked on it would never finish, and
        // neither would the wait.
        lock.unlock();
        WaitForCalls(handles);
        throw;
    }
    return true;
}

bool CStartStopScheduler::Unsubscribe(IStartStopObserver* observer)
{
    Handles handles{};
    {
        std::lock_guard<std::recursive_mutex> guard(m_observersLock);
        if (m_observers.count(observer) == 0)
            return false;
        handles = RemoveSubscription(observer);
    }
    // Outside the lock: a running stop call takes it.
    WaitForCalls(handles);
    return true;
}

// The caller must hold m_observersLock. The handles are read before unregistering and returned so
// that the caller can wait on them. No wait happens here, because HandleStop comes this way from
// inside a timer call and would wait for itself.
CStartStopScheduler::Handles CStartStopScheduler::RemoveSubscription(IStartStopObserver* observer)
{
    m_observers.erase(observer);
    Handles handles{};
    const uint16_t kinds[] = {TTimerObserverId::kStart, TTimerObserverId::kStop};
    // Position i ties a kind to its handle, so kinds needs as many entries as Handles. A handle of
    // 0 means that no such timer was found.
    for (std::size_t i = 0; i < handles.size(); ++i)
    {
        const TTimerObserverId key{kinds[i], observer};
        handles[i] = FindHandle(key);
        if (handles[i] != 0)
            Unregister(key, false);
    }
    return handles;
}

void CStartStopScheduler::WaitForCalls(const Handles& handles)
{
    for (const Handle handle : handles)
        WaitForCall(handle);
}

void CStartStopScheduler::OnTimer(Library::Thread::CQtContext<TTimerObserverId>* context)
{
    if (context == nullptr)
        return;
    const TTimerObserverId key = context->GetId();
    if (key.observer == nullptr)
        return;
    if (key.kind == TTimerObserverId::kStart)
        HandleStart(*key.observer);
    else if (key.kind == TTimerObserverId::kStop)
        HandleStop(*key.observer);
}

void CStartStopScheduler::HandleStart(IStartStopObserver& observer)
{
    if (observer.IsRunning())
        return;
    Kernel::PostInfo(Syslog::Info::InfoFreeText, Framed("STARTING", observer.GetName()));
    observer.OnStart();
    // Set only after OnStart returns. If OnStart throws, the observer does not count as started.
    observer.m_running.store(true, std::memory_order_release);
}

void CStartStopScheduler::HandleStop(IStartStopObserver& observer)
{
    if (!observer.IsRunning())
        return;
    Kernel::PostInfo(Syslog::Info::InfoFreeText, Framed("STOPPING", observer.GetName()));
    // Cleared before OnStop, so the observer already reads as not running inside its own stop
    // handler, and stays so if that handler throws.
    observer.m_running.store(false, std::memory_order_release);
    observer.OnStop();
    // Taken only after OnStop, so the observer's code runs without this lock. The set is checked
    // again because the subscription may have been removed in the meantime.
    std::lock_guard<std::recursive_mutex> guard(m_observersLock);
    if (m_observers.count(&observer) != 0)
        RemoveSubscription(&observer);
}
} // namespace TS
