#include "FileFaults.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace Platform
{
namespace
{
// One entry per step; Close is the last.
constexpr std::size_t StepCount = static_cast<std::size_t>(FileStep::Close) + 1;

struct Fault
{
    std::atomic<int> error{0};
    std::atomic<int> remaining{0};
    std::atomic<int> passing{0};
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
    fault.error.store(error);
    fault.passing.store(error != 0 && count > 0 && after > 0 ? after : 0);
    fault.remaining.store(error != 0 && count > 0 ? count : 0);
    g_armed.store(true);
}

void KillAtFileStep(FileStep step, int after)
{
    FailFileStep(step, EIO, 1, after);
    FaultOf(step).kill.store(true);
}

void ClearFileFaults()
{
    for (Fault& fault : g_faults)
    {
        fault.kill.store(false);
        fault.remaining.store(0);
        fault.passing.store(0);
        fault.error.store(0);
    }
    g_armed.store(false);
}

namespace Detail
{
int InjectedFault(FileStep step) noexcept
{
    if (!g_armed.load(std::memory_order_relaxed))
        return 0;
    Fault& fault = FaultOf(step);
    for (int pass = fault.passing.load(); pass > 0;)
    {
        if (fault.passing.compare_exchange_weak(pass, pass - 1))
            return 0;
    }
    int left = fault.remaining.load();
    while (left > 0)
    {
        if (fault.remaining.compare_exchange_weak(left, left - 1))
        {
            if (fault.kill.load())
                ::kill(::getpid(), SIGKILL);
            return fault.error.load();
        }
    }
    return 0;
}
} // namespace Detail
} // namespace Platform
