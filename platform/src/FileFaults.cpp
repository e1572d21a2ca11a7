/*
 * Lets tests make chosen file steps fail or end the process. Arming fills the counter of one step
 * and raises a global flag; the file code asks InjectedFault before a step and gets 0 or the errno
 * value to report. The flag stays up until ClearFileFaults, even when all armed runs are used.
 */
#include "FileFaults.h"

#include "FaultCounter.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace Platform
{
namespace
{
// One entry per step; LogWrite is the last.
constexpr std::size_t StepCount = static_cast<std::size_t>(FileStep::LogWrite) + 1;

struct Fault
{
    Detail::FaultCounter counter;
    std::atomic<bool> kill{false}; // the armed run ends the process instead of failing
};

Fault g_faults[StepCount];
std::atomic<bool> g_armed{false};

Fault& FaultOf(FileStep step)
{
    return g_faults[static_cast<std::size_t>(step) % StepCount];
}
} // namespace

void FailFileStep(FileStep step, int error, int count, int after)
{
    Fault& fault = FaultOf(step);
    fault.kill.store(false);
    fault.counter.Arm(error, count, after);
    g_armed.store(true);
}

void KillAtFileStep(FileStep step, int after)
{
    // The counter needs a nonzero error to be armed, though the process ends before EIO is
    // returned. With `after` 2, two runs pass and the third kills.
    FailFileStep(step, EIO, 1, after);
    FaultOf(step).kill.store(true);
}

void ClearFileFaults()
{
    for (Fault& fault : g_faults)
    {
        fault.kill.store(false);
        fault.counter.Disarm();
    }
    g_armed.store(false);
}

namespace Detail
{
int InjectedFault(FileStep step) noexcept
{
    // While nothing is armed, a step costs just this one load.
    if (!g_armed.load(std::memory_order_relaxed))
        return 0;
    Fault& fault = FaultOf(step);
    if (!fault.counter.TakeFailure())
        return 0;
    if (fault.kill.load())
        ::kill(::getpid(), SIGKILL);
    return fault.counter.error.load();
}
} // namespace Detail
} // namespace Platform
