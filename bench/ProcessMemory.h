#pragma once
// The process's memory as the kernel reports it in /proc/self/status.

#include <fstream>
#include <string>

namespace bench
{
// A line "<key> <n> kB" of /proc/self/status ("VmHWM:", the peak resident memory; "VmRSS:"), in MB; 0
// when it is not there.
inline double StatusMegabytes(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == key)
        {
            double kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024.0;
        }
    return 0;
}
} // namespace bench
