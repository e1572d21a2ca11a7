#pragma once

// A queue of timers served by one thread of its own: each timer calls its callback on that thread once
// its due time has passed, and again every period when it has one. Times run on the monotonic clock, so
// setting the date does not move them. Timers due at the same moment run in the order they were armed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Platform
{

class TimerQueue
{
public:
    // Identifies one timer of the queue; never 0.
    using TimerId = std::uint64_t;
    using Callback = std::function<void()>;
    // Told, on the queue's thread, the text of an exception that escaped a callback.
    using FaultHandler = std::function<void(const std::string& what)>;

    // Starts the queue's thread. Without a fault handler escaped exceptions are written to stderr.
    explicit TimerQueue(FaultHandler onFault = {});
    // Deletes every timer, waits for a running callback and joins the thread. A queue must not be
    // destroyed from one of its own callbacks (the thread would return into freed memory): that is
    // reported to the fault handler and ends the program.
    ~TimerQueue();

    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // True while the thread serves the queue.
    bool IsValid() const;

    // A timer that first calls `callback` `dueMs` milliseconds from now, then every `periodMs` (0: once).
    // A timer that has fired its one call stays in the queue, idle, until Change re-arms it or Delete
    // removes it. 0 when the queue is not valid or the callback is empty.
    TimerId Create(Callback callback, std::uint32_t dueMs, std::uint32_t periodMs);
    // Re-arms the timer with a new due time and period; false for an unknown timer.
    bool Change(TimerId id, std::uint32_t dueMs, std::uint32_t periodMs);
    // Removes the timer so that it never starts its callback again. With `wait` also waits until a
    // call of it that is running has returned, except on the queue's own thread, where waiting would
    // wait for itself. False for an unknown timer. The callback object is destroyed once no running
    // call uses it any more.
    bool Delete(TimerId id, bool wait);

    // Waits until a running call of the timer (deleted or not) has returned; returns at once on the
    // queue's own thread.
    void WaitForCall(TimerId id);

    // True on the queue's own thread (inside a callback).
    bool IsQueueThread() const;

private:
    struct Timer;
    using Clock = std::chrono::steady_clock;

    void Serve();
    void RunDue(std::unique_lock<std::mutex>& lock);
    void Report(const std::string& what) const;
    void Schedule(const std::shared_ptr<Timer>& timer, Clock::time_point due);

    FaultHandler m_onFault;
    mutable std::mutex m_mutex;
    // Wakes the thread when the earliest due time changed or the queue stops.
    std::condition_variable m_wake;
    // Wakes waiting deletions when a call returned.
    std::condition_variable m_callDone;
    std::map<TimerId, std::shared_ptr<Timer>> m_timers;
    // Armed timers by due time and arming sequence: (due, sequence) -> timer id.
    std::map<std::pair<Clock::time_point, std::uint64_t>, TimerId> m_due;
    TimerId m_nextId = 1;
    std::uint64_t m_nextSequence = 1;
    // The timer whose callback runs now; 0 when none.
    TimerId m_running = 0;
    bool m_stopping = false;
    bool m_valid = false;
    std::thread m_thread;
    // The thread's id, for the checks made from callbacks; written before the thread takes the lock.
    std::thread::id m_threadId;
};

} // namespace Platform
