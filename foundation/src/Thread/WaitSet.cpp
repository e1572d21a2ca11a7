// poll()-based waits over eventfd and timerfd descriptors.
#include "Thread/Detail.h"

#include "platform/Clock.h"
#include "platform/Poll.h"

#include <cerrno>
#include <climits>
#include <cstdint>

namespace Library::Thread::Detail
{
namespace
{
using Platform::PollEntry;
using Take = Platform::CounterTake;

// Three outcomes matter to the waits: Taken, Failed, and Empty, which means that another waiter
// was quicker and is no error.
Take TakeFd(int fd)
{
    return Platform::TakeEventCounter(fd);
}

// The end of a wait, fixed once at construction on the monotonic clock, so a wait that polls
// several times does not start its time anew. Here ms 0 means no limit, not an immediate return.
class Deadline
{
public:
    explicit Deadline(unsigned ms)
        : m_infinite(ms == 0),
          m_end(Platform::MonotonicNanoseconds() + std::uint64_t{ms} * NanosecondsPerMillisecond)
    {
    }

    // Time-out argument of poll(): -1 without limit, otherwise the rest rounded up, at most INT_MAX.
    int PollTimeout() const
    {
        if (m_infinite)
            return -1;
        const std::uint64_t now = Platform::MonotonicNanoseconds();
        // Must come before the subtraction: both values are unsigned, and an end already passed
        // would wrap to a huge rest.
        if (now >= m_end)
            return 0;
        // Rounding down would turn the last fraction of a millisecond into time-out 0 and make the
        // callers spin. With 1200000 ns left, (1200000 + 999999) / 1000000 gives 2.
        const std::uint64_t left = (m_end - now + NanosecondsPerMillisecond - 1) / NanosecondsPerMillisecond;
        // A longer wait is polled in pieces: poll() times out, Expired is still false, and the
        // caller goes round again.
        return left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }

    bool Expired() const { return !m_infinite && Platform::MonotonicNanoseconds() >= m_end; }

private:
    static constexpr std::uint64_t NanosecondsPerMillisecond = 1000000;

    bool m_infinite;
    std::uint64_t m_end; // Platform::MonotonicNanoseconds
};

enum class PollResult
{
    Ready,
    Nothing,
    Failed
};

// Nothing stands for a time-out as well as for an interruption by a signal, so the caller has to
// ask the deadline which of the two it was.
PollResult PollOnce(PollEntry* fds, std::size_t count, int timeout)
{
    // WaitAll reads the flags even after Nothing, so they must also be zero when poll() was
    // interrupted.
    for (std::size_t i = 0; i < count; ++i)
        fds[i].ready = 0;
    const int r = Platform::Poll(fds, count, timeout);
    if (r < 0)
        return errno == EINTR ? PollResult::Nothing : PollResult::Failed;
    if (r == 0)
        return PollResult::Nothing;
    // One bad descriptor fails the whole wait; polling on with it would return at once each time.
    for (std::size_t i = 0; i < count; ++i)
        if (fds[i].ready & (Platform::PollInvalid | Platform::PollError))
            return PollResult::Failed;
    return PollResult::Ready;
}

// With several items ready, the lowest index wins. If other waiters took every ready signal, the
// loop polls again with the time that is left.
int WaitAny(const WaitItem* items, std::size_t count, const Deadline& deadline)
{
    PollEntry fds[kMaxWaitItems];
    for (;;)
    {
        for (std::size_t i = 0; i < count; ++i)
            fds[i] = PollEntry{items[i].fd, Platform::PollReadable, 0};
        const PollResult r = PollOnce(fds, count, deadline.PollTimeout());
        if (r == PollResult::Failed)
            return kWaitFailed;
        if (r == PollResult::Nothing)
        {
            if (deadline.Expired())
                return kWaitTimedOut;
            continue;
        }
        for (std::size_t i = 0; i < count; ++i)
        {
            if (!(fds[i].ready & Platform::PollReadable))
                continue;
            // The signal stays set for later waiters; Thread::Join waits this way on the end of a
            // body.
            if (!items[i].consume)
                return static_cast<int>(i);
            const Take t = TakeFd(items[i].fd);
            if (t == Take::Taken)
                return static_cast<int>(i);
            if (t == Take::Failed)
                return kWaitFailed;
            // Another waiter took it first: look at the next one, then wait again.
        }
    }
}

// Nothing is consumed until a single look finds all items ready, so a wait that times out has
// taken no signal. Success is 0, not an index.
int WaitAll(const WaitItem* items, std::size_t count, const Deadline& deadline)
{
    PollEntry fds[kMaxWaitItems];
    std::size_t slot[kMaxWaitItems];
    for (;;)
    {
        // Which items are ready right now?
        for (std::size_t i = 0; i < count; ++i)
            fds[i] = PollEntry{items[i].fd, Platform::PollReadable, 0};
        if (PollOnce(fds, count, 0) == PollResult::Failed)
            return kWaitFailed;
        std::size_t waiting = 0;
        for (std::size_t i = 0; i < count; ++i)
            if (!(fds[i].ready & Platform::PollReadable))
                slot[waiting++] = i;

        if (waiting == 0)
        {
            // All ready: consume the auto-reset ones together; if another waiter took one meanwhile,
            // give back what was taken and start over.
            std::size_t taken = 0;
            bool complete = true;
            for (; taken < count; ++taken)
            {
                if (!items[taken].consume)
                    continue;
                const Take t = TakeFd(items[taken].fd);
                if (t == Take::Failed)
                    return kWaitFailed;
                if (t == Take::Empty)
                {
                    complete = false;
                    break;
                }
            }
            if (complete)
                return 0;
            // Only the items before the empty one were taken: if the third of three is empty,
            // taken is 2 and items 0 and 1 are signalled again.
            for (std::size_t i = 0; i < taken; ++i)
                if (items[i].consume)
                    SignalFd(items[i].fd);
            continue;
        }

        // Sleep until one of the missing ones becomes ready, then look at all again.
        for (std::size_t k = 0; k < waiting; ++k)
            fds[k] = PollEntry{items[slot[k]].fd, Platform::PollReadable, 0};
        // Only the missing items are polled, since one that is already ready would end the poll at
        // once and turn the wait into a busy loop.
        const PollResult r = PollOnce(fds, waiting, deadline.PollTimeout());
        if (r == PollResult::Failed)
            return kWaitFailed;
        if (r == PollResult::Nothing && deadline.Expired())
            return kWaitTimedOut;
    }
}
} // namespace

// Answers an index (0 when waiting for all), kWaitTimedOut or kWaitFailed. The upper limit on
// count protects the fixed arrays in both waits.
int WaitForItems(const WaitItem* items, std::size_t count, bool waitAll, unsigned ms)
{
    if (items == nullptr || count == 0 || count > kMaxWaitItems)
        return kWaitFailed;
    for (std::size_t i = 0; i < count; ++i)
        if (items[i].fd < 0)
            return kWaitFailed;
    const Deadline deadline(ms);
    return waitAll ? WaitAll(items, count, deadline) : WaitAny(items, count, deadline);
}

int CreateEventFd(bool signalled)
{
    return Platform::OpenEventCounter(signalled ? 1u : 0u);
}

bool SignalFd(int fd)
{
    return Platform::AddToEventCounter(fd);
}

// An empty counter counts as success: the caller wants no signal left, whether or not there was
// one.
bool DrainFd(int fd)
{
    return TakeFd(fd) != Take::Failed;
}
} // namespace Library::Thread::Detail
