#include "Vesk/PortalManager.h"

#include "Containers/ContainerNames.h"
#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Containers/KeyedContainers.h"
#include "NameTables/PortalSections.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/Format.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <exception>
#include <set>

namespace TS::Vesk
{
namespace
{
// The longest stretch the watch loop waits on the data portals' threads without looking at the stop
// request: the waiter cannot wait on an event as well.
constexpr uint32_t kStopSliceMs = 50;

void PostInfo(uint32_t code, const std::string& text)
{
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(code, g_Syslog), text), g_Syslog);
}

void PostInfo(uint32_t code)
{
    CSyslog::Submit(NewSyslogInfo(code, g_Syslog), g_Syslog);
}

// Kernel actions a portal manager raises.
constexpr uint32_t kActionDisconnectPortal = Kernel::StopReason::DisconnectPortal;
constexpr uint32_t kActionDataPortalRestarted = Kernel::StopReason::DataPortalRestarted;
constexpr uint32_t kActionDataPortalStarted = 4;
} // namespace

CPortalClock CPortalClock::System()
{
    return CPortalClock{[] { return Library::Utils::CDateTime::Now(); },
                        [] { return Library::Utils::GetTickCount(); }};
}

CPortalManager::CPortalManager(CGlobalData* globalData, CPortalCreator* creator, const std::string& name,
                               uint32_t marketId)
    : m_globalData(globalData), m_portalCreator(creator), m_marketId(marketId), m_name(name),
      m_section(MakePortalConnectSection(name))
{
    FileProvider();
}

CPortalManager::~CPortalManager()
{
    Detach();
    LogInfoFormatted(Syslog::Info::InfoFreeText, "Waiting stop of Portal Manager '%s'.", m_name.c_str());
    StopManager();
    LogInfoFormatted(Syslog::Info::InfoFreeText, "%s", "Portal Manager is removed.");
}

void CPortalManager::StopManager()
{
    // The wake also asks the data portals to end: their threads, so that a wait for a first cycle that
    // cannot see the manager's stop event ends with them, and a connect this thread is making, so that
    // the join waits for no connect whatever the client library is doing (reading the settings, turning
    // its log over, waiting for the server).
    StopAndJoin(
        [this]
        {
            m_stopEvent.Set();
            const std::lock_guard<std::mutex> guard(m_portalsLock);
            for (const std::unique_ptr<IDataPortal>& portal : m_dataPortals)
                portal->RequestEnd();
        });
    // The thread has ended: what it left behind is this thread's now.
    DestroyDataPortals();
}

bool CPortalManager::Start(ITradeSessionDateProvider* provider)
{
    m_tradeDateProvider = provider;
    m_stopEvent.Reset();
    return Library::Thread::Thread::Start();
}

uint32_t CPortalManager::GetStartTime() const
{
    const Library::Thread::Lock guard(m_timeLock);
    return m_startTime;
}

uint32_t CPortalManager::GetStopTime() const
{
    const Library::Thread::Lock guard(m_timeLock);
    return m_stopTime;
}

CWorkWindow CPortalManager::GetWindow() const
{
    const Library::Utils::CDateTime now = m_clock.now();
    const Library::Thread::Lock guard(m_timeLock);
    return GetWorkWindow(now, m_startTime, m_stopTime);
}

bool CPortalManager::IsWorkingTime() const
{
    const Library::Utils::CDateTime now = m_clock.now();
    uint32_t start = 0;
    uint32_t stop = 0;
    {
        const Library::Thread::Lock guard(m_timeLock);
        start = m_startTime;
        stop = m_stopTime;
    }
    return GetWorkWindow(now, start, stop).Contains(now);
}

Library::Utils::CFilter<std::string> CPortalManager::GetClassFilter() const
{
    const Library::Thread::Lock guard(*m_globalData);
    return m_classFilter;
}

int32_t CPortalManager::GetConnectedPipeCount() const
{
    return m_connectedDataPortals.load(std::memory_order_relaxed);
}

uint32_t CPortalManager::GetExpectedPipeCount() const
{
    return IsWorkingTime() ? m_expectedConnections : 0;
}

uint64_t CPortalManager::GetExpectedDataPipeCount() const
{
    return IsWorkingTime() ? m_portalSettings.size() : 0;
}

uint32_t CPortalManager::GetExpectedTransPipeCount() const
{
    return IsWorkingTime() ? m_transConnectionCount : 0;
}

bool CPortalManager::WaitStop(uint32_t ms)
{
    if (IsStopRequested())
        return true;
    if (ms != 0)
        m_stopEvent.Wait(ms);
    return IsStopRequested();
}

Library::Thread::Thread* CPortalManager::WaitForPortalEnd(uint32_t ms)
{
    for (uint32_t waited = 0; waited < ms && !IsStopRequested();)
    {
        const uint32_t slice = std::min(kStopSliceMs, ms - waited);
        Library::Thread::Thread* ended = m_terminateWaiter.Wait(slice);
        if (ended != nullptr)
            return ended;
        waited += slice;
    }
    return nullptr;
}

void CPortalManager::Run()
{
    Library::SEH::InstallExceptionHandlers();
    const std::string threadName = "Portal Manager [" + m_name + "]";
    Platform::SetCurrentThreadName(threadName.c_str());
    PostInfo(Syslog::Info::InfoThreadStarted, threadName);
    try
    {
        if (m_globalData == nullptr || m_globalData->FindContainer(ContainerNames::Classes) == nullptr)
            throw Library::Utils::ExceptionF("Invalid reference on GlobalData object.");
        StartPortals();
        Watch();
    }
    catch (const std::exception& e)
    {
        CSyslog::Submit(AppendSyslogParam(
                            AppendSyslogParam(NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog),
                                              "TS::Vesk::CPortalManager::run"),
                            e.what()),
                        g_Syslog);
    }
    catch (...)
    {
        CSyslog::Submit(AppendSyslogParam(
                            AppendSyslogParam(NewSyslogError(Syslog::Error::GeneralExceptionCaught, g_Syslog),
                                              "TS::Vesk::CPortalManager::run"),
                            "unknown exception"),
                        g_Syslog);
    }
    PostInfo(Syslog::Info::InfoThreadStopped, "Portal Manager");
}

void CPortalManager::Watch()
{
    while (!IsStopRequested())
    {
        Library::Thread::Thread* ended = WaitForPortalEnd(m_pollStepMs);
        if (IsStopRequested())
            break;
        if (m_globalData->IsStopRaised())
        {
            // The service stop has begun: nothing is restarted; the owner ends this thread.
            WaitStop(m_pollStepMs);
            continue;
        }
        if (ended == nullptr)
        {
            if (!CheckConnections())
                continue;
        }
        else if (ended == Library::Thread::TerminateWaiter::FailureMarker() && !m_notYetStarted &&
                 m_allConnectedAfterStart)
        {
            CSyslog::Submit(
                AppendSyslogParam(NewSyslogError(Syslog::Error::InternalGatewayErrByCause, g_Syslog),
                                  "Invalid thread status of Data Portal"),
                g_Syslog);
            break;
        }
        Restart();
    }
}

void CPortalManager::Restart()
{
    PostInfo(Syslog::Info::RestartDataAndTransPortal);
    if (Kernel::CKernelTS* kernel = m_globalData->GetKernel())
        kernel->Stop(kActionDisconnectPortal, m_name);
    StopDataPortals();
    if (WaitStop(m_reconnectTimeoutMs))
        return;
    StartPortals();
}

void CPortalManager::StartPortals()
{
    if (!WaitForFilterClasses())
        return;
    if (!IsWorkingTime())
    {
        m_allConnectedAfterStart = true;
        m_notYetStarted = false;
        // {2}: the start of the coming window.
        CSyslog::Submit(
            AppendSyslogParam(
                AppendSyslogParam(NewSyslogInfo(Syslog::Info::PortalWaitForStartTime, g_Syslog), m_name),
                GetWindow().start.Format(Library::Utils::CDateTime::YmdDateTime)),
            g_Syslog);
        while (!IsWorkingTime())
            if (WaitStop(m_pollStepMs))
                return;
    }
    // No portal starts once the service stop has begun (the kernel's forced stop).
    if (IsStopRequested() || m_globalData->IsStopRaised())
        return;
    PostInfo(Syslog::Info::CreateDataAndTransPortal, m_name);
    CreateDataPortals();
    StartDataPortals();
    const uint32_t expected = IsWorkingTime() ? m_expectedConnections : 0;
    m_allConnectedAfterStart = static_cast<uint32_t>(m_connectedDataPortals.load()) == expected;
    m_notYetStarted = false;
    for (const std::unique_ptr<IDataPortal>& portal : m_dataPortals)
        m_terminateWaiter.Add(portal->GetThread());
    PostInfo(Syslog::Info::WaitDataAndTransPortalStop);
}

bool CPortalManager::WaitForFilterClasses()
{
    auto codes = [this]
    {
        const Library::Thread::Lock guard(*m_globalData);
        return m_classFilter.IncludedValues();
    };
    for (std::set<std::string> wanted = codes(); !wanted.empty(); wanted = codes())
    {
        if (IsStopRequested())
            return false;
        bool all = true;
        for (const std::string& code : wanted)
        {
            const Library::Thread::Lock guard(*m_globalData);
            const auto* classes =
                dynamic_cast<const CClassContainer*>(m_globalData->FindContainer(ContainerNames::Classes));
            if (classes == nullptr || classes->FindClass(code) == nullptr)
            {
                all = false;
                break;
            }
        }
        if (all)
            return true;
        if (WaitStop(m_pollStepMs))
            return false;
    }
    return true;
}

uint32_t CPortalManager::TradeSessionDateForPortals() const
{
    if (m_tradeDateProvider == nullptr)
        return 0;
    if (Library::Utils::IsValidDate(m_tradeSessionDate))
        return m_tradeSessionDate;
    return m_tradeDateProvider->GetTradeSessionDate();
}

void CPortalManager::CreateDataPortals()
{
    if (!m_dataPortals.empty())
    {
        m_portalsCreated.exchange(1);
        return;
    }
    if (m_portalSettings.empty() || m_portalCreator == nullptr)
        return;
    DataPortals made;
    const uint32_t tradeDate = TradeSessionDateForPortals();
    for (const CPortalSettings& settings : m_portalSettings)
        if (std::unique_ptr<IDataPortal> portal =
                m_portalCreator->CreateDataPortal(m_globalData, settings, m_marketId, tradeDate))
            made.push_back(std::move(portal));
    {
        const std::lock_guard<std::mutex> guard(m_portalsLock);
        m_dataPortals = std::move(made);
    }
    if (!m_dataPortals.empty())
        m_portalsCreated.exchange(1);
}

bool CPortalManager::StartDataPortals()
{
    PostInfo(Syslog::Info::StartDataAndTransPortal, m_name);
    const bool startedBefore = m_startedBefore;
    m_startedBefore = true;
    Kernel::CKernelTS* kernel = nullptr;
    for (const std::unique_ptr<IDataPortal>& portal : m_dataPortals)
    {
        if (IsStopRequested() || m_globalData->IsStopRaised())
            return false;
        const bool main = portal->GetPortalKind() == CPortalSettings::MainPortal;
        if (portal->Connect())
        {
            if (m_dataPortals.size() > 1 && main)
            {
                // A stop that came while connecting found no running thread to end: look before waiting.
                if (IsStopRequested() || !portal->WaitInitDone(m_stopEvent))
                    return false;
                if (WaitStop(m_pollStepMs))
                    return false;
            }
            if ((kernel = m_globalData->GetKernel()) != nullptr)
                kernel->Stop(startedBefore ? kActionDataPortalRestarted : kActionDataPortalStarted, m_name);
        }
        if (main && !portal->IsConnected())
            return false;
    }
    UpdateConnectedCount();
    m_dataConnectTick = AreAllDataPortalsConnected(IsWorkingTime()) ? m_clock.ticks() : 0;
    return true;
}

void CPortalManager::UpdateConnectedCount()
{
    int16_t count = 0;
    for (const std::unique_ptr<IDataPortal>& portal : m_dataPortals)
        if (portal->IsConnected())
            ++count;
    m_connectedDataPortals = count;
    const uint32_t expected = IsWorkingTime() ? m_expectedConnections : 0;
    const bool all = static_cast<uint32_t>(count) == expected;
    if (!m_allConnected && all)
    {
        if (m_wasAllConnected)
            Log(NewSyslogInfo(Syslog::Info::VeskConnsRecovered, g_Syslog));
        else
            m_wasAllConnected = true;
    }
    m_allConnected = all;
}

bool CPortalManager::AreAllDataPortalsConnected(bool inWindow) const
{
    const auto count = static_cast<std::size_t>(m_connectedDataPortals.load());
    return inWindow ? count == m_portalSettings.size() : count == 0;
}

bool CPortalManager::CheckConnections()
{
    UpdateConnectedCount();
    const Library::Utils::CDateTime now = m_clock.now();
    CWorkWindow window;
    {
        const Library::Thread::Lock guard(m_timeLock);
        window = GetWorkWindow(now, m_startTime, m_stopTime);
    }
    const bool inWindow = window.Contains(now);
    if (!AreAllDataPortalsConnected(inWindow))
        m_dataConnectTick = 0;
    if (!inWindow)
    {
        Library::Utils::CDateTime lastStop = window.stop;
        lastStop.AddDays(-1);
        SyslogDataPtr message = NewSyslogInfo(Syslog::Info::PortalStopTimeCame, g_Syslog);
        message = AppendSyslogParam(std::move(message), m_name);
        message =
            AppendSyslogParam(std::move(message), lastStop.Format(Library::Utils::CDateTime::YmdDateTime));
        message = AppendSyslogParam(std::move(message),
                                    window.start.Format(Library::Utils::CDateTime::YmdDateTime));
        CSyslog::Submit(std::move(message), g_Syslog);
    }
    return !(inWindow && static_cast<uint32_t>(m_connectedDataPortals.load()) == m_expectedConnections);
}

void CPortalManager::StopDataPortals()
{
    m_dataConnectTick = 0;
    m_connectedDataPortals = 0;
    for (const std::unique_ptr<IDataPortal>& portal : m_dataPortals)
    {
        m_terminateWaiter.Remove(portal->GetThread());
        portal->Stop();
    }
    DestroyDataPortals();
    m_transConnectTick = 0;
}

void CPortalManager::DestroyDataPortals()
{
    DataPortals gone;
    {
        const std::lock_guard<std::mutex> guard(m_portalsLock);
        gone.swap(m_dataPortals);
    }
    for (const std::unique_ptr<IDataPortal>& portal : gone)
        m_terminateWaiter.Remove(portal->GetThread());
    // Destroyed outside the lock: a data portal's destructor joins its thread.
    gone.clear();
}
} // namespace TS::Vesk
