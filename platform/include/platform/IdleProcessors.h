#pragma once

// Idle time of the processors a process may run on, from the kernel's per-processor time counters: the
// measure of whether a busy wait would take a processor that another thread wants.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Platform
{

// The sum of the idle and iowait counters (clock ticks) of the processors in cpus, read from the text of
// /proc/stat ("cpuN user nice system idle iowait ..." lines). Processors of the set that the text does
// not list are left out; nothing when it lists none of them or a listed line is malformed.
std::optional<std::uint64_t> IdleTicksOf(std::string_view procStat, const std::vector<int>& cpus);

// True when the processors were idle for at least one processor's worth of the wall time between two
// samples: idle ticks grew by at least the wall time in ticks. A wall time of zero or less proves nothing
// and answers false; so does a counter that went backwards.
bool OneProcessorIdle(std::uint64_t idleBefore, std::uint64_t idleAfter, std::int64_t wallNs,
                      long ticksPerSecond);

// The processors this process may run on, in ascending order (empty when the system cannot say).
std::vector<int> AllowedProcessors();

} // namespace Platform
