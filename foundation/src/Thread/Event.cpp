/*
 * Events are eventfds that Set makes readable. A wait consumes an auto-reset event but leaves a
 * manual-reset one readable until Reset. EventsWaiter copies descriptors and modes when built, so
 * its events must stay open while it is used.
 */
#include "foundation/Thread/Event.h"

#include "Thread/Detail.h"

#include "platform/Poll.h"

namespace Library::Thread
{
namespace
{
int ToWaitResult(int r)
{
    if (r >= 0)
        return 1;
    return r == Detail::kWaitTimedOut ? 0 : -1;
}
} // namespace

// An auto-reset event starts set, a manual-reset one reset: Event(true) passes startReset = false,
// so the descriptor is created readable.
Event::Event(bool autoReset) : Event(autoReset, !autoReset) {}

Event::Event(bool autoReset, bool startReset)
    : m_fd(Detail::CreateEventFd(!startReset)), m_autoReset(autoReset)
{
}

Event::~Event()
{
    Close();
}

void Event::Set()
{
    if (m_fd >= 0)
        Detail::SignalFd(m_fd);
}

void Event::Reset()
{
    if (m_fd >= 0 && !m_autoReset)
        Detail::DrainFd(m_fd);
}

int Event::Wait(unsigned ms)
{
    if (m_fd < 0)
        return -1;
    const Detail::WaitItem item{m_fd, m_autoReset};
    return ToWaitResult(Detail::WaitForItems(&item, 1, false, ms));
}

void Event::Close()
{
    if (m_fd < 0)
        return;
    // Closing a descriptor does not wake a thread already polling it, so it is signalled first.
    Detail::SignalFd(m_fd);
    Platform::CloseWaitable(m_fd);
    m_fd = -1;
}

EventsWaiter::EventsWaiter(const std::vector<Event*>& events)
{
    m_handles.reserve(events.size());
    // A null event keeps its place as -1, which makes the whole wait fail.
    for (const Event* e : events)
        m_handles.push_back(e ? Handle{e->m_fd, e->m_autoReset} : Handle{-1, false});
}

int EventsWaiter::WaitAny(unsigned ms)
{
    if (m_handles.empty() || m_handles.size() > Detail::kMaxWaitItems)
        return -1;
    Detail::WaitItem items[Detail::kMaxWaitItems];
    for (std::size_t i = 0; i < m_handles.size(); ++i)
        items[i] = Detail::WaitItem{m_handles[i].fd, m_handles[i].autoReset};
    const int r = Detail::WaitForItems(items, m_handles.size(), false, ms);
    // Counted from 1, as 0 means a time-out: the third event gives r = 2 and answers 3.
    if (r >= 0)
        return r + 1;
    return r == Detail::kWaitTimedOut ? 0 : -1;
}

int EventsWaiter::WaitAll(unsigned ms)
{
    if (m_handles.empty() || m_handles.size() > Detail::kMaxWaitItems)
        return -1;
    Detail::WaitItem items[Detail::kMaxWaitItems];
    for (std::size_t i = 0; i < m_handles.size(); ++i)
        items[i] = Detail::WaitItem{m_handles[i].fd, m_handles[i].autoReset};
    return ToWaitResult(Detail::WaitForItems(items, m_handles.size(), true, ms));
}
} // namespace Library::Thread
