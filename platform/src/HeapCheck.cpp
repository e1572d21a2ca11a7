#include "platform/HeapCheck.h"

#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <initializer_list>

namespace Platform
{
namespace
{
// The small sizes the allocator keeps cached free blocks of, in its steps of 16 bytes, and how many
// blocks of each size are taken: more than its cache holds by default, so that every cached block and
// the first block behind them are taken again.
constexpr std::size_t SMALL_STEP = 16;
constexpr std::size_t SMALL_SIZES = 64;
constexpr std::size_t BLOCKS_PER_SIZE = 8;
// A request that the allocator serves from its bins (below the size it maps on its own), which makes it
// sort the unsorted bin.
constexpr std::size_t BINNED_REQUEST = 96 * 1024;
// The signals at which damage ends the checking child.
constexpr int DAMAGE_SIGNALS[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// The child's exit code for one of those signals sent by another process: this code plus its number.
constexpr int SENT_FROM_OUTSIDE = 64;

std::atomic<void (*)()> g_childStep{nullptr};

bool IsDamageSignal(int number) noexcept
{
    for (const int damage : DAMAGE_SIGNALS)
        if (damage == number)
            return true;
    return false;
}

// A damage signal in the child: one the child raised itself (the allocator's abort) or the kernel sent
// for a fault ends it with that signal (the handler was reset on entry); one another process sent is no
// finding on the heap, and is told apart by the exit code.
void OnDamageSignal(int number, siginfo_t* info, void*) noexcept
{
    const bool own = info->si_code > 0 || info->si_pid == ::getpid();
    if (!own)
        ::_exit(SENT_FROM_OUTSIDE + number);
    ::raise(number);
}

// The checks, in the child: the allocator ends the process at the first damage it finds.
[[noreturn]] void CheckInChild() noexcept
{
    struct sigaction action
    {
    };
    action.sa_sigaction = OnDamageSignal;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int number : DAMAGE_SIGNALS)
        ::sigaction(number, &action, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore); // a damaged heap is reported, not dumped
    if (void (*step)() = g_childStep.load())
        step();
    if (FILE* sink = ::fopen("/dev/null", "w"))
    {
        ::malloc_info(0, sink);
        ::fclose(sink);
    }
    ::malloc_trim(0);
    static void* blocks[SMALL_SIZES][BLOCKS_PER_SIZE];
    for (std::size_t size = 0; size < SMALL_SIZES; ++size)
        for (void*& block : blocks[size])
            block = ::malloc(SMALL_STEP * size + 8);
    ::free(::malloc(BINNED_REQUEST));
    for (auto& row : blocks)
        for (void* block : row)
            ::free(block);
    ::_exit(0);
}

HeapCheckResult VerdictOf(int status) noexcept
{
    HeapCheckResult result;
    if (WIFSIGNALED(status))
    {
        result.signal = WTERMSIG(status);
        result.verdict = IsDamageSignal(result.signal) ? HeapVerdict::Damaged : HeapVerdict::NotChecked;
    }
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        result.verdict = HeapVerdict::Healthy;
    else if (WIFEXITED(status) && IsDamageSignal(WEXITSTATUS(status) - SENT_FROM_OUTSIDE))
        result.signal = WEXITSTATUS(status) - SENT_FROM_OUTSIDE;
    else
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
} // namespace

HeapCheckResult CheckHeap() noexcept
{
    HeapCheckResult failed;
    const pid_t child = ::fork();
    if (child < 0)
    {
        failed.error = errno;
        return failed;
    }
    if (child == 0)
        CheckInChild();
    int status = 0;
    pid_t got = -1;
    do
        got = ::waitpid(child, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != child)
    {
        failed.error = got < 0 ? errno : ECHILD;
        return failed;
    }
    return VerdictOf(status);
}

const char* SignalDescription(int signal) noexcept
{
    const char* text = ::sigdescr_np(signal);
    return text != nullptr ? text : "Unknown signal";
}

void SetHeapCheckChildStep(void (*step)()) noexcept
{
    g_childStep.store(step);
}
} // namespace Platform
