#pragma once
// Events and waits over several of them. Each event is an eventfd, so waits compose with poll().

#include "foundation/Thread/Nocopy.h"

#include <vector>

namespace Library::Thread
{
class Event : private CNocopy
{
public:
    // Manual-reset and non-signalled when `autoReset` is false; auto-reset and signalled when true.
    explicit Event(bool autoReset);
    // Signalled at once exactly when `startReset` is false.
    Event(bool autoReset, bool startReset);
    // Sets the event (releasing any waiter), then closes it.
    ~Event() override;

    void Set();
    // Clears a manual-reset event; no effect on an auto-reset one.
    void Reset();
    // 1 when signalled (an auto-reset event is consumed), 0 on time-out, -1 on failure or a closed
    // event; 0 ms waits without limit.
    int Wait(unsigned ms = 0);
    // Sets and closes the event without destroying the object.
    void Close();

private:
    friend class EventsWaiter;

    int m_fd = -1;
    bool m_autoReset = false;
};

// Waits of one owner thread over a fixed list of events, which must outlive the waiter.
class EventsWaiter : private CNocopy
{
public:
    explicit EventsWaiter(const std::vector<Event*>& events);

    // 1-based position of the signalled event (the lowest when several are), 0 on time-out, -1 on
    // failure (an empty list, a null event, more than 64); 0 ms waits without limit. Only the event
    // reported is consumed.
    int WaitAny(unsigned ms = 0);
    // 1 once all are signalled at the same time (auto-reset ones are consumed together), 0 on
    // time-out, -1 on failure.
    int WaitAll(unsigned ms = 0);

private:
    struct Handle
    {
        int fd;
        bool autoReset;
    };
    std::vector<Handle> m_handles;
};
} // namespace Library::Thread
