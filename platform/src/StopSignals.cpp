/*
 * Turns stop signals into calls of a function on an ordinary thread, where it is free of a signal
 * handler's limits. The signals must be blocked first, so that they stay pending for the signalfd;
 * the watcher's thread then polls that descriptor beside an eventfd that the destructor uses to
 * end it.
 */
#include "platform/StopSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace Platform
{
namespace
{
sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPWR})
        sigaddset(&set, signal);
    return set;
}
} // namespace

// Affects the calling thread and the threads it starts later, which inherit the mask. Call it
// before other threads exist, or one of them may take the signal with its usual action.
void BlockStopSignals()
{
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void UnblockStopSignals()
{
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

StopSignalWatcher::StopSignalWatcher(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    const sigset_t set = StopSet();
    m_signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    // Without both descriptors no thread starts; the destructor closes whichever was opened.
    if (m_signalFd < 0 || m_wakeFd < 0)
    {
        std::fprintf(stderr, "stop signals: no signal descriptor (errno %d)\n", errno);
        return;
    }
    m_thread = std::thread([this] { Run(); });
}

// Must not run inside the callback, because the watcher's thread would then join itself.
StopSignalWatcher::~StopSignalWatcher()
{
    if (m_thread.joinable())
    {
        const uint64_t one = 1;
        const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        (void)written;
        m_thread.join();
    }
    if (m_signalFd >= 0)
        ::close(m_signalFd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void StopSignalWatcher::Run()
{
    for (;;)
    {
        pollfd fds[2] = {{m_signalFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "stop signals: poll failed (errno %d)\n", errno);
            return;
        }
        // Looked at before the signal, so a stop signal that arrives together with the wake-up is
        // not reported.
        if ((fds[1].revents & POLLIN) != 0)
            return;
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 && ::read(m_signalFd, &info, sizeof info) == sizeof info)
            m_onSignal(static_cast<int>(info.ssi_signo));
    }
}

} // namespace Platform
