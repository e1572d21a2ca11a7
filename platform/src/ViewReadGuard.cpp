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
// The jump of the innermost guarded read of this thread; null outside one. Initial-exec: the handler
// reads it at a fixed offset from the thread pointer, also in a library loaded at run time, where a
// thread variable of the default model is made on the thread's first access (an allocation, which a
// signal handler must never make).
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* t_jump = nullptr;

std::mutex g_installLock;
struct sigaction g_previous
{
};
std::atomic<bool> g_installed{false};

// A bus error that the thread's own access raised (a page the file no longer has), not one sent by
// kill, tgkill or sigqueue, nor a machine-check report.
bool IsAccessFault(const siginfo_t* info)
{
    return info != nullptr &&
           (info->si_code == BUS_ADRERR || info->si_code == BUS_OBJERR || info->si_code == BUS_ADRALN);
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    // A sent bus error is no fault of the read: it goes where it would go without the guard.
    sigjmp_buf* const jump = IsAccessFault(info) ? t_jump : nullptr;
    if (jump != nullptr)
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
    // A sent signal that the process ignores stays ignored, and the guard in place.
    if (previous.sa_handler == SIG_IGN && !IsAccessFault(info))
        return;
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
