#pragma once

// Bounded busy waiting for the threads of a latency path. A thread that has just done work looks for the
// next piece for a short while before it sleeps: a sleep costs a system call to the thread that brings
// the work and a context switch to both, and on a virtual machine each of those is several microseconds.

#include <chrono>

namespace Platform
{

// True when this process may run on at least four processors. With fewer, a spinning thread takes the
// processor from the thread that would bring its work, so the callers sleep at once.
bool SpinAllowed();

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
// spinning not allowed) asks once.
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
