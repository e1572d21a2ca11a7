// The "TS Manager" thread: the kernel load loop, then the watch over the portal managers and the
// schedule controller.

#include "Kernel/KernelManager.h"

#include "GlobalDataHooks.h"
#include "KernelMessages.h"
#include "ThreadWatch.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelTS.h"
#include "Kernel/Creator.h"
#include "Kernel/ManagedPortal.h"
#include "Kernel/ScheduleControl.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Utils/Format.h"
#include "platform/ThreadName.h"

#include <cstdio>
#include <exception>
#include <optional>

namespace TS
{
namespace
{
using namespace Kernel;
namespace Hooks = Kernel::GlobalDataHooks;

constexpr const char* ThreadName = "TS Manager";

// The format must hold exactly one %lld, to match the long long argument. Text beyond 127
// characters is cut.
std::string Formatted(const char* format, long long value)
{
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}
} // namespace

// The thread's entry. An exception from the body is recorded as a failed start state and a message
// instead of leaving this function, and the started flag is cleared on every way out of the body.
void CTSManager::Run()
{
    Library::SEH::InstallExceptionHandlers();
    Platform::SetCurrentThreadName(ThreadName);
    PostInfo(Syslog::Info::InfoThreadStarted, ThreadName);
    SetThreadStarted(true);
    try
    {
        RunBody();
    }
    catch (const std::exception& e)
    {
        m_startState.store(KernelStartState::Failed, std::memory_order_relaxed);
        PostError(Syslog::Error::GeneralExceptionCaught, "TS::CTSManager::run", e.what());
    }
    catch (...)
    {
        m_startState.store(KernelStartState::Failed, std::memory_order_relaxed);
        PostError(Syslog::Error::GeneralExceptionCaught, "TS::CTSManager::run", "unknown exception");
    }
    SetThreadStarted(false);
}

// Repeats the kernel load until it gives a final result, the attempts run out or a stop is
// requested. True only when the kernel ended up loaded.
bool CTSManager::LoadKernel()
{
    uint32_t attempts = 0;
    std::optional<uint64_t> lastFailure;
    bool firstAttempt = true;
    // Widened before multiplying, so a long timeout cannot overflow 32 bits.
    const uint64_t restartMs = static_cast<uint64_t>(m_restartTimeoutSec) * 1000;
    while (!IsStopRequested())
    {
        // The first attempt runs at once because no failure is recorded yet. Later ones wait for
        // the timeout, while the loop still turns every pass to notice a stop; with a timeout of 0
        // each pass is an attempt.
        if (m_restartTimeoutSec == 0 || !lastFailure || NowMs() - *lastFailure >= restartMs)
        {
            const uint8_t loaded = m_kernel->Load();
            m_startState.store(static_cast<KernelStartState>(loaded), std::memory_order_relaxed);
            ++attempts;
            // A load that a stop ended is not retried, nor reported as a failed attempt.
            if (loaded != static_cast<uint8_t>(KernelStartState::Retrying) || IsStopRequested())
                break;
            // A limit of 0 means no limit. With 3, the first two failures announce a retry and the
            // third ends in Exhausted.
            if (m_maxStartAttempts != 0 && m_maxStartAttempts <= attempts)
            {
                PostError(Syslog::Error::ErrorFreeText,
                          Formatted("Reconnection attempts are exhausted (MaxKernelStartAttempts = %lld)",
                                    m_maxStartAttempts));
                m_startState.store(KernelStartState::Exhausted, std::memory_order_relaxed);
                break;
            }
            Log(NewSyslogError(Syslog::Error::GWInitFailed, g_Syslog));
            // Taken after the load returned, so the pause counts from the end of the failed
            // attempt and not from its beginning.
            lastFailure = NowMs();
            firstAttempt = false;
            PostError(Syslog::Error::UnableStartKernelTs,
                      Formatted("Try again in %lld seconds.", m_restartTimeoutSec));
        }
        if (WaitOrStop(m_timing.passMs))
            break;
    }
    if (GetStartState() != KernelStartState::Loaded)
    {
        PostInfo(Syslog::Info::TsManagerStopped, "Kernel is not started");
        // An operator's stop during the load is no failure of the gateway.
        if (IsStopRequested())
            Log(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeTextNoMark, g_Syslog),
                                  "Gateway initialization stopped."));
        else
            Log(NewSyslogError(Syslog::Error::GWInitFailed, g_Syslog));
        return false;
    }
    // Logged only when an earlier attempt was logged as failed, so the log shows the recovery.
    if (!firstAttempt)
        Log(NewSyslogInfo(Syslog::Info::GWInitCompleted, g_Syslog));
    return true;
}

void CTSManager::RunBody()
{
    m_startState.store(KernelStartState::NotLoaded, std::memory_order_relaxed);
    // Start makes the kernel before it launches the thread. Should there be none, Run turns this
    // exception into the Failed state.
    if (!m_kernel)
        throw std::runtime_error("no kernel");
    if (!m_kernel->IsLoaded())
    {
        Hooks::LoadFavourites(*m_globalData);
        // Portal settings are read before the load, so they are ready however long the load takes.
        LoadPortalSettings();
        if (!LoadKernel())
            return;
    }
    else
    {
        // A kernel already loaded still needs its portal managers' settings before they start.
        LoadPortalSettings();
        m_startState.store(KernelStartState::Loaded, std::memory_order_relaxed);
    }
    // A stop that came during the load (or while it ended) starts nothing: the thread ends as at a stop.
    if (IsStopRequested())
    {
        PostInfo(Syslog::Info::InfoThreadStopped, ThreadName);
        return;
    }
    // Kept for GetTradeSessionDate, which falls back on it when the kernel has no live date or is
    // gone.
    m_tradeSessionDate.store(m_kernel->GetTradeSessionDate(), std::memory_order_relaxed);

    ThreadWatch watch;
    if (m_scheduleController)
    {
        if (!m_scheduleController->StartController())
        {
            PostError(Syslog::Error::UnableStartSchedule);
            m_startState.store(KernelStartState::Failed, std::memory_order_relaxed);
            return;
        }
        watch.Add(m_scheduleController->GetThread());
    }
    StartPortalManagers(watch);
    PostInfo(Syslog::Info::WaitVeskConnTermination);

    uint64_t reportTick = NowMs();
    for (;;)
    {
        switch (MainPass(watch, reportTick))
        {
        case PassResult::Next:
            continue;
        // The parts are left in place here; the destructor removes them after joining this thread.
        case PassResult::Stop:
            PostInfo(Syslog::Info::InfoThreadStopped, ThreadName);
            return;
        case PassResult::AutoStop:
            // The service is told first, so that its own shutdown can begin while the kernel is
            // still being stopped. The event may be absent.
            if (Library::Thread::Event* serviceStop = m_creator.GetServiceStopEvent())
                serviceStop->Set();
            m_kernel->Stop(3, "Auto-stopped");
            [[fallthrough]];
        case PassResult::StopPath:
            // On these two paths the thread itself takes the parts down, since nobody has asked
            // for a stop yet.
            RemoveAll();
            SetThreadStarted(false);
            PostInfo(Syslog::Info::InfoThreadStopped, ThreadName);
            return;
        }
    }
}

void CTSManager::StartPortalManagers(ThreadWatch& watch)
{
    // Only this thread changes the list while it runs, so it is walked without the lock: starting
    // a portal manager must not hold it.
    for (const auto& portal : m_portalManagers)
    {
        if (!portal)
            continue;
        // One portal that fails to start does not keep the others from starting, but the flag
        // makes the next pass recreate them all. It has no running thread whose end the watch
        // could report.
        if (portal->Start(this))
            watch.Add(portal->GetThread());
        else
            m_portalRestartPending = true;
    }
}

// One round of the watch: the report, the stop check, the kernel check, then pending restarts, and
// last a wait for an ended thread. The stop check comes before the restarts so that a stop never
// sets off new work.
CTSManager::PassResult CTSManager::MainPass(ThreadWatch& watch, uint64_t& reportTick)
{
    if (m_reportPeriodMs != 0 && NowMs() - reportTick >= static_cast<uint64_t>(m_reportPeriodMs))
    {
        reportTick = NowMs();
        const ShellServices shell = GetShellServices();
        if (shell.reportProcessStatus)
            shell.reportProcessStatus();
    }
    if (IsStopRequested())
        return PassResult::Stop;
    // Restart is tried only while the kernel is not loaded. If it fails and auto-stop is off, the
    // pass goes on and the next one tries again.
    if (!m_kernel->IsLoaded() && !m_kernel->Restart() && m_kernel->IsAutoStopEnabled())
        return PassResult::AutoStop;
    if (m_scheduleRetry)
        return RestartScheduleController(watch);
    if (m_portalRestartPending)
        return RestartPortalManagers(watch);

    Library::Thread::Thread* ended = nullptr;
    // An empty watch has no thread to wait for, so the pause comes from the stop event and keeps
    // the loop from spinning.
    if (watch.IsEmpty())
        WaitOrStop(m_timing.passMs);
    else
        ended = watch.Wait(m_timing.passMs);
    if (ended == nullptr)
        return PassResult::Next;
    if (ended == Library::Thread::TerminateWaiter::FailureMarker())
    {
        m_startState.store(KernelStartState::Failed, std::memory_order_relaxed);
        return PassResult::StopPath;
    }
    if (m_scheduleController && ended == &m_scheduleController->GetThread())
        return RestartScheduleController(watch);
    return RestartPortalManagers(watch);
}

CTSManager::PassResult CTSManager::RestartScheduleController(ThreadWatch& watch)
{
    m_scheduleRetry = false;
    if (m_scheduleController)
    {
        // The watch refers to a thread that belongs to the controller, so it must let go before
        // the controller is destroyed.
        watch.Remove(m_scheduleController->GetThread());
        m_scheduleController.reset();
    }
    // A stop during the pause leaves no controller. The flag is set, but the next pass ends at its
    // stop check before reading it.
    if (WaitOrStop(m_timing.recreateDelayMs))
    {
        m_scheduleRetry = true;
        return PassResult::Next;
    }
    m_scheduleController = m_creator.CreateScheduleController(*m_globalData);
    if (m_scheduleController && m_scheduleController->StartController())
    {
        PostInfo(Syslog::Info::ScheduleRestarted);
        watch.Add(m_scheduleController->GetThread());
    }
    else
    {
        // A controller that did not start has no thread to wait for: try again on the next pass.
        PostError(Syslog::Error::UnableRestartSchedule);
        m_scheduleRetry = true;
    }
    return PassResult::Next;
}

// Replaces all portal managers even when only one of them ended. They are taken off the watch,
// destroyed, and after a pause made anew from the current settings file.
CTSManager::PassResult CTSManager::RestartPortalManagers(ThreadWatch& watch)
{
    m_portalRestartPending = false;
    PostInfo(Syslog::Info::RestartingVeskConns);
    {
        Library::Thread::Lock guard(*this);
        for (const auto& portal : m_portalManagers)
            if (portal)
                watch.Remove(portal->GetThread());
    }
    DestroyPortalManagers();
    // Only a stop gets here. The portal list stays empty and the next pass ends the loop.
    if (WaitOrStop(m_timing.recreateDelayMs))
        return PassResult::Next;
    {
        // Not under the manager's own lock: a metric holds the monitoring registry's lock while it
        // waits for that one, and each new portal manager files itself with that registry, then waits
        // for the settings file.
        Library::Thread::Lock change(m_changeLock);
        if (!CreatePortalManagers())
        {
            // Nothing would run any more: a failure the service must see, not a loaded kernel.
            m_startState.store(KernelStartState::Failed, std::memory_order_relaxed);
            return PassResult::StopPath;
        }
        Library::Ini::CIniFile ini(Hooks::SettingsPath(*m_globalData, m_settingsPath));
        for (const auto& portal : m_portalManagers)
        {
            if (!portal)
                continue;
            // New portal managers have no settings yet, so they get the same two steps, in the
            // same order, as at the first start.
            portal->ReadServerAddress(ini);
            portal->LoadSettings();
        }
    }
    // Called after the change lock is released, so a settings change is not held up while portals
    // start. A portal that fails sets the restart flag again.
    StartPortalManagers(watch);
    PostInfo(Syslog::Info::VeskConnsRecovered);
    return PassResult::Next;
}
} // namespace TS
