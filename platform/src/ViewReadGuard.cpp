// The bus-error handler of guarded view reads: a fault on a thread inside a guarded read jumps back to
// that read's start; any other fault goes to the handler that was installed before.

#include "platform/ViewReadGuard.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace Platform
{
namespace
{
// The jump of the innermost guarded read of this thread; null outside one. The handler never reads a
// thread variable itself: in a library loaded at run time a thread's block of them is made on the
// thread's first access, an allocation that a signal handler must never make (and the initial-exec
// model, which needs none, takes room of the process's static thread block that libraries loaded again
// and again run out of). A thread enters the address of its jump in the table of reading threads
// before its first guarded read instead, and leaves the table when it ends; the handler finds its own
// thread there.
thread_local sigjmp_buf* t_jump = nullptr;
// Whether this thread is in the table, and its slot there.
thread_local bool t_entered = false;
thread_local std::size_t t_slot = 0;

struct ReadingThread
{
    // The thread's pthread_self(); 0 for a slot never taken, LeftSlot for one whose thread ended.
    std::atomic<uintptr_t> self{0};
    std::atomic<sigjmp_buf**> jump{nullptr};
};
constexpr std::size_t ReadingThreadSlots = 4096;
constexpr uintptr_t LeftSlot = 1;
ReadingThread g_readingThreads[ReadingThreadSlots];

uintptr_t Self() noexcept
{
    return reinterpret_cast<uintptr_t>(::pthread_self());
}

// Where a thread's search of the table starts.
std::size_t FirstSlot(uintptr_t self) noexcept
{
    return static_cast<std::size_t>((self * 0x9E3779B97F4A7C15ull) >> 52) % ReadingThreadSlots;
}

// Takes a free slot for this thread: false when every slot is taken.
bool EnterReadingThread() noexcept
{
    const uintptr_t self = Self();
    for (std::size_t i = 0, slot = FirstSlot(self); i < ReadingThreadSlots;
         ++i, slot = (slot + 1) % ReadingThreadSlots)
    {
        ReadingThread& entry = g_readingThreads[slot];
        uintptr_t seen = entry.self.load(std::memory_order_relaxed);
        if ((seen == 0 || seen == LeftSlot) && entry.self.compare_exchange_strong(seen, self))
        {
            entry.jump.store(&t_jump, std::memory_order_relaxed);
            t_slot = slot;
            return true;
        }
    }
    return false;
}

// The thread's slot is given up when the thread ends, before its thread variables go.
struct LeaveAtThreadEnd
{
    ~LeaveAtThreadEnd()
    {
        if (t_entered)
            g_readingThreads[t_slot].self.store(LeftSlot, std::memory_order_relaxed);
        t_entered = false;
    }
};
thread_local LeaveAtThreadEnd t_leave;

// Where this thread keeps the jump of its innermost guarded read, found in the table; null for a
// thread that never made one. Reads no thread variable by its name.
sigjmp_buf** JumpOfThisThread() noexcept
{
    const uintptr_t self = Self();
    for (std::size_t i = 0, slot = FirstSlot(self); i < ReadingThreadSlots;
         ++i, slot = (slot + 1) % ReadingThreadSlots)
    {
        const uintptr_t seen = g_readingThreads[slot].self.load(std::memory_order_relaxed);
        if (seen == self)
            return g_readingThreads[slot].jump.load(std::memory_order_relaxed);
        if (seen == 0)
            return nullptr;
    }
    return nullptr;
}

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
    sigjmp_buf** const kept = IsAccessFault(info) ? JumpOfThisThread() : nullptr;
    if (sigjmp_buf* const jump = kept != nullptr ? *kept : nullptr)
    {
        *kept = nullptr;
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
    if (!t_entered)
    {
        // The thread's end gives the slot up (its destructor made here, outside the handler).
        static_cast<void>(&t_leave);
        t_entered = EnterReadingThread();
        // More threads at once than the table holds: this one's reads run unguarded.
        if (!t_entered)
        {
            read(context);
            return true;
        }
    }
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
