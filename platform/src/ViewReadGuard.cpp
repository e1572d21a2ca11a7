// The bus-error handler of guarded view reads: a fault inside a shared view of a file, on a thread inside
// a guarded read, jumps back to that read's start; any other fault goes to the handler that was installed
// before.

#include "platform/ViewReadGuard.h"

#include "KnownViews.h"
#include "SignalSafeTable.h"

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

struct ReadingThread
{
    // The thread's pthread_self(); 0 for an entry never taken, LeftEntry for one whose thread ended.
    std::atomic<uintptr_t> self{0};
    std::atomic<sigjmp_buf**> jump{nullptr};
};
constexpr uintptr_t LeftEntry = 1;
// Whether this thread is in the table, and its entry there.
thread_local bool t_entered = false;
thread_local ReadingThread* t_entry = nullptr;

// The table grows by a part when every entry is taken: no thread is ever without one. A forked child
// starts with an empty table (its one thread enters again at its next read), so that none of its new
// threads, which may get the identity of one of the parent's, finds a parent thread's entry.
Detail::SignalSafeTable<ReadingThread> g_readingThreads;
std::mutex g_readingThreadsLock;
std::atomic<std::size_t> g_readingThreadPart{4096};

// A shared view of a file, from its first byte up to the one after its last; both 0 for a free entry.
// A writer makes the sequence odd while it changes the entry, so that the handler never takes the start
// of one view with the end of another.
struct GuardedView
{
    std::atomic<uint32_t> sequence{0};
    std::atomic<uintptr_t> start{0};
    std::atomic<uintptr_t> end{0};
};
constexpr std::size_t GuardedViewPart = 1024;
Detail::SignalSafeTable<GuardedView> g_views;
std::mutex g_viewsLock;

std::mutex g_installLock;
struct sigaction g_previous
{
};
std::atomic<bool> g_installed{false};

uintptr_t Self() noexcept
{
    return reinterpret_cast<uintptr_t>(::pthread_self());
}

// A fork finds none of the guard's locks held by a thread the child will not have.
void PrepareFork() noexcept
{
    g_installLock.lock();
    g_viewsLock.lock();
    g_readingThreadsLock.lock();
}

void ForkedParent() noexcept
{
    g_readingThreadsLock.unlock();
    g_viewsLock.unlock();
    g_installLock.unlock();
}

// The child's one thread is the one that forked: what it kept of the parent's table is dropped, and it
// enters the child's at its next read. The views it inherited stay mapped, and stay known.
void ForkedChild() noexcept
{
    g_readingThreads.DropAll();
    t_entered = false;
    t_entry = nullptr;
    g_readingThreadsLock.unlock();
    g_viewsLock.unlock();
    g_installLock.unlock();
}

// The fork handlers go with the code that registered them: a library unloaded takes its own along.
void HandleForks() noexcept
{
    static const int registered = ::pthread_atfork(&PrepareFork, &ForkedParent, &ForkedChild);
    static_cast<void>(registered);
}

// Takes a free entry of the table for this thread, a new part when all are taken: false only when the
// system has no memory for the part.
bool EnterReadingThread() noexcept
{
    HandleForks();
    const std::lock_guard lock(g_readingThreadsLock);
    const auto unused = [](const ReadingThread& entry)
    {
        const uintptr_t seen = entry.self.load(std::memory_order_relaxed);
        return seen == 0 || seen == LeftEntry;
    };
    ReadingThread* entry = g_readingThreads.Find(unused);
    if (entry == nullptr && g_readingThreads.Grow(g_readingThreadPart.load(std::memory_order_relaxed)))
        entry = g_readingThreads.Find(unused);
    if (entry == nullptr)
        return false;
    entry->jump.store(&t_jump, std::memory_order_relaxed);
    entry->self.store(Self(), std::memory_order_release);
    t_entry = entry;
    return true;
}

// The thread's entry is given up when the thread ends, before its thread variables go.
struct LeaveAtThreadEnd
{
    ~LeaveAtThreadEnd()
    {
        if (t_entered && t_entry != nullptr)
            t_entry->self.store(LeftEntry, std::memory_order_release);
        t_entered = false;
        t_entry = nullptr;
    }
};
thread_local LeaveAtThreadEnd t_leave;

// Where this thread keeps the jump of its innermost guarded read, found in the table; null for a
// thread that never made one. Reads no thread variable by its name.
sigjmp_buf** JumpOfThisThread() noexcept
{
    const uintptr_t self = Self();
    const ReadingThread* entry = g_readingThreads.Find(
        [self](const ReadingThread& e) { return e.self.load(std::memory_order_relaxed) == self; });
    return entry != nullptr ? entry->jump.load(std::memory_order_relaxed) : nullptr;
}

// Writes an entry of the views under its sequence.
void WriteView(GuardedView& entry, uintptr_t start, uintptr_t end) noexcept
{
    const uint32_t sequence = entry.sequence.load(std::memory_order_relaxed);
    entry.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    entry.start.store(start, std::memory_order_relaxed);
    entry.end.store(end, std::memory_order_relaxed);
    entry.sequence.store(sequence + 2, std::memory_order_release);
}

// Whether the address lies inside a shared view of a file that the process has mapped.
bool InsideAView(const void* address) noexcept
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    return g_views.Find(
               [at](const GuardedView& entry)
               {
                   const uint32_t before = entry.sequence.load(std::memory_order_acquire);
                   const uintptr_t start = entry.start.load(std::memory_order_relaxed);
                   const uintptr_t end = entry.end.load(std::memory_order_relaxed);
                   std::atomic_thread_fence(std::memory_order_acquire);
                   return before % 2 == 0 && entry.sequence.load(std::memory_order_relaxed) == before &&
                          start <= at && at < end;
               }) != nullptr;
}

// A bus error that the thread's own access raised (a page the file no longer has), not one sent by
// kill, tgkill or sigqueue, nor a machine-check report.
bool IsAccessFault(const siginfo_t* info)
{
    return info != nullptr &&
           (info->si_code == BUS_ADRERR || info->si_code == BUS_OBJERR || info->si_code == BUS_ADRALN);
}

void OnBusError(int signal, siginfo_t* info, void* context)
{
    // A sent bus error is no fault of the read, nor is a fault outside the shared views (the caller's own
    // memory): they go where they would go without the guard.
    sigjmp_buf** const kept = IsAccessFault(info) ? JumpOfThisThread() : nullptr;
    sigjmp_buf* const jump = kept != nullptr ? *kept : nullptr;
    if (jump != nullptr && InsideAView(info->si_addr))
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

namespace Detail
{
int KnowSharedView(const void* view, std::size_t length) noexcept
{
    const auto start = reinterpret_cast<uintptr_t>(view);
    const std::lock_guard lock(g_viewsLock);
    const auto unused = [](const GuardedView& entry)
    { return entry.end.load(std::memory_order_relaxed) == 0; };
    GuardedView* entry = g_views.Find(unused);
    if (entry == nullptr && g_views.Grow(GuardedViewPart))
        entry = g_views.Find(unused);
    if (entry == nullptr)
        return ENOMEM;
    WriteView(*entry, start, start + length);
    return 0;
}

void ForgetSharedView(const void* view) noexcept
{
    const auto start = reinterpret_cast<uintptr_t>(view);
    const std::lock_guard lock(g_viewsLock);
    GuardedView* entry = g_views.Find(
        [start](const GuardedView& e) {
            return e.end.load(std::memory_order_relaxed) != 0 &&
                   e.start.load(std::memory_order_relaxed) == start;
        });
    if (entry != nullptr)
        WriteView(*entry, 0, 0);
}
} // namespace Detail

void SetReadingThreadPart(std::size_t entries) noexcept
{
    if (entries > 0)
        g_readingThreadPart.store(entries, std::memory_order_relaxed);
}

std::size_t ReadingThreadCapacity() noexcept
{
    return g_readingThreads.Capacity();
}

int InstallViewReadGuard() noexcept
{
    HandleForks();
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
        // The thread's end gives the entry up (its destructor made here, outside the handler).
        static_cast<void>(&t_leave);
        t_entered = EnterReadingThread();
        // No memory left for the table: the read is not made unguarded.
        if (!t_entered)
            return false;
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
