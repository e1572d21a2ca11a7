/*
 * Wraps poll, an eventfd counter and a wall-clock timerfd, so that callers can wait for
 * descriptors, wake a waiter and time events in one loop. The counter and the timer are opened
 * non-blocking and close-on-exec, and both are plain descriptors that go into a poll entry and end
 * in CloseWaitable.
 */
#include "platform/Poll.h"

#include <cerrno>
#include <cstddef>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Platform
{
// Poll casts the caller's array to pollfd without copying, which holds only while size, offsets
// and bits agree.
static_assert(sizeof(PollEntry) == sizeof(pollfd) &&
                  offsetof(PollEntry, descriptor) == offsetof(pollfd, fd) &&
                  offsetof(PollEntry, wanted) == offsetof(pollfd, events) &&
                  offsetof(PollEntry, ready) == offsetof(pollfd, revents),
              "a poll entry is a pollfd");
static_assert(PollReadable == POLLIN && PollWritable == POLLOUT && PollError == POLLERR &&
                  PollHangUp == POLLHUP && PollInvalid == POLLNVAL,
              "the poll bits are the system's");

int Poll(PollEntry* entries, std::size_t count, int timeoutMs) noexcept
{
    return ::poll(reinterpret_cast<pollfd*>(entries), static_cast<nfds_t>(count), timeoutMs);
}

int OpenEventCounter(std::uint32_t initial) noexcept
{
    return ::eventfd(initial, EFD_NONBLOCK | EFD_CLOEXEC);
}

bool AddToEventCounter(int counter) noexcept
{
    const std::uint64_t one = 1;
    for (;;)
    {
        const ssize_t n = ::write(counter, &one, sizeof one);
        if (n == static_cast<ssize_t>(sizeof one))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // A counter too full to take one more also ends here, since the descriptor does not block.
        return false;
    }
}

// One read takes the whole count and resets it to zero: after three adds the first call gives
// Taken and the next gives Empty.
CounterTake TakeEventCounter(int counter) noexcept
{
    for (;;)
    {
        std::uint64_t value = 0;
        const ssize_t n = ::read(counter, &value, sizeof value);
        if (n == static_cast<ssize_t>(sizeof value))
            return CounterTake::Taken;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return CounterTake::Empty;
        return CounterTake::Failed;
    }
}

int OpenWallClockTimer() noexcept
{
    return ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
}

// Zero seconds with zero nanoseconds disarms the timer, and a zero period makes it fire once. A
// relative 5 with a period of 60 fires after 5 seconds, then every 60.
int ArmTimer(int timer, bool absolute, std::int64_t seconds, std::int32_t nanoseconds,
             std::int64_t periodSeconds) noexcept
{
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(seconds);
    when.it_value.tv_nsec = static_cast<long>(nanoseconds);
    when.it_interval.tv_sec = static_cast<time_t>(periodSeconds);
    return ::timerfd_settime(timer, absolute ? TFD_TIMER_ABSTIME : 0, &when, nullptr);
}

void CloseWaitable(int descriptor) noexcept
{
    ::close(descriptor);
}
} // namespace Platform
