/*
 * Wakes a sleeping thread through a pipe: Ring writes one byte, and either form of Wait blocks on
 * the other end and takes out what has gathered. The ends are stored only once the pipe is fully
 * set up. Ring and Wait restore errno, so the code around them does not see it change.
 */
#include "platform/Doorbell.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Platform
{
Doorbell::Doorbell()
{
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    // A full pipe holds rings enough: the writer never waits for the sleeper.
    const int flags = ::fcntl(ends[1], F_GETFL);
    if (flags < 0 || ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK) != 0)
    {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    m_read = ends[0];
    m_write = ends[1];
}

Doorbell::~Doorbell()
{
    if (m_read >= 0)
        ::close(m_read);
    if (m_write >= 0)
        ::close(m_write);
}

void Doorbell::Ring()
{
    if (m_write < 0)
        return;
    const int saved = errno;
    const char ring = 1;
    ssize_t written = -1;
    do
        written = ::write(m_write, &ring, 1);
    while (written < 0 && errno == EINTR);
    errno = saved; // a full pipe (EAGAIN) has rung already
}

void Doorbell::Wait()
{
    if (m_read < 0)
        return;
    const int saved = errno;
    // Up to 64 gathered rings are taken at once, so several rings may cause one wake-up; a signal
    // can also end the read early.
    char rings[64];
    [[maybe_unused]] const ssize_t taken = ::read(m_read, rings, sizeof rings);
    errno = saved;
}

bool Doorbell::Wait(int timeoutMs)
{
    if (m_read < 0)
        return false;
    const int saved = errno;
    pollfd entry{m_read, POLLIN, 0};
    // A timeout or an interrupted poll gives false, and a negative timeout waits without limit.
    const bool rang = ::poll(&entry, 1, timeoutMs) == 1;
    if (rang)
    {
        char rings[64];
        [[maybe_unused]] const ssize_t taken = ::read(m_read, rings, sizeof rings);
    }
    errno = saved;
    return rang;
}
} // namespace Platform
