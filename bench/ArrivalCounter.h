#pragma once
// A count of what a benchmark's peer received, with a wait for a target: shared by the benchmark
// programs that stream messages to a receiver on another thread. Plain C++14, so that the programs
// built apart from the project's libraries can include it too. A wait may look at the count for a while
// before it sleeps (a program whose peer is the simulator spins as the simulator's waits do, so that both
// programs' waiting costs the same).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace bench
{
class ArrivalCounter
{
public:
    // A wait looks at the count for up to spin before it sleeps, none by default; with maySpin, only
    // when it answers true (the simulator's waits spin only while Platform::SpinAllowed() says so).
    explicit ArrivalCounter(std::chrono::microseconds spin = std::chrono::microseconds(0),
                            bool (*maySpin)() = nullptr)
        : m_spin(spin), m_maySpin(maySpin)
    {
    }

    // Adds n arrivals and wakes the waiter once its target is reached.
    void Add(uint64_t n = 1)
    {
        const uint64_t count = m_count.fetch_add(n) + n;
        if (count < m_target.load() || m_sleepers.load() == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_reached.notify_all();
    }
    // Waits until the count reaches target or the wait runs out; false when it ran out.
    bool WaitFor(uint64_t target, std::chrono::milliseconds wait = std::chrono::seconds(30))
    {
        m_target.store(target);
        const bool spin =
            m_spin.count() > 0 && m_count.load() < target && (m_maySpin == nullptr || m_maySpin());
        const auto spinEnd =
            std::chrono::steady_clock::now() + (spin ? m_spin : std::chrono::microseconds(0));
        while (m_count.load() < target)
        {
            if (std::chrono::steady_clock::now() >= spinEnd)
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_sleepers.fetch_add(1);
                const bool reached = m_reached.wait_for(lock, wait, [&] { return m_count.load() >= target; });
                m_sleepers.fetch_sub(1);
                return reached;
            }
            for (int i = 0; i < 16 && m_count.load(std::memory_order_relaxed) < target; ++i)
                Relax();
        }
        return true;
    }
    // The arrivals so far.
    uint64_t Count() { return m_count.load(); }

private:
    static void Relax()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    const std::chrono::microseconds m_spin;
    bool (*const m_maySpin)();
    std::mutex m_mutex;
    std::condition_variable m_reached;
    std::atomic<uint64_t> m_count{0};
    std::atomic<uint64_t> m_target{~0ull};
    std::atomic<int> m_sleepers{0};
};
} // namespace bench
