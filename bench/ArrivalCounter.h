#pragma once
// A count of what a benchmark's peer received, with a wait for a target: shared by the benchmark
// programs that stream messages to a receiver on another thread. Plain C++14, so that the programs
// built apart from the project's libraries can include it too.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace bench
{
class ArrivalCounter
{
public:
    // Adds n arrivals and wakes the waiter once its target is reached.
    void Add(uint64_t n = 1)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_count += n;
        if (m_count >= m_target)
            m_reached.notify_all();
    }
    // Waits until the count reaches target or the wait runs out; false when it ran out.
    bool WaitFor(uint64_t target, std::chrono::milliseconds wait = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_target = target;
        return m_reached.wait_for(lock, wait, [&] { return m_count >= target; });
    }
    // The arrivals so far.
    uint64_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_reached;
    uint64_t m_count = 0;
    uint64_t m_target = ~0ull;
};
} // namespace bench
