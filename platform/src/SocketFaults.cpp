/*
 * Keeps one fault counter per socket step and a flag over them all. FailSocketStep arms a counter
 * and raises the flag; InjectedFault, asked before a step runs, uses the counters only while the
 * flag is up.
 */
#include "SocketFaults.h"

#include "FaultCounter.h"

#include <atomic>
#include <cstddef>

namespace Platform
{
namespace
{
// One entry per step; Receive is the last.
constexpr std::size_t SocketStepCount = static_cast<std::size_t>(SocketStep::Receive) + 1;

Detail::FaultCounter g_socketFaults[SocketStepCount];
std::atomic<bool> g_socketsArmed{false};

Detail::FaultCounter& SocketFaultOf(SocketStep step)
{
    // The remainder keeps the index inside the array for any enum value.
    return g_socketFaults[static_cast<std::size_t>(step) % SocketStepCount];
}
} // namespace

void FailSocketStep(SocketStep step, int error, int count, int after)
{
    SocketFaultOf(step).Arm(error, count, after);
    g_socketsArmed.store(true);
}

void ClearSocketFaults()
{
    for (Detail::FaultCounter& fault : g_socketFaults)
        fault.Disarm();
    g_socketsArmed.store(false);
}

namespace Detail
{
int InjectedFault(SocketStep step) noexcept
{
    // Without armed faults a socket step costs just this one load.
    if (!g_socketsArmed.load(std::memory_order_relaxed))
        return 0;
    Detail::FaultCounter& fault = SocketFaultOf(step);
    return fault.TakeFailure() ? fault.error.load() : 0;
}
} // namespace Detail
} // namespace Platform
