#pragma once
// The process-wide start/stop scheduler: calls an observer's OnStart at its daily start time and its
// OnStop at its daily stop time, on the timer queue's thread. One subscription covers one start and one
// stop; an observer that wants the next day's window subscribes again after its stop. Until a global
// data registry fills its owner slot (the process's slot, for the process-wide scheduler) the scheduler
// accepts no observer.

#include "Containers/SchedulerOwner.h"
#include "Kernel/KeyedTimerQueue.h"

#include "foundation/Utils/DateTime.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace TS
{
class CGlobalData;
class CStartStopScheduler;

// What a subscriber of the scheduler provides.
class IStartStopObserver
{
public:
    virtual ~IStartStopObserver() = default;

    // Daily start and stop times, local hhmmss.
    virtual uint32_t GetStartTime() const = 0;
    virtual uint32_t GetStopTime() const = 0;
    virtual void OnStart() = 0;
    virtual void OnStop() = 0;
    // The observer's name in messages.
    virtual std::string GetName() const = 0;

    // Set by the scheduler between the start call and the stop call.
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }

private:
    friend class CStartStopScheduler;
    std::atomic<bool> m_running{false};
};

// Key of one timer: the kind (0 start, 1 stop) first, then the observer's address.
struct TTimerObserverId
{
    static constexpr uint16_t kStart = 0;
    static constexpr uint16_t kStop = 1;

    uint16_t kind = kStart;
    IStartStopObserver* observer = nullptr;

    bool operator<(const TTimerObserverId& other) const
    {
        return kind != other.kind ? kind < other.kind
                                  : std::less<IStartStopObserver*>()(observer, other.observer);
    }
    bool operator==(const TTimerObserverId& other) const
    {
        return kind == other.kind && observer == other.observer;
    }
};

// The context of one start or stop timer: the key it is filed under.
class CQtTimerContext : public Library::Thread::CQtContext<TTimerObserverId>, public TTimerObserverId
{
public:
    CQtTimerContext(const TTimerObserverId& id,
                    Library::Thread::IQtGlobalWorkflow<TTimerObserverId>* receiver)
        : Library::Thread::CQtContext<TTimerObserverId>(receiver), TTimerObserverId(id)
    {
    }
    TTimerObserverId GetId() const override { return *this; }
};

// Milliseconds until the start and the stop of a daily window.
struct StartStopDelays
{
    uint32_t start = 0;
    uint32_t stop = 0;
};

// Delays of a window from `start` to `stop` (hhmmss) seen at `now` (hhmmss): equal times start at once
// and stop after a day; a window over midnight (start after stop) runs from the start to the next stop.
StartStopDelays ComputeStartStopDelays(uint32_t start, uint32_t stop, uint32_t now);

// True for an hhmmss value with hours 0-23, minutes and seconds 0-59.
bool IsValidTimeOfDay(uint32_t hhmmss);

class CStartStopScheduler : public Library::Thread::CTimerQueue<TTimerObserverId>,
                            public Library::Thread::IQtGlobalWorkflow<TTimerObserverId>
{
public:
    // The current local time; the process-wide scheduler reads CDateTime::Now.
    using NowFunction = std::function<Library::Utils::CDateTime()>;

    // The process-wide scheduler, made on the first call; it lives until the process ends. Its owner is
    // the process's slot (ProcessSchedulerOwner), which the registry fills.
    static CStartStopScheduler& Instance();

    // A scheduler of its own over the given clock (an empty one reads CDateTime::Now), with an owner
    // slot of its own.
    explicit CStartStopScheduler(NowFunction now = {});
    // Removes every timer, waiting for a running call, and stops the queue's thread.
    ~CStartStopScheduler() override;

    // Stores the owner; whether it is not null.
    bool SetOwner(CGlobalData* owner);
    // Clears the owner when it is `owner` (a registry going away); whether it was.
    bool ReleaseOwner(const CGlobalData* owner);
    CGlobalData* GetOwner() const;

    // Subscribes for one start and one stop (Info 40, 41, 42) and arms both timers. False without an
    // owner, for an observer already subscribed, and for a start or stop time that is not a time of
    // day (Error 63 names it). Throws when a timer cannot be created, leaving the observer unsubscribed.
    bool Subscribe(IStartStopObserver* observer);
    // Removes the observer's timers and subscription; false when it is not subscribed. Outside the
    // queue's thread it also waits for a running call of the observer, so the observer may go once this
    // returns; from inside a call it does not wait.
    bool Unsubscribe(IStartStopObserver* observer);
    bool IsSubscribed(IStartStopObserver* observer) const;

    // A due start or stop timer (queue thread).
    void OnTimer(Library::Thread::CQtContext<TTimerObserverId>* context) override;

private:
    using Handles = std::array<Handle, 2>;

    // Takes the observer out of the set and its two timers out of the queue without waiting; answers
    // the timers' handles. The caller holds m_observersLock.
    Handles RemoveSubscription(IStartStopObserver* observer);
    // Waits for running calls of the timers, unless on the queue's thread.
    void WaitForCalls(const Handles& handles);
    void HandleStart(IStartStopObserver& observer);
    void HandleStop(IStartStopObserver& observer);

    // The process-wide scheduler, over the process's owner slot.
    explicit CStartStopScheduler(CSchedulerOwner& owner);

    NowFunction m_now;
    CSchedulerOwner m_ownSlot;
    CSchedulerOwner* m_owner = &m_ownSlot;
    mutable std::recursive_mutex m_observersLock;
    std::set<IStartStopObserver*> m_observers;
};
} // namespace TS
