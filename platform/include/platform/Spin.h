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

namespace detail
{
// Calls ready() until it returns true or the budget has passed (the first answer was no); its last answer.
template <class Ready> bool SpinLoop(Ready& ready, std::chrono::nanoseconds budget)
{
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
} // namespace detail

// Calls ready() until it returns true or the budget has passed; its last answer. A budget of zero (or
// spinning not allowed now, SpinAllowed()) asks once.
template <class Ready> bool SpinUntil(Ready&& ready, std::chrono::nanoseconds budget)
{
    if (ready())
        return true;
    if (budget.count() <= 0 || !SpinAllowed())
        return false;
    return detail::SpinLoop(ready, budget);
}

// The spin of one waiter that spins only while spinning pays it: a spin that ran out without finding its
// work makes the waiter sleep at once for its next wait, a second one in a row for its next three, and so
// on up to 63, after which one spin looks whether it pays again; one spin that finds its work restores
// spinning on every wait. A waiter whose work comes too late for its spin (or never while it spins) thus
// spins on about one wait in 64. Not for several threads at once.
class AdaptiveSpin
{
public:
    // As SpinUntil, but while the recent spins of this waiter ran out, ready() is asked once.
    template <class Ready> bool Until(Ready&& ready, std::chrono::nanoseconds budget)
    {
        if (ready())
            return true;
        if (budget.count() <= 0 || !SpinAllowed())
            return false;
        if (m_skip > 0)
        {
            --m_skip;
            return false;
        }
        const bool found = detail::SpinLoop(ready, budget);
        if (found)
            m_misses = 0;
        else
        {
            m_misses = m_misses < MAX_MISSES ? m_misses + 1 : MAX_MISSES;
            m_skip = (1u << m_misses) - 1;
        }
        return found;
    }

    // The waits left that sleep at once (for tests).
    unsigned SkipsLeft() const { return m_skip; }

private:
    static constexpr unsigned MAX_MISSES = 6;
    unsigned m_misses = 0;
    unsigned m_skip = 0;
};

} // namespace Platform
