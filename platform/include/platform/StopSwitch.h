#pragma once

// A switch that ends waits on files: once raised it stays raised, and a write that would wait for its
// file (a pipe or FIFO that nobody reads, FileHandle::Write with the switch) gives up at once instead.
// Any thread may raise it; waiters poll its descriptor beside the file's.

#include <atomic>

namespace Platform
{
class StopSwitch
{
public:
    // A switch not raised; without a descriptor (the process may be out of them) it is only a flag, and a
    // wait that has begun does not see it.
    StopSwitch();
    ~StopSwitch();
    StopSwitch(const StopSwitch&) = delete;
    StopSwitch& operator=(const StopSwitch&) = delete;

    // Raises the switch, waking every wait on it; never blocks.
    void Raise() noexcept;
    bool Raised() const noexcept { return m_raised.load(std::memory_order_acquire); }
    // Readable once raised; -1 when the switch has no descriptor.
    int Descriptor() const noexcept { return m_fd; }

private:
    int m_fd = -1;
    std::atomic<bool> m_raised{false};
};
} // namespace Platform
