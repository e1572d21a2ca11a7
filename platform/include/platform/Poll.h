#pragma once
// Waiting for descriptors to become ready (poll), and event counters (eventfd) that threads wait on
// with it. Calls answer as the system call does: -1 on a failure, with errno set by the call.

#include <cstddef>
#include <cstdint>

namespace Platform
{
// What a poll asks for and what it found, as bits of PollEntry::wanted and PollEntry::ready.
enum PollEvents : short
{
    PollReadable = 0x001, // data (or a connection, or the end of the peer) to read
    PollWritable = 0x004, // room to write
    PollError = 0x008,    // an error on the descriptor (always reported)
    PollHangUp = 0x010,   // the peer hung up (always reported)
    PollInvalid = 0x020,  // the descriptor is not open (always reported)
};

// One descriptor of a poll: the events wanted, and after the poll the events found.
struct PollEntry
{
    int descriptor = -1;
    short wanted = 0;
    short ready = 0;
};

// Waits until one of the entries is ready, at most `timeoutMs` milliseconds (-1: without limit, 0: only
// looks); one system call, not resumed after an interruption (EINTR). The count of ready entries, 0 when
// the time ran out, or -1.
int Poll(PollEntry* entries, std::size_t count, int timeoutMs) noexcept;

// An event counter closed on exec that never blocks (an eventfd), counting from `initial`; the
// descriptor or -1. Poll sees it readable while its count is not 0.
int OpenEventCounter(std::uint32_t initial) noexcept;
// Adds one to the counter; interrupted writes are resumed. False when the write failed.
bool AddToEventCounter(int counter) noexcept;

enum class CounterTake
{
    Taken,  // the count was taken (it is 0 now)
    Empty,  // the count was 0 already
    Failed, // the read failed
};

// Takes the whole count of the counter (or the expiries of a timer); interrupted reads are resumed.
CounterTake TakeEventCounter(int counter) noexcept;

// A timer of the wall clock closed on exec that never blocks (a timerfd of CLOCK_REALTIME: absolute
// expiries follow changes of the date); the descriptor or -1. Poll sees it readable once it expired.
int OpenWallClockTimer() noexcept;
// Arms the timer: first at `seconds` and `nanoseconds` (both 0 disarms), since 1970 with `absolute`,
// else from now; then every `periodSeconds` (0: once). Expiries not yet taken are dropped. 0 or -1.
int ArmTimer(int timer, bool absolute, std::int64_t seconds, std::int32_t nanoseconds,
             std::int64_t periodSeconds) noexcept;

// Closes an event counter or a timer.
void CloseWaitable(int descriptor) noexcept;
} // namespace Platform
