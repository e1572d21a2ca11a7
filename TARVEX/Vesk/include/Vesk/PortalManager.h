#pragma once
// The portal manager: one per configured portal (settings section "pt_connect_<portal>"). It reads the
// portal's settings, builds the list of its data portals (the main one and the slave ones that the
// settings define), creates, connects and starts them through the portal factory and then watches them
// on its own thread. When a data portal's thread ends, when fewer data portals are connected than
// expected, or when the portal's daily working window closes, it stops and destroys all of them, waits
// the reconnect time and starts them anew. It answers the portal's monitoring metrics (PortalMetrics.cpp)
// and the kernel manager's counting questions.
//
// Threads: the kernel manager's thread makes the manager, calls ReadServerAddress, LoadSettings, Start
// and destroys it; the settings watcher calls ReloadSettings; the agent's workers read the metrics and
// the kernel manager the counts; everything else runs on the manager's own thread. Every wait of that
// thread also ends on the stop request, and no thread is joined while a lock it takes is held.

#include "Vesk/DataPortalControl.h"
#include "Vesk/MonitoringLogger.h"
#include "Vesk/PortalCreator.h"
#include "Vesk/PortalMetrics.h"
#include "Vesk/PortalSettings.h"
#include "Vesk/TradeSessionDateProvider.h"
#include "Vesk/WorkWindow.h"

#include "foundation/Thread/Event.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Thread/TerminateWaiter.h"
#include "foundation/Thread/Thread.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/Filter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
class CGlobalData;
}

namespace TS::Vesk
{
// The manager's clocks: local wall time for the working window, a millisecond tick counter for the
// connected-time metric.
struct CPortalClock
{
    std::function<Library::Utils::CDateTime()> now;
    std::function<uint32_t()> ticks;

    // CDateTime::Now and the system's tick count.
    static CPortalClock System();
};

class CPortalManager : public Library::Thread::Thread,
                       public CPortalMetricProvider,
                       public Zabbix::CSysAndZabbixLogger<19>
{
public:
    // Reads no settings; files the metric provider as its last step.
    CPortalManager(CGlobalData* globalData, CPortalCreator* creator, const std::string& name,
                   uint32_t marketId);
    // Unregisters the provider, stops the thread and destroys the data portals (Info 84 before and after).
    ~CPortalManager() override;

    // Under the global-data lock: server_ip_address (default "localhost") and Port (default 0); false only
    // for a null ini.
    bool ReadServerAddress(Library::Ini::CIniFile* ini);
    // The start settings, then the list of data portals. Throws Library::Utils::ExceptionF "Loading of
    // starting Portal settings is failed." when the start settings cannot be loaded.
    virtual void LoadSettings();
    // Keeps the date provider and starts the thread.
    bool Start(ITradeSessionDateProvider* provider);
    // Applies a changed settings file: server address and port, class filter, each data portal's
    // sender_sleep_tmo, working window. False only for a null ini.
    bool ReloadSettings(Library::Ini::CIniFile* ini);
    // trans_connection_count of the section, default 1.
    virtual uint32_t GetTransConnectionCount(Library::Ini::CIniFile* ini);

    // Counts for the kernel manager; the expected ones are 0 outside the working window.
    int32_t GetConnectedPipeCount() const;
    uint32_t GetExpectedPipeCount() const;
    uint64_t GetExpectedDataPipeCount() const;
    uint32_t GetExpectedTransPipeCount() const;

    // False until the thread's first start of the data portals has finished (also when it found the
    // portal outside its working hours); the kernel manager's status metric reads it.
    bool HasStartedPortals() const { return !m_notYetStarted.load(std::memory_order_acquire); }

    // Asks the thread to stop and waits for it; the data portals are stopped and destroyed too. Safe from
    // any state, also while the thread waits for classes, the start time or a first cycle.
    void StopManager();

    // The metric provider's instance name: the portal name.
    std::string GetName() const override { return m_name; }
    const std::string& GetSection() const { return m_section; }
    // The list that LoadSettings built (read only after it).
    const std::vector<CPortalSettings>& GetPortalSettings() const { return m_portalSettings; }
    uint32_t GetExpectedConnections() const { return m_expectedConnections; }
    uint32_t GetReconnectTimeoutMs() const { return m_reconnectTimeoutMs; }
    uint32_t GetStartTime() const;
    uint32_t GetStopTime() const;
    // A copy of the portal's class filter, under the global-data lock.
    Library::Utils::CFilter<std::string> GetClassFilter() const;
    // Whether the current moment is inside the working window.
    bool IsWorkingTime() const;

    // For tests and embedding; set before Start. The clocks of the working window and the metrics, and
    // the step of the watch loop and of the polls for classes and the start time (1000 ms).
    void SetClock(CPortalClock clock) { m_clock = std::move(clock); }
    void SetPollStep(uint32_t ms) { m_pollStepMs = ms == 0 ? 1 : ms; }

protected:
    virtual bool CheckConnections();
    virtual bool StartDataPortals();
    virtual void DestroyDataPortals();
    virtual bool WaitForFilterClasses();

    // Metric getters (PortalMetrics.cpp).
    void GetMetricValue(Zabbix::MetricTag<8>, int32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<10>, int32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<12>, int32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<13>, int32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<14>, int32_t& value) override;
    void GetMetricValue(Zabbix::MetricTag<15>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<16>, std::string& value) override;
    void GetMetricValue(Zabbix::MetricTag<18>, Zabbix::TextSet& value) override;
    void GetMetricValue(Zabbix::MetricTag<17>, Zabbix::TextSet& value) override;

private:
    using DataPortals = std::vector<std::unique_ptr<IDataPortal>>;

    void Run() override;
    void Watch();
    void Restart();
    void StartPortals();
    void CreateDataPortals();
    void StopDataPortals();
    void UpdateConnectedCount();
    bool AreAllDataPortalsConnected(bool inWindow) const;
    // Waits up to `ms` for a data portal thread to end, ending early on a stop request: the thread, null
    // on time-out or stop, the waiter's failure marker when it cannot wait.
    Library::Thread::Thread* WaitForPortalEnd(uint32_t ms);
    // Waits `ms` or until a stop is requested; true when stopped.
    bool WaitStop(uint32_t ms);
    uint32_t TradeSessionDateForPortals() const;
    CWorkWindow GetWindow() const;

    // Settings (PortalManagerSettings.cpp).
    bool LoadStartSettings();
    void LoadPortalSettings();
    void LoadClassesFilter(const Library::Ini::CIniFile& ini,
                           Library::Utils::CFilter<std::string>& filter) const;
    bool LoadStartStopTime(const Library::Ini::CIniFile& ini);
    CPortalSettings MakeEntry(uint32_t portalId, uint32_t portalKind, uint32_t initWaitSeconds) const;

    CGlobalData* m_globalData;
    CPortalCreator* m_portalCreator;
    uint32_t m_portalKind = CPortalSettings::MainPortal;
    uint32_t m_marketId;
    uint32_t m_transConnectionTimeout = 0;
    uint32_t m_transConnectionCount = 0;
    uint32_t m_dataInitTimeout = 0;
    uint32_t m_reconnectTimeoutMs = 0;
    uint32_t m_tradeSessionDate = 0;
    ITradeSessionDateProvider* m_tradeDateProvider = nullptr;
    uint32_t m_expectedConnections = 0;
    std::atomic<uint32_t> m_transConnectTick{0};
    std::atomic<uint32_t> m_dataConnectTick{0};
    std::atomic<uint32_t> m_portalsCreated{0};
    // Changed only by the manager's thread, under m_portalsLock; read by it without the lock, by others
    // (reload, metric 16) under it.
    DataPortals m_dataPortals;
    mutable std::mutex m_portalsLock;
    std::atomic<int16_t> m_connectedDataPortals{0};
    bool m_wasAllConnected = false;
    bool m_allConnected = false;
    Library::Thread::TerminateWaiter m_terminateWaiter;
    bool m_startedBefore = false;
    mutable Library::Thread::Mutex m_timeLock;
    uint32_t m_startTime = 0;
    uint32_t m_stopTime = 0;
    bool m_allConnectedAfterStart = false;
    std::atomic<bool> m_notYetStarted{true};
    std::string m_serverAddress;
    uint32_t m_port = 0;
    std::vector<CPortalSettings> m_portalSettings;
    Library::Utils::CFilter<std::string> m_classFilter;
    std::string m_name;
    std::string m_section;

    CPortalClock m_clock = CPortalClock::System();
    uint32_t m_pollStepMs = 1000;
    // Set with the stop request; every wait of the thread also waits on it.
    Library::Thread::Event m_stopEvent{false};
};
} // namespace TS::Vesk
