#include "platform/ListenerTurns.h"

#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace Platform
{
namespace
{
// Readable (a connection waits) and, without asking, hung up (shut down); delivered to one waiter, which
// disarms the entry until the next Arm.
constexpr unsigned kTurn = EPOLLIN | EPOLLONESHOT;
} // namespace

// The threads wait in one epoll set, whose waiters the kernel wakes one at a time, the last to wait first.
// A one-shot entry wakes no one between its delivery and the next re-arm.
ListenerTurns::ListenerTurns(int listener) : m_listener(listener)
{
    const int turns = ::epoll_create1(EPOLL_CLOEXEC);
    if (turns < 0)
        return;
    epoll_event entry{};
    entry.events = EPOLLONESHOT; // registered without the arrivals (the system adds the hang-up)
    if (::epoll_ctl(turns, EPOLL_CTL_ADD, listener, &entry) != 0)
    {
        const int saved = errno;
        ::close(turns);
        errno = saved;
        return;
    }
    m_turns = turns;
}

ListenerTurns::~ListenerTurns()
{
    if (m_turns >= 0)
        ::close(m_turns);
}

bool ListenerTurns::Arm() noexcept
{
    if (m_turns < 0)
    {
        errno = EBADF;
        return false;
    }
    epoll_event entry{};
    entry.events = kTurn;
    return ::epoll_ctl(m_turns, EPOLL_CTL_MOD, m_listener, &entry) == 0;
}

TurnWait ListenerTurns::Wait(int timeoutMs) noexcept
{
    if (m_turns < 0)
    {
        errno = EBADF;
        return TurnWait::Failed;
    }
    const int saved = errno;
    epoll_event delivered{};
    const int woken = ::epoll_wait(m_turns, &delivered, 1, timeoutMs);
    if (woken < 0 && errno != EINTR)
        return TurnWait::Failed;
    errno = saved;
    return woken == 1 ? TurnWait::Woken : TurnWait::TimedOut;
}
} // namespace Platform
