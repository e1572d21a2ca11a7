#include "platform/Spin.h"

#include "platform/IdleProcessors.h"

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace Platform
{
namespace
{
constexpr size_t SPIN_MIN_CPUS = 4;
// Enough for the processor lines of a thousand processors; they come first in the file.
constexpr size_t STAT_READ_BYTES = 64 * 1024;

std::atomic<int> g_ignoreLoad{0};

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the processors given to the process had idle time over the last sampling interval. The first
// caller past the interval's end takes the next sample; the others read the last answer meanwhile.
class LoadWatch
{
public:
    LoadWatch()
        : m_cpus(AllowedProcessors()), m_ticksPerSecond(::sysconf(_SC_CLK_TCK)), m_text(STAT_READ_BYTES)
    {
    }

    // The processors given to the process at start decide for its life.
    bool EnoughProcessors() const { return m_cpus.size() >= SPIN_MIN_CPUS; }

    bool Idle()
    {
        const std::int64_t now = NowNs();
        if (now >= m_nextSample.load(std::memory_order_relaxed) &&
            !m_sampling.exchange(true, std::memory_order_acquire))
        {
            Sample(now);
            m_sampling.store(false, std::memory_order_release);
        }
        return m_idle.load(std::memory_order_relaxed);
    }

private:
    // Called by one thread at a time.
    void Sample(std::int64_t now)
    {
        if (now < m_nextSample.load(std::memory_order_relaxed))
            return; // another thread took this interval's sample meanwhile
        m_nextSample.store(now + std::chrono::nanoseconds(IDLE_SAMPLE_INTERVAL).count(),
                           std::memory_order_relaxed);
        const std::optional<std::uint64_t> idle = ReadIdleTicks();
        if (!idle)
        {
            // Without the counters the processor count alone decides, as on a system without them.
            m_haveSample = false;
            m_idle.store(true, std::memory_order_relaxed);
            return;
        }
        if (m_haveSample)
            m_idle.store(OneProcessorIdle(m_lastIdle, *idle, now - m_lastNs, m_ticksPerSecond),
                         std::memory_order_relaxed);
        m_lastIdle = *idle;
        m_lastNs = now;
        m_haveSample = true;
    }

    // Opened and closed each time, so that the process holds no descriptor between samples.
    std::optional<std::uint64_t> ReadIdleTicks()
    {
        const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, m_text.data(), m_text.size());
        ::close(fd);
        if (n <= 0)
            return std::nullopt;
        std::string_view text(m_text.data(), static_cast<size_t>(n));
        if (static_cast<size_t>(n) == m_text.size())
            text = text.substr(0, text.rfind('\n') + 1); // a cut last line is left out
        return IdleTicksOf(text, m_cpus);
    }

    const std::vector<int> m_cpus;
    const long m_ticksPerSecond;
    std::atomic<std::int64_t> m_nextSample{0};
    std::atomic<bool> m_sampling{false};
    std::atomic<bool> m_idle{false}; // until the first interval was measured
    // Guarded by m_sampling.
    std::vector<char> m_text;
    bool m_haveSample = false;
    std::uint64_t m_lastIdle = 0;
    std::int64_t m_lastNs = 0;
};

LoadWatch& Watch()
{
    // Never destroyed: threads may still spin while the process ends.
    static LoadWatch* const watch = new LoadWatch();
    return *watch;
}
} // namespace

bool SpinAllowed()
{
    LoadWatch& watch = Watch();
    if (!watch.EnoughProcessors())
        return false;
    return g_ignoreLoad.load(std::memory_order_relaxed) > 0 || watch.Idle();
}

IgnoreSpinLoad::IgnoreSpinLoad()
{
    g_ignoreLoad.fetch_add(1);
}

IgnoreSpinLoad::~IgnoreSpinLoad()
{
    g_ignoreLoad.fetch_sub(1);
}

} // namespace Platform
