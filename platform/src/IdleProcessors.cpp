#include "platform/IdleProcessors.h"

#include <algorithm>
#include <charconv>
#include <sched.h>

namespace Platform
{
namespace
{
// The columns of a processor line after its name: user nice system idle iowait ...
constexpr int IDLE_COLUMN = 3;
constexpr int IOWAIT_COLUMN = 4;

// Reads the next unsigned number of the line at `at`, skipping blanks; false at the line's end or on a
// malformed field.
bool NextNumber(std::string_view line, size_t& at, std::uint64_t& value)
{
    while (at < line.size() && line[at] == ' ')
        ++at;
    if (at == line.size())
        return false;
    const char* begin = line.data() + at;
    const auto [end, error] = std::from_chars(begin, line.data() + line.size(), value);
    if (error != std::errc{} || (end != line.data() + line.size() && *end != ' '))
        return false;
    at += static_cast<size_t>(end - begin);
    return true;
}

// The idle and iowait ticks of one "cpuN ..." line (name already taken); false when malformed.
bool IdleOfLine(std::string_view line, size_t at, std::uint64_t& idle)
{
    std::uint64_t value = 0;
    idle = 0;
    for (int column = 0; column <= IOWAIT_COLUMN; ++column)
    {
        if (!NextNumber(line, at, value))
            return column > IDLE_COLUMN; // kernels before iowait have four columns
        if (column >= IDLE_COLUMN)
            idle += value;
    }
    return true;
}
} // namespace

std::optional<std::uint64_t> IdleTicksOf(std::string_view procStat, const std::vector<int>& cpus)
{
    std::uint64_t total = 0;
    bool found = false;
    while (!procStat.empty())
    {
        const size_t end = std::min(procStat.find('\n'), procStat.size());
        const std::string_view line = procStat.substr(0, end);
        procStat.remove_prefix(std::min(end + 1, procStat.size()));
        // "cpuN": the all-processor line "cpu " has no number and is passed over.
        if (line.size() < 4 || line.substr(0, 3) != "cpu" || line[3] < '0' || line[3] > '9')
            continue;
        int cpu = -1;
        const auto [nameEnd, error] = std::from_chars(line.data() + 3, line.data() + line.size(), cpu);
        if (error != std::errc{} || (nameEnd != line.data() + line.size() && *nameEnd != ' '))
            continue;
        if (!std::binary_search(cpus.begin(), cpus.end(), cpu))
            continue;
        std::uint64_t idle = 0;
        if (!IdleOfLine(line, static_cast<size_t>(nameEnd - line.data()), idle))
            return std::nullopt;
        total += idle;
        found = true;
    }
    if (!found)
        return std::nullopt;
    return total;
}

bool OneProcessorIdle(std::uint64_t idleBefore, std::uint64_t idleAfter, std::int64_t wallNs,
                      long ticksPerSecond)
{
    if (wallNs <= 0 || ticksPerSecond <= 0 || idleAfter < idleBefore)
        return false;
    // Idle ticks × 1e9 against wall ns × ticks per second; doubles hold both without overflow, and the
    // rounding of a double cannot turn a clear answer over.
    const double idle = static_cast<double>(idleAfter - idleBefore) * 1e9;
    const double wall = static_cast<double>(wallNs) * static_cast<double>(ticksPerSecond);
    return idle >= wall;
}

std::vector<int> AllowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

} // namespace Platform
