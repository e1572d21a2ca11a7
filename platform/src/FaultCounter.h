#pragma once

// The counting of one armed step of a test fault hook (FileFaults, SocketFaults): runs that pass
// first, then runs that fail with an errno value. Safe to use from several threads at once.

#include <atomic>

namespace Platform::Detail
{

struct FaultCounter
{
    std::atomic<int> error{0};
    std::atomic<int> remaining{0};
    std::atomic<int> passing{0};

    // Lets the next `after` runs pass, then makes `count` runs fail with `failure`; 0 disarms.
    void Arm(int failure, int count, int after) noexcept
    {
        error.store(failure);
        passing.store(failure != 0 && count > 0 && after > 0 ? after : 0);
        remaining.store(failure != 0 && count > 0 ? count : 0);
    }

    void Disarm() noexcept
    {
        remaining.store(0);
        passing.store(0);
        error.store(0);
    }

    // True when this run must fail (using up one armed run); a passing run uses up one pass.
    bool TakeFailure() noexcept
    {
        for (int pass = passing.load(); pass > 0;)
        {
            if (passing.compare_exchange_weak(pass, pass - 1))
                return false;
        }
        int left = remaining.load();
        while (left > 0)
        {
            if (remaining.compare_exchange_weak(left, left - 1))
                return true;
        }
        return false;
    }
};

} // namespace Platform::Detail
