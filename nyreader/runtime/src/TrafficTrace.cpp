/*
 * Counts message bytes per id and direction and logs the sums periodically. While g_active is set,
 * TrafficTrace adds to two maps under the traffic lock. Each step of the monitor thread runs
 * TrafficTraceCycle, which rereads the settings, swaps the maps out under that lock and logs them
 * after releasing it. TrafficTraceInit starts the thread once and TrafficTraceShutDown ends it,
 * both guarded by a separate mutex.
 */
#include "runtime/TrafficTrace.h"

#include "runtime/Ini.h"
#include "runtime/Lock.h"
#include "runtime/Log.h"
#include "runtime/Thread.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace
{
const char* const SettingsFile = "vesk.ini";

using Sums = std::map<uint16_t, uint64_t>;

// Lets TrafficTrace return after one atomic load, without the lock, while tracing is off. The
// first start sets it before the thread exists, and each cycle then renews it.
std::atomic<bool> g_active{false};

struct TrafficState
{
    libv::CS lock;
    Sums incoming;
    Sums outgoing;
};

TrafficState& Traffic()
{
    static TrafficState state;
    return state;
}

// Holds the traffic lock for a scope.
class Locked
{
public:
    explicit Locked(libv::Exclusive& lock) : m_lock(lock) { m_lock.Lock(); }
    ~Locked() { m_lock.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    libv::Exclusive& m_lock;
};

class TrafficMonitorThread : public libv::Thread
{
public:
    // Stops here because the Step override is already gone once the base destructor runs.
    ~TrafficMonitorThread() override { Stop(); }

protected:
    // The cycle runs first and its result is the wait, so a changed period applies from the cycle
    // that reads it.
    void Step() override { WaitSeconds(libv::TrafficTraceCycle()); }
};

// The monitor and its start: a start that failed leaves no one waiting for it.
struct MonitorState
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    // Survives a shutdown, so a restart keeps the g_active value that the last cycle stored.
    bool settingsRead = false;
    std::unique_ptr<TrafficMonitorThread> monitor;
};

MonitorState& Monitor()
{
    static MonitorState state;
    return state;
}

void WriteSums(const char* format, const Sums& sums)
{
    // An id can have a zero sum, as a message of 0 bytes still creates its entry; such ids are not
    // logged.
    for (const auto& [id, bytes] : sums)
        if (bytes != 0)
            event(format, static_cast<unsigned>(id), static_cast<std::size_t>(bytes));
}

uint64_t Total(const Sums& sums)
{
    uint64_t total = 0;
    for (const auto& entry : sums)
        total += entry.second;
    return total;
}

// Starts the monitor (the settings read at the first start ever); raises what the start raised.
void StartMonitor(MonitorState& monitor)
{
    if (!monitor.settingsRead)
    {
        g_active = libv::Ini(SettingsFile).GetInt("traffic_trace", "enable", 0) != 0;
        monitor.settingsRead = true;
    }
    // Kept local until Start returns: if it throws, the thread object is destroyed and the state
    // holds no monitor.
    auto thread = std::make_unique<TrafficMonitorThread>();
    thread->Start("TRAF");
    monitor.monitor = std::move(thread);
}
} // namespace

namespace libv
{
int TrafficTraceCycle()
{
    const libv::Ini settings(SettingsFile);
    const bool enable = settings.GetInt("traffic_trace", "enable", 0) != 0;
    const int period = settings.GetInt("traffic_trace", "period", 600);
    bool disabled = false;
    Sums incoming;
    Sums outgoing;
    {
        TrafficState& state = Traffic();
        const Locked lock(state.lock);
        // Switching from on to off drops the sums gathered since the last cycle instead of
        // reporting them.
        if (g_active.load() && !enable)
        {
            disabled = true;
            state.incoming.clear();
            state.outgoing.clear();
        }
        g_active = enable;
        // Swapping with empty maps restarts the sums at zero and keeps the logging out of the
        // lock.
        incoming.swap(state.incoming);
        outgoing.swap(state.outgoing);
    }
    if (disabled)
        event("Traffic tracing disabled");
    if (enable || GetDebugLevel() >= 1)
        devent(0, "Traffic report:incoming<%llu>outgoing<%llu>",
               static_cast<unsigned long long>(Total(incoming)),
               static_cast<unsigned long long>(Total(outgoing)));
    WriteSums("I %u %zu", incoming);
    WriteSums("O %u %zu", outgoing);
    return period;
}

void ResetTrafficTraceForTests()
{
    MonitorState& monitor = Monitor();
    const std::lock_guard lock(monitor.mutex);
    monitor.settingsRead = false;
}
} // namespace libv

extern "C"
{
    void TrafficTraceInit()
    {
        MonitorState& monitor = Monitor();
        std::unique_lock lock(monitor.mutex);
        if (monitor.started)
        {
            monitor.changed.wait(lock, [&] { return monitor.done || !monitor.started; });
            return;
        }
        monitor.started = true;
        try
        {
            StartMonitor(monitor);
        }
        catch (...)
        {
            // A later start tries again instead of waiting for this one.
            monitor.started = false;
            monitor.changed.notify_all();
            throw;
        }
        monitor.done = true;
        monitor.changed.notify_all();
    }

    void TrafficTraceShutDown()
    {
        MonitorState& monitor = Monitor();
        std::unique_ptr<TrafficMonitorThread> stopping;
        {
            const std::lock_guard lock(monitor.mutex);
            monitor.done = false;
            monitor.started = false;
            // Moved out under the mutex but destroyed after its release, so stopping the thread
            // does not hold up other users of the state. Without a monitor the reset does nothing.
            stopping = std::move(monitor.monitor);
            monitor.changed.notify_all();
        }
        stopping.reset();
    }

    void TrafficTrace(uint16_t messageId, uint64_t bytes, unsigned char incoming)
    {
        if (!g_active.load())
            return;
        TrafficState& state = Traffic();
        const Locked lock(state.lock);
        (incoming != 0 ? state.incoming : state.outgoing)[messageId] += bytes;
    }
}
