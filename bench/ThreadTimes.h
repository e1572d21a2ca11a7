#pragma once
// The CPU time of each of the process's threads as the kernel reports it (/proc/self/task/<tid>/schedstat,
// nanoseconds on the CPU), with the thread's name, so that a phase's wall time can be set beside the
// time each thread spent working in it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <unistd.h>

namespace bench
{
struct ThreadTime
{
    std::string name;
    uint64_t nanoseconds = 0;
};

// The threads alive now, by id; the process's first thread is named "main".
inline std::map<long, ThreadTime> ThreadTimes()
{
    std::map<long, ThreadTime> threads;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
    {
        ThreadTime time;
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, time.name);
        std::ifstream schedstat(entry.path() / "schedstat");
        if (!(schedstat >> time.nanoseconds))
            continue;
        const long tid = std::stol(entry.path().filename().string());
        if (tid == static_cast<long>(::getpid()))
            time.name = "main";
        threads[tid] = time;
    }
    return threads;
}

// The milliseconds each thread name spent on the CPU from `before` to `after` (threads that started
// meanwhile count from zero; those that ended are not seen).
inline std::map<std::string, double> CpuMsByName(const std::map<long, ThreadTime>& before,
                                                 const std::map<long, ThreadTime>& after)
{
    std::map<std::string, double> byName;
    for (const auto& [tid, time] : after)
    {
        const auto found = before.find(tid);
        const uint64_t start =
            found != before.end() && found->second.name == time.name ? found->second.nanoseconds : 0;
        if (time.nanoseconds > start)
            byName[time.name] += static_cast<double>(time.nanoseconds - start) / 1e6;
    }
    return byName;
}
} // namespace bench
