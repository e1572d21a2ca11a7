#pragma once
// Turns at a listening socket for a pool of threads that accept from it themselves. An arrival (or the
// socket's shutdown) wakes one waiting thread, and only while the turn is armed; the wake disarms it. The
// pool keeps it disarmed while a thread of its own is awake to take arrivals from the backlog without
// sleeping, so that a busy pool is not woken for connections it takes anyway. Of the threads waiting, the
// one that began to wait last is woken first, so that a light load stays on the one thread whose caches
// are warm. The turn is a hint: a woken thread may find the connection taken by another, so its accept
// must not block for long (a non-blocking listening socket, or one whose accepts time out).

namespace Platform
{
// How a wait for a turn ended.
enum class TurnWait
{
    Woken,    // by an armed turn, which the wake disarmed
    TimedOut, // or a signal came
    Failed,   // the system refused the wait (the errno value stays)
};

class ListenerTurns
{
public:
    // Turns at the listening socket `listener`, which must outlive them; armed for its shutdown only, until
    // the first Arm or wake. Valid tells whether they could be made (the process may be out of
    // descriptors).
    explicit ListenerTurns(int listener);
    ~ListenerTurns();
    ListenerTurns(const ListenerTurns&) = delete;
    ListenerTurns& operator=(const ListenerTurns&) = delete;

    bool Valid() const noexcept { return m_turns >= 0; }
    // Lets one waiting thread be woken by the next arrival, or at once by one already waiting; an armed
    // turn stays armed. False when the system refused (the errno value stays).
    bool Arm() noexcept;
    // Sleeps until this thread is woken by an armed turn, which that disarms, or `timeoutMs` passed (-1:
    // no limit).
    TurnWait Wait(int timeoutMs) noexcept;

private:
    int m_listener = -1;
    int m_turns = -1;
};
} // namespace Platform
