#pragma once
// Internals shared by the thread, event and timer sources (and their tests).

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Library::Thread::Detail
{
// One descriptor of a multi-wait. A consumed entry (auto-reset event, timer) is read when it ends the
// wait, so it ends only one wait; the others (manual-reset events, thread ends) stay readable.
struct WaitItem
{
    int fd;
    bool consume;
};

constexpr std::size_t kMaxWaitItems = 64;
constexpr int kWaitTimedOut = -1;
constexpr int kWaitFailed = -2;

// Waits for any (the lowest ready index is answered) or for all (answers 0) of the items; 0 ms waits
// without limit. kWaitTimedOut or kWaitFailed otherwise; an empty list, more than 64 items, a negative
// or closed descriptor fail.
int WaitForItems(const WaitItem* items, std::size_t count, bool waitAll, unsigned ms);

// Non-blocking eventfd, readable at once when `signalled`; -1 on failure.
int CreateEventFd(bool signalled);
// Makes the eventfd readable.
bool SignalFd(int fd);
// Empties an eventfd (or reads a timerfd's expiries); true also when there was nothing to read.
bool DrainFd(int fd);

// InterruptibleSleep with the sleeping step supplied by the caller.
void InterruptibleSleepWith(unsigned ms, const std::function<bool()>& stop,
                            const std::function<void(unsigned)>& sleep);

// Seconds since 1970 of a local date yyyymmdd and time hhmmss; the daylight-saving rule of the target
// moment applies. False when the values do not form a valid moment.
bool LocalDateTimeToEpoch(uint32_t date, uint32_t time, int64_t& seconds);
} // namespace Library::Thread::Detail
