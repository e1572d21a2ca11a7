#pragma once
// A doorbell between the threads of one process: one thread sleeps in Wait until another rings. It is a
// pipe, whose wake-up tells the scheduler that the ringing thread is about to wait itself, so that the
// sleeper tends to run next on the ringer's processor, where the data it is handed is still in the
// cache, instead of on an idle processor that must be woken first; a futex wake-up says nothing of the
// kind. One system call for each side.

namespace Platform
{
class Doorbell
{
public:
    // A doorbell that has not rung; Valid tells whether it could be made (the process may be out of
    // descriptors).
    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    bool Valid() const noexcept { return m_read >= 0; }
    // Wakes the thread in Wait, or lets the next Wait return at once; never blocks.
    void Ring();
    // Sleeps until the doorbell rings and takes every ring so far; returns at once when it rang since the
    // last Wait. It may also return without a ring (a signal): the caller looks at its own state again.
    void Wait();
    // As Wait, for at most `timeoutMs` (-1: no limit); true when it rang.
    bool Wait(int timeoutMs);

private:
    int m_read = -1;
    int m_write = -1;
};
} // namespace Platform
