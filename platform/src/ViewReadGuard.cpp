// The bus-error handler of guarded view reads: a fault on a thread inside a guarded read jumps back to
// that read's start; any other fault goes to the handler that was installed before.

#include "platform/ViewReadGuard.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <mutex>

namespace Platform
{
namespace
{
// The jump of the innermost guarded read of this thread; null outside one.
thread_local sigjmp_buf* t_jump = nullptr;

std::mutex g_installLock;
struct sigaction g_previous
{
};
std::atomic<bool> g_installed{false};

void OnBusError(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* jump = t_jump)
    {
        t_jump = nullptr;
        // The handler asks for no mask of its own (SA_NODEFER, an empty mask), so the thread's mask is
        // the one of the guarded read and the jump need not restore it; a handler that runs ours on its
        // own terms (a sanitizer's) may have blocked the signal all the same, which would make the next
        // bus error end the process: it is unblocked before the jump.
        sigset_t busError;
        sigemptyset(&busError);
        sigaddset(&busError, SIGBUS);
        ::pthread_sigmask(SIG_UNBLOCK, &busError, nullptr);
        siglongjmp(*jump, 1);
    }
    const struct sigaction previous = g_previous;
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
    {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
    {
        previous.sa_handler(signal);
        return;
    }
    // The fault comes again when the instruction is retried, now under the default action; a sent
    // signal is raised again.
    ::sigaction(SIGBUS, &previous, nullptr);
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
}

bool Ours(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &OnBusError;
}
} // namespace

int InstallViewReadGuard() noexcept
{
    std::lock_guard lock(g_installLock);
    struct sigaction current
    {
    };
    if (::sigaction(SIGBUS, nullptr, &current) != 0)
        return errno;
    if (Ours(current))
    {
        g_installed.store(true);
        return 0;
    }
    struct sigaction action
    {
    };
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    g_previous = current;
    if (::sigaction(SIGBUS, &action, nullptr) != 0)
        return errno;
    g_installed.store(true);
    return 0;
}

bool ViewReadGuardOverDefault() noexcept
{
    std::lock_guard lock(g_installLock);
    struct sigaction current
    {
    };
    if (::sigaction(SIGBUS, nullptr, &current) != 0 || !Ours(current))
        return false;
    return (g_previous.sa_flags & SA_SIGINFO) == 0 && g_previous.sa_handler == SIG_DFL;
}

void KeepViewReadGuardOnTop() noexcept
{
    if (g_installed.load(std::memory_order_acquire))
        InstallViewReadGuard();
}

bool GuardedViewRead(void (*read)(void*), void* context) noexcept
{
    if (!g_installed.load(std::memory_order_acquire))
        InstallViewReadGuard();
    sigjmp_buf jump;
    sigjmp_buf* const outer = t_jump;
    if (sigsetjmp(jump, 0) != 0)
    {
        t_jump = outer;
        return false;
    }
    t_jump = &jump;
    read(context);
    t_jump = outer;
    return true;
}

} // namespace Platform
