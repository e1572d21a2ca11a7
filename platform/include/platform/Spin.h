#pragma once

// Bounded busy waiting for the threads of a latency path. A thread that has just done work looks for the
// next piece for a short while before it sleeps: a sleep costs a system call to the thread that brings
// the work and a context switch to both, and on a virtual machine each of those is several microseconds.

#include <chrono>

namespace Platform
{

// True when a spin may pay now: this process may run on at least four processors (with fewer, a spinning
// thread takes the processor from the thread that would bring its work) and, over the last sampling
// interval (IDLE_SAMPLE_INTERVAL), those processors were idle for at least one processor's worth of the
// time. On a machine another job keeps busy a spinning thread only takes turns from it, and it is then
// put behind it each time it wakes: the callers sleep at once. Until a first interval was measured the
// processors count as busy.
bool SpinAllowed();

// How often SpinAllowed() looks at the processors' idle time again (one read of /proc/stat).
constexpr std::chrono::milliseconds IDLE_SAMPLE_INTERVAL{50};

// While one lives, SpinAllowed() answers by the processor count alone: for tests of code that spins,
// whose outcome must not depend on how busy the machine is. Nests; process-wide.
class IgnoreSpinLoad
{
public:
    IgnoreSpinLoad();
    ~IgnoreSpinLoad();
    IgnoreSpinLoad(const IgnoreSpinLoad&) = delete;
    IgnoreSpinLoad& operator=(const IgnoreSpinLoad&) = delete;
};

// Tells the processor that the caller is in a spin loop (it yields the core's resources meanwhile).
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Calls ready() until it returns true or the budget has passed; its last answer. A budget of zero (or
// spinning not allowed now, SpinAllowed()) asks once.
template <class Ready> bool SpinUntil(Ready&& ready, std::chrono::nanoseconds budget)
{
    if (ready())
        return true;
    if (budget.count() <= 0 || !SpinAllowed())
        return false;
    const auto end = std::chrono::steady_clock::now() + budget;
    for (;;)
    {
        // The clock is read every few rounds: a read costs more than a look at the work.
        for (int i = 0; i < 16; ++i)
        {
            CpuRelax();
            if (ready())
                return true;
        }
        if (std::chrono::steady_clock::now() >= end)
            return ready();
    }
}

} // namespace Platform
