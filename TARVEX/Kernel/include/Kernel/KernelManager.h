#pragma once
// The top object of the gateway's runtime: owns the global data, the gate kernel, one portal manager
// per configured portal, their portal creator and the schedule controller; its thread "TS Manager"
// loads the kernel (retrying), starts the portal managers and the schedule controller, re-creates
// whichever ends, and reports the process status periodically. It answers the kernel metrics.

#include "Containers/KernelSettings.h"
#include "Kernel/KernelMetrics.h"
#include "Vesk/SysAndZabbixLogger.h"
#include "Vesk/TradeSessionDateProvider.h"
#include "foundation/Thread/Event.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Library::Ini
{
class CIniFile;
}
namespace TS
{
class CCreator;
class CGlobalData;
namespace Kernel
{
class CKernelTS;
class IManagedPortal;
class IScheduleController;
class ThreadWatch;
} // namespace Kernel
namespace Vesk
{
class CPortalCreator;
}

// Start states of the kernel manager.
enum class KernelStartState : uint8_t
{
    NotLoaded = 0,
    Loaded = 1,
    Retrying = 2,
    Failed = 3,
    Exhausted = 4,
};

class CTSManager : private Library::Thread::Thread,
                   public Library::Thread::Mutex,
                   public CKernelMetricProvider,
                   public ITradeSessionDateProvider,
                   private Zabbix::CSysAndZabbixLogger<19>
{
public:
    // What the application shell lends the kernel manager; each may be empty.
    struct ShellServices
    {
        std::function<void(bool force)> checkCrashDumpSettings;
        std::function<void(const std::vector<std::string>&)> setSystemInfoArguments;
        // Opens the system-information report at the path the global data read from the settings.
        std::function<void(const std::string&)> openSystemInfo;
        std::function<void()> logEnvironmentSnapshot;
        // Logs the memory status (Info 64) and the free disk space of the log's folder.
        std::function<void()> reportProcessStatus;
    };

    // Pace and clock of the thread, replaceable by tests.
    struct Timing
    {
        // One pass of the load and main loops, and the wait for a watched thread (ms, at least 1).
        unsigned passMs = 1000;
        // Pause before a portal manager or the schedule controller is re-created (ms).
        unsigned recreateDelayMs = 1000;
        // Monotonic milliseconds; the steady clock when empty.
        std::function<uint64_t()> clockMs;
        // Older copies of the data log kept; the diagnostics log's LogDepth when negative.
        int64_t logDepth = -1;
    };

    // Reads the settings, prepares the log files and makes the global data through the creator.
    CTSManager(const std::string& serviceName, const std::string& settingsPath, CCreator& creator,
               bool userCommand, const std::vector<std::string>& startArguments);
    CTSManager(const std::string& serviceName, const std::string& settingsPath, CCreator& creator,
               bool userCommand, const std::vector<std::string>& startArguments, Timing timing);
    // Stops the thread (ending a running load), then removes everything it owns.
    ~CTSManager() override;

    // The shell's services used from then on (process-wide; set before the first kernel manager).
    static void SetShellServices(ShellServices services);
    static ShellServices GetShellServices();

    // Normal start: makes the kernel, the portal managers and the schedule controller, starts the
    // thread; true when it was started.
    bool Start();
    // Runs the user command of the start arguments in the calling thread; no thread is started.
    bool RunUserCommand();

    // Every portal manager loads its settings in list order (the list kept from changing meanwhile).
    virtual void LoadPortalSettings();
    // Makes a portal manager for the portal and appends it; false when none could be made.
    virtual bool AddPortal(const std::string& portalName);

    // The date taken right after the kernel was loaded (or the kernel's live date).
    uint32_t GetTradeSessionDate() const override;

    // Waits at most `ms` milliseconds (0: without limit) for the thread to end; true when it has ended
    // or never ran. For the owner that started it.
    bool WaitForThreadEnd(unsigned ms);

    KernelStartState GetStartState() const { return m_startState.load(std::memory_order_relaxed); }
    CGlobalData* GetGlobalData() const { return m_globalData.get(); }
    const std::string& GetServiceName() const { return m_serviceName; }
    std::size_t GetPortalManagerCount();

    // Kernel metrics: gateway status (0 running, 1 kernel down or connections missing, 4 start over
    // its time-out) and the connection sums over the portal managers.
    uint32_t GetGatewayStatus();
    uint32_t GetExpectedPipeSum();
    uint32_t GetExpectedTransPipeSum();
    uint32_t GetExpectedDataPipeSum();
    std::string GetSettingsFilePath() const;

protected:
    // Metric getters (KernelMetrics.cpp).
    void GetMetricValue(Zabbix::MetricTag<0>, uint32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<1>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<2>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<3>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<4>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<5>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<6>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<7>, uint32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<9>, uint32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<11>, uint32_t& value) override;

private:
    using PortalList = std::vector<std::unique_ptr<Kernel::IManagedPortal>>;
    enum class PassResult
    {
        Next,
        Stop,
        StopPath,
        AutoStop,
    };

    void Run() override;
    void RunBody();
    // The load loop; false when the thread is to end (the state is not Loaded).
    bool LoadKernel();
    PassResult MainPass(Kernel::ThreadWatch& watch, uint64_t& reportTick);
    PassResult RestartScheduleController(Kernel::ThreadWatch& watch);
    PassResult RestartPortalManagers(Kernel::ThreadWatch& watch);
    // Starts every portal manager and lists its thread; a failed start asks for a restart of all.
    void StartPortalManagers(Kernel::ThreadWatch& watch);
    // Waits up to the time unless a stop is requested; true when it is.
    bool WaitOrStop(unsigned ms);

    bool RecreateKernel();
    bool CreatePortalManagers();
    void ApplyStartSettings();
    bool OnSettingsFileChanged(const std::string& path);
    void RemoveAll();
    // Empties the portal list under the lock and destroys the managers after releasing it.
    void DestroyPortalManagers();
    void PrepareDataLog(const std::string& dataLogPath);
    void SetThreadStarted(bool started);
    bool InitTimedOut();
    bool ConnectionsIncomplete();
    uint64_t NowMs() const;
    uint32_t SumPortals(int32_t (Kernel::IManagedPortal::*count)() const);

    std::atomic<KernelStartState> m_startState{KernelStartState::NotLoaded};
    std::string m_serviceName = KernelSettings::ServiceName.defaultText;
    std::unique_ptr<Kernel::IScheduleController> m_scheduleController;
    int32_t m_reportPeriodMs = 60000;
    int32_t m_restartTimeoutSec = 10;
    uint32_t m_maxStartAttempts = 0;
    std::atomic<uint32_t> m_tradeSessionDate{0};
    std::atomic<bool> m_threadStarted{false};
    std::atomic<uint64_t> m_threadStartMs{0};
    CCreator& m_creator;
    std::string m_settingsPath;
    std::vector<std::string> m_startArguments;
    std::shared_ptr<Vesk::CPortalCreator> m_portalCreator;
    std::unique_ptr<CGlobalData> m_globalData;
    std::unique_ptr<Kernel::CKernelTS> m_kernel;
    // Guarded by the manager's own lock (the base), which is held only for short walks and changes: the
    // metrics take it while the monitoring registry's lock is held, so nothing that can register a
    // provider or wait for a settings file runs under it.
    PortalList m_portalManagers;
    // Keeps the list and the kernel pointer from changing while the portal managers and the kernel are
    // made, destroyed or given settings (which may wait for the settings file). Taken before the
    // manager's own lock, never after it, and never by a metric.
    Library::Thread::Mutex m_changeLock;
    std::shared_ptr<std::function<bool(const std::string&)>> m_settingsHandler;
    Timing m_timing;
    bool m_userCommand = false;
    // Set by the thread when a re-created schedule controller, or a portal manager, did not start.
    bool m_scheduleRetry = false;
    bool m_portalRestartPending = false;
    // Wakes the thread's waits when the owner asks it to stop.
    Library::Thread::Event m_stopWake{false};
};
} // namespace TS
