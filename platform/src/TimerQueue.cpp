/*
 * Runs callbacks at their due times, one after another, on a thread of its own. Create and Change
 * file a timer in m_due, sorted by due time, and wake that thread; Serve sleeps until the first
 * entry is due and RunDue makes the call with m_mutex released. The mutex guards both maps, the
 * stop flag and m_running, which Delete and WaitForCall watch to wait out a running call.
 */
#include "platform/TimerQueue.h"

#include "platform/ThreadName.h"

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>
#include <vector>

namespace Platform
{

struct TimerQueue::Timer
{
    TimerId id = 0;
    Callback callback;
    std::uint32_t periodMs = 0;
    // Filed in m_due under this key while armed.
    bool armed = false;
    std::pair<Clock::time_point, std::uint64_t> dueKey;
};

TimerQueue::TimerQueue(FaultHandler onFault) : m_onFault(std::move(onFault))
{
    try
    {
        // Serve takes this lock first, so the new thread handles no timer before m_threadId and
        // m_valid are set.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_thread = std::thread(&TimerQueue::Serve, this);
        m_threadId = m_thread.get_id();
        m_valid = true;
    }
    catch (const std::system_error& error)
    {
        Report(std::string("Timer queue thread could not be started: ") + error.what());
    }
}

TimerQueue::~TimerQueue()
{
    std::map<TimerId, std::shared_ptr<Timer>> taken;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_valid && std::this_thread::get_id() == m_threadId)
        {
            // The thread would return into a freed queue; there is no sound way on.
            Report("Timer queue destroyed from its own callback");
            std::terminate();
        }
        m_stopping = true;
        taken.swap(m_timers);
        m_due.clear();
    }
    m_wake.notify_all();
    // The thread ends once a running call has returned.
    if (m_thread.joinable())
        m_thread.join();
    // `taken` goes here, outside the lock: the callbacks' objects may do anything in their destructors.
}

bool TimerQueue::IsValid() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_valid && !m_stopping;
}

TimerQueue::TimerId TimerQueue::Create(Callback callback, std::uint32_t dueMs, std::uint32_t periodMs)
{
    if (!callback)
        return 0;
    auto timer = std::make_shared<Timer>();
    timer->callback = std::move(callback);
    timer->periodMs = periodMs;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_valid || m_stopping)
            return 0;
        timer->id = m_nextId++;
        m_timers.emplace(timer->id, timer);
        Schedule(timer, Clock::now() + std::chrono::milliseconds(dueMs));
    }
    m_wake.notify_all();
    // The local pointer keeps the timer alive even if its callback has already run and deleted it.
    return timer->id;
}

bool TimerQueue::Change(TimerId id, std::uint32_t dueMs, std::uint32_t periodMs)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        const auto found = m_timers.find(id);
        if (found == m_timers.end())
            return false;
        const std::shared_ptr<Timer>& timer = found->second;
        // A one-shot timer that has fired stays in m_timers unarmed, so it can be armed again
        // here; an armed one must leave m_due first, or its old entry would fire too.
        if (timer->armed)
            m_due.erase(timer->dueKey);
        timer->armed = false;
        timer->periodMs = periodMs;
        Schedule(timer, Clock::now() + std::chrono::milliseconds(dueMs));
    }
    m_wake.notify_all();
    return true;
}

bool TimerQueue::Delete(TimerId id, bool wait)
{
    std::shared_ptr<Timer> timer;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto found = m_timers.find(id);
        if (found == m_timers.end())
            return false;
        timer = std::move(found->second);
        m_timers.erase(found);
        if (timer->armed)
            m_due.erase(timer->dueKey);
        timer->armed = false;
        // A callback deleting its own timer must not wait: m_running is cleared only after that
        // callback returns.
        if (wait && std::this_thread::get_id() != m_threadId)
            m_callDone.wait(lock, [&] { return m_running != id; });
    }
    // Released outside the lock; when a call still runs, the queue's thread releases it afterwards.
    timer.reset();
    return true;
}

void TimerQueue::WaitForCall(TimerId id)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (std::this_thread::get_id() != m_threadId)
        m_callDone.wait(lock, [&] { return m_running != id; });
}

bool TimerQueue::IsQueueThread() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_valid && std::this_thread::get_id() == m_threadId;
}

void TimerQueue::Schedule(const std::shared_ptr<Timer>& timer, Clock::time_point due)
{
    // The sequence number keeps keys unique, so two timers due at the same instant both get an
    // entry and run in the order they were filed. The caller holds m_mutex.
    timer->dueKey = {due, m_nextSequence++};
    timer->armed = true;
    m_due.emplace(timer->dueKey, timer->id);
}

void TimerQueue::Serve()
{
    SetCurrentThreadName("Timer Queue");
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping)
    {
        if (m_due.empty())
        {
            m_wake.wait(lock);
            continue;
        }
        const Clock::time_point first = m_due.begin()->first.first;
        if (first > Clock::now())
        {
            // A notification ends the sleep early, and the loop then looks again for the first due
            // time, which a new timer may have moved forward.
            m_wake.wait_until(lock, first);
            continue;
        }
        RunDue(lock);
    }
}

// Entered and left with the lock held, but released around the callback, so that the callback may
// itself call Create, Change or Delete.
void TimerQueue::RunDue(std::unique_lock<std::mutex>& lock)
{
    const auto first = m_due.begin();
    const TimerId id = first->second;
    m_due.erase(first);
    // The lookup cannot miss: Delete removes a timer from both maps under the same lock.
    std::shared_ptr<Timer> timer = m_timers.at(id);
    timer->armed = false;
    if (timer->periodMs != 0)
    {
        // The next call counts from this due time; a call that overran counts from now instead, so a
        // late queue does not fire a burst of calls.
        const Clock::time_point next = timer->dueKey.first + std::chrono::milliseconds(timer->periodMs);
        // With a period of 100, a call due at 1000 and taken up at 1030 is next due at 1100; taken
        // up at 1250, at 1350. Filing it before the call lets the callback change or delete its
        // own timer.
        Schedule(timer,
                 next > Clock::now() ? next : Clock::now() + std::chrono::milliseconds(timer->periodMs));
    }
    m_running = id;
    lock.unlock();
    try
    {
        timer->callback();
    }
    catch (const std::exception& error)
    {
        Report(error.what());
    }
    catch (...)
    {
        Report("unknown exception");
    }
    // A timer deleted during its call is released here, before a waiting deletion returns.
    timer.reset();
    lock.lock();
    m_running = 0;
    m_callDone.notify_all();
}

// If the handler throws a std::exception, both that failure and the original text go to stderr.
void TimerQueue::Report(const std::string& what) const
{
    if (m_onFault)
    {
        try
        {
            m_onFault(what);
            return;
        }
        catch (const std::exception& error)
        {
            std::fprintf(stderr, "Timer queue: the fault handler failed: %s\n", error.what());
        }
    }
    std::fprintf(stderr, "Timer queue: %s\n", what.c_str());
}

} // namespace Platform
