#pragma once
// Timer that fires a callback at a local date and time, on the thread that waits on it.

#include "foundation/Thread/Nocopy.h"

#include <atomic>
#include <cstdint>

namespace Library::Thread
{
// Callback of CWaitTimer, called on the waiting thread when the timer expires.
class IWtGlobalWorkflow
{
public:
    virtual void OnTimer() = 0;

protected:
    ~IWtGlobalWorkflow() = default;
};

// Wait set, in this order: the timer (a CLOCK_REALTIME timerfd), the stop event (auto-reset, not
// signalled), a second event (auto-reset, created signalled) and a third (auto-reset, not signalled).
//
// Results of Wait:
//   2  the timer expired; the callback of the last arming ran on this thread during the wait;
//   1  the timer expired with no callback to run;
//   0  the stop event;
//   3  the second event (so the first Wait on a new timer answers 3 unless the timer expired);
//   4  the third event;
//  -1  time-out or failure.
// One expiry ends one wait; when several entries are ready the lowest position wins.
class CWaitTimer : private CNocopy
{
public:
    CWaitTimer();
    ~CWaitTimer() override;

    // True when the timer and the three events were created.
    bool IsValid() const;

    // Arms one expiry at the local date yyyymmdd and time hhmmss (a past moment expires at once).
    // Resets the stop event first. False, and nothing armed, for a null callback; false with
    // ErrorFreeText logged, and the timer disarmed, for an invalid date or time or a refused arming.
    bool SetAt(uint32_t date, uint32_t time, IWtGlobalWorkflow* callback);
    // First expiry `delay` seconds from now, then one every `period` seconds. Period 0 cancels the
    // timer instead (the answer is whether cancelling succeeded). False for a null callback.
    bool SetPeriodic(uint32_t delay, uint32_t period, IWtGlobalWorkflow* callback);
    // Disarms, sets the stop event, and with `cancel` also cancels the pending expiry.
    void Stop(bool cancel);
    // See the table above; 0 ms waits without limit.
    int Wait(unsigned ms = 0);

private:
    enum : int
    {
        kTimer,
        kStop,
        kSecond,
        kThird,
        kHandleCount
    };

    bool Cancel();

    int m_handles[kHandleCount];
    std::atomic<IWtGlobalWorkflow*> m_callback{nullptr};
    std::atomic<bool> m_armed{false};
};
} // namespace Library::Thread
