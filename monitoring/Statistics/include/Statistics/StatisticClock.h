#pragma once
// What the statistics module reads time from and waits on: the steady clock of the event stamps, the
// local wall clock of the send grid, and the send timer that fires once at a local date and time on the
// thread that waits on it. The system forms run the gateway; tests hand in their own so that no test
// waits out an interval.

#include "foundation/Thread/WaitTimer.h"
#include "foundation/Utils/DateTime.h"

#include <cstdint>
#include <memory>

namespace TS::Statistic
{
class IStatisticClock
{
public:
    virtual ~IStatisticClock() = default;
    // Nanoseconds of the monotonic steady clock; never 0 (0 stands for "now" in the event reports).
    virtual int64_t SteadyNow() const = 0;
    // The local wall clock.
    virtual Library::Utils::CDateTime LocalNow() const = 0;
};

// The results of Wait are those of Library::Thread::CWaitTimer::Wait: 2 the timer fired and OnTimer ran
// on the waiting thread, 1 it fired with no workflow, 0 the stop event, 3 and 4 the other two events,
// -1 time-out or failure.
class ISendTimer
{
public:
    virtual ~ISendTimer() = default;
    // True when the timer and its events exist (the timer can be armed).
    virtual bool IsUsable() const = 0;
    // Arms one expiry at local date yyyymmdd and time hhmmss that calls the workflow's OnTimer on the
    // waiting thread; false when the workflow is null or arming was refused (the timer reports why).
    virtual bool SetAt(uint32_t date, uint32_t time, Library::Thread::IWtGlobalWorkflow* workflow) = 0;
    // Waits at most `ms` milliseconds (0: no limit) for the timer or one of its events.
    virtual int Wait(unsigned ms) = 0;
    // Disarms and sets the stop event, so that a Wait in progress ends; with `cancel` also cancels the
    // pending expiry.
    virtual void Stop(bool cancel) = 0;
};

// The steady clock and the local wall clock of the system.
class CSystemStatisticClock : public IStatisticClock
{
public:
    int64_t SteadyNow() const override;
    Library::Utils::CDateTime LocalNow() const override;
};

// The send timer over Library::Thread::CWaitTimer.
class CSystemSendTimer : public ISendTimer
{
public:
    bool IsUsable() const override;
    bool SetAt(uint32_t date, uint32_t time, Library::Thread::IWtGlobalWorkflow* workflow) override;
    int Wait(unsigned ms) override;
    void Stop(bool cancel) override;

private:
    Library::Thread::CWaitTimer m_timer;
};
} // namespace TS::Statistic
