// The kernel manager's metrics: the gateway status and the connection sums over the portal managers.

#include "Kernel/KernelManager.h"

#include "GlobalDataHooks.h"

#include "Containers/KernelTS.h"
#include "Kernel/ManagedPortal.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/Syslog.h"

namespace TS
{
// Tells whether start-up has outlasted the configured limit. It is false while the thread has not
// started, without global data, or with a limit of 0, which switches the check off. With start
// 1000 and limit 5000, 6000 is still in time and 6001 is late.
bool CTSManager::InitTimedOut()
{
    // The acquire load keeps the relaxed read of m_threadStartMs below from moving ahead of this
    // flag check.
    if (!m_threadStarted.load(std::memory_order_acquire) || !m_globalData)
        return false;
    const uint32_t timeoutMs = Kernel::GlobalDataHooks::InitTimeoutMs(*m_globalData);
    if (timeoutMs == 0)
        return false;
    const uint64_t start = m_threadStartMs.load(std::memory_order_relaxed);
    const uint64_t now = NowMs();
    // Comparing first keeps the unsigned difference from wrapping to a huge value when now is not
    // past start.
    return now > start && now - start > timeoutMs;
}

// A kernel that is absent or not loaded counts as incomplete, whatever the portals report. It
// takes no lock itself; GetGatewayStatus calls it with the manager locked.
bool CTSManager::ConnectionsIncomplete()
{
    if (!m_kernel || !m_kernel->IsLoaded())
        return true;
    for (const auto& portal : m_portalManagers)
        if (portal && portal->GetConnectedPipeCount() != portal->GetExpectedPipeCount())
            return true;
    return false;
}

// Yields 0 for no problem, 1 for incomplete connections and 4 for a start-up timeout. The start
// state decides which of the two checks applies.
uint32_t CTSManager::GetGatewayStatus()
{
    Library::Thread::Lock guard(*this);
    const auto timeoutStatus = [this] { return InitTimedOut() ? 4u : 0u; };
    const auto connectionStatus = [this] { return ConnectionsIncomplete() ? 1u : 0u; };
    switch (GetStartState())
    {
    case KernelStartState::NotLoaded:
        return timeoutStatus();
    case KernelStartState::Loaded:
    {
        // A portal that has not started is no connection fault yet, so it only moves the final
        // verdict to the timeout check. A started portal lacking pipes still wins, wherever it
        // stands in the list: with one unstarted and one at 2 of 3 pipes the result is 1, not 4.
        bool skipped = false;
        for (const auto& portal : m_portalManagers)
        {
            if (!portal)
                continue;
            if (portal->IsNotStarted())
            {
                skipped = true;
                continue;
            }
            if (portal->GetConnectedPipeCount() != portal->GetExpectedPipeCount())
                return connectionStatus();
        }
        return skipped ? timeoutStatus() : connectionStatus();
    }
    default:
        return connectionStatus();
    }
}

// Adds up one count over all portals under the manager's lock; the member pointer selects which
// getter is called. Null entries add nothing, and an empty list gives 0.
uint32_t CTSManager::SumPortals(int32_t (Kernel::IManagedPortal::*count)() const)
{
    Library::Thread::Lock guard(*this);
    int32_t sum = 0;
    for (const auto& portal : m_portalManagers)
        if (portal)
            sum += ((*portal).*count)();
    return static_cast<uint32_t>(sum);
}

uint32_t CTSManager::GetExpectedPipeSum()
{
    return SumPortals(&Kernel::IManagedPortal::GetExpectedPipeCount);
}

uint32_t CTSManager::GetExpectedTransPipeSum()
{
    return SumPortals(&Kernel::IManagedPortal::GetExpectedTransPipeCount);
}

uint32_t CTSManager::GetExpectedDataPipeSum()
{
    return SumPortals(&Kernel::IManagedPortal::GetExpectedDataPipeCount);
}

// The tag type picks the overload at compile time and fixes whether the metric is a number or a
// string. The status and sum metrics take the manager's lock inside the functions they call.
void CTSManager::GetMetricValue(Zabbix::MetricTag<0>, uint32_t& value)
{
    value = GetGatewayStatus();
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<1>, std::string& value)
{
    value = m_serviceName;
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<2>, std::string& value)
{
    value = Library::FileUtils::GetModuleFileName();
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<3>, std::string& value)
{
    value = GetSettingsFilePath();
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<4>, std::string& value)
{
    value = g_Syslog.GetLogFileName();
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<5>, std::string& value)
{
    value = Library::FileUtils::GetModuleDirectory();
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<6>, std::string& value)
{
    value = Library::FileUtils::GetFileVersion(Library::FileUtils::GetModulePath());
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<7>, uint32_t& value)
{
    value = GetExpectedPipeSum();
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<9>, uint32_t& value)
{
    value = GetExpectedTransPipeSum();
}

void CTSManager::GetMetricValue(Zabbix::MetricTag<11>, uint32_t& value)
{
    value = GetExpectedDataPipeSum();
}
} // namespace TS
