#include "Zabbix/ZabbixAgent.h"

#include "Zabbix/ActiveChecker.h"
#include "Zabbix/AgentLog.h"
#include "Zabbix/AgentSettings.h"
#include "Zabbix/PassiveChecker.h"
#include "Zabbix/RestartBackOff.h"

#include "Vesk/MetricProviderManager.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Network/ListenSocket.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/RepeatedFailures.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Thread/Thread.h"

#include "platform/Doorbell.h"
#include "platform/ListenerTurns.h"
#include "platform/Socket.h"
#include "platform/SystemText.h"
#include "platform/ThreadName.h"

#include <exception>

namespace Zabbix
{
namespace
{
constexpr const char* kListenerName = "Zabbix passive checks listen";
constexpr const char* kNotSupported = "ZBX_NOTSUPPORTED";
// The step whose repeated failures are counted rather than logged again (RepeatedFailures.h).
constexpr const char* kListenStep = "Zabbix agent's passive checks listener";
constexpr const char* kSettingsStep = "Zabbix agent's settings";
// How often the listener looks for a worker held up answering (the longest an arrival then waits for a
// thread of its own), while a place is free.
constexpr int kWatchPeriodMs = 100;

// Restart's pause after failed restarts, and its clock (tests set their own).
struct RestartPacing
{
    CRestartBackOff backOff;
    std::function<CRestartBackOff::Clock::time_point()> clock;
};

RestartPacing& Pacing()
{
    static RestartPacing pacing;
    return pacing;
}

std::string ProgramSettingsPath()
{
    return Library::FileUtils::GetModuleDirectory() + "/" + Library::FileUtils::GetModuleBaseName() + ".ini";
}
} // namespace

// The listener thread and everything a start makes; Stop takes it back to nothing.
struct CZabbixAgent::State : Library::Thread::Thread
{
    ~State() override
    {
        StopAndJoin([this] { WakeListener(); });
    }

    void Run() override;
    // Wakes the listener and the workers from their turns at the listening socket, for good, and the
    // listener from its doorbell and a receive.
    void WakeListener()
    {
        if (listener)
            listener->Shutdown();
        if (wake)
            wake->Signal();
        poolFull.Ring();
    }

    std::string settingsPath;
    CAgentSettings settings;
    // Why the last start failed; empty after one that succeeded.
    std::string failure;
    // Non-blocking: the threads wait for their turns at it, and Stop shuts the socket down to end them.
    // Both outlive the workers, which accept from it.
    std::unique_ptr<Library::Network::CListenSocket> listener;
    std::unique_ptr<Platform::ListenerTurns> turns;
    PassiveChecks passive;
    // Rung by the worker that takes the last free place: the listener then accepts too.
    Platform::Doorbell poolFull;
    // Ends the receive of a connection the listener serves; one for each start, since it rings once.
    std::unique_ptr<Library::Network::DummySignalSocket> wake;
    std::vector<std::shared_ptr<CZabbixPassiveChecker>> workers;
    std::unique_ptr<CZabbixActiveChecker> activeChecker;
};

void CZabbixAgent::State::Run()
{
    Library::SEH::InstallExceptionHandlers();
    Platform::SetCurrentThreadName(kListenerName);
    AgentLog(SyslogLevel::Info, Syslog::Info::InfoThreadStarted, kListenerName);
    try
    {
        // The workers accept while a place is free, and the listener watches over their turns. The
        // listener accepts only while every place is taken, so that the connections that find a place
        // go to the workers, and serves what it accepts like a worker: a place may have come free
        // meanwhile.
        while (!IsStopRequested())
        {
            if (passive.serving.load(std::memory_order_acquire) < passive.places)
            {
                poolFull.Wait(kWatchPeriodMs);
                WatchOverTurns(passive);
            }
            else if (!ServeTurn(passive, passive.places, *wake, kWatchPeriodMs))
                break;
        }
    }
    catch (const std::exception& error)
    {
        AgentLog(SyslogLevel::Error, Syslog::Error::GeneralExceptionCaught, "Zabbix::CZabbixAgent::run",
                 std::string(error.what()));
    }
    AgentLog(SyslogLevel::Info, Syslog::Info::InfoThreadStopped, kListenerName);
}

CZabbixAgent& CZabbixAgent::instance()
{
    // The agent's log and the metric registry are made first, so that they outlive the agent, whose
    // destruction still logs and may still wait for a request being answered.
    Detail::CurrentAgentLog();
    CZbxMetricProviderManager::Instance();
    static CZabbixAgent agent;
    return agent;
}

CZabbixAgent::CZabbixAgent() : m_state(std::make_unique<State>()) {}

CZabbixAgent::~CZabbixAgent()
{
    Stop();
}

bool CZabbixAgent::Start(const std::string& settingsPath, const std::string& programName)
{
    State& state = *m_state;
    state.settingsPath = settingsPath;
    state.failure.clear();
    // Logs the reason of a failed start and keeps it for the line that says the agent is disabled;
    // `repeated`: the failure of the start before, counted instead.
    const auto fail = [&state](const std::string& text, bool repeated = false)
    {
        if (!repeated)
            LogAgentError(text);
        state.failure = text;
        return false;
    };
    OpenAgentLog();
    std::string error;
    // Settings that stay wrong fail every restart the same way: written once, then counted.
    if (!ReadAgentSettings(settingsPath, programName, state.settings, error))
        return fail(error, !Library::RepeatedFailures::IsNew(kSettingsStep, error, LogAgentInfo));
    Library::RepeatedFailures::Succeeded(kSettingsStep, LogAgentInfo);
    SetSeparator(state.settings.separator);
    const CAgentSettings& settings = state.settings;
    if (settings.passiveEnabled)
    {
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxAgentOpenListenSocket, settings.bindAddress,
                 static_cast<uint32_t>(settings.bindPort));
        // Blocking, so that the one worker taking connections waits in the accept itself; an accept waits
        // at most one watch period, so that the listener thread, which accepts while every place is
        // taken, comes back to its watch. Accepted connections take the time-out over, and read without
        // it (the request is waited for by poll, with the connection time-out).
        auto listener = std::make_unique<Library::Network::CListenSocket>(
            settings.bindAddress == kEveryAddress ? std::string() : settings.bindAddress, settings.bindPort,
            false);
        if (!listener->IsValid())
        {
            // A port another program holds fails the same way at every restart: written once, then
            // counted in the agent's log.
            const std::string text = "Unable to listen for passive checks on " + settings.bindAddress + ":" +
                                     std::to_string(settings.bindPort) + " ([ZBX] BindAddress, BindPort of " +
                                     settingsPath + "): " + Platform::SystemErrorText(listener->Error()) +
                                     ".";
            return fail(text, !Library::RepeatedFailures::IsNew(kListenStep, text, LogAgentInfo));
        }
        Library::RepeatedFailures::Succeeded(kListenStep, LogAgentInfo);
        if (Platform::SetSocketTimeout(listener->Handle(), Platform::SocketTimeout::Receive,
                                       kWatchPeriodMs) != 0)
        {
            ReportTurnFailure();
            return fail("the passive workers cannot wait for connections", true);
        }
        // Every thread sleeps at first: the first arrival wakes one.
        auto turns = std::make_unique<Platform::ListenerTurns>(listener->Handle());
        if (!turns->Valid() || !turns->Arm())
        {
            ReportTurnFailure();
            return fail("the passive workers cannot wait for connections", true);
        }
        state.listener = std::move(listener);
        state.turns = std::move(turns);
        state.passive.listener = state.listener.get();
        state.passive.turns = state.turns.get();
        state.passive.lookers.store(0);
        state.passive.slots = std::make_unique<TurnSlot[]>(settings.maxConnections + 1);
        state.passive.allowedHosts = &settings.allowedHosts;
        state.passive.places = settings.maxConnections;
        state.passive.connectionTimeout = settings.connectionTimeout;
        state.passive.serving.store(0);
        state.passive.whenFull = &state.poolFull;
        state.wake = std::make_unique<Library::Network::DummySignalSocket>();
        // As many workers as places. When one does not start, releasing those made before it shuts the
        // listening socket down.
        std::vector<std::shared_ptr<CZabbixPassiveChecker>> workers;
        for (uint32_t n = 1; n <= settings.maxConnections; ++n)
        {
            auto worker = std::make_shared<CZabbixPassiveChecker>(state.passive, n - 1);
            if (!worker->Start())
                return fail("Unable to initialize zabbix passive worker thread " + std::to_string(n) + ".");
            workers.push_back(std::move(worker));
        }
        state.workers = std::move(workers);
    }
    if (settings.activeEnabled)
    {
        auto checker = std::make_unique<CZabbixActiveChecker>(settings.hostName, settings.serverAddress,
                                                              settings.serverPort, settings.connectionTimeout,
                                                              settings.listRetry);
        if (!checker->Start())
            return fail("Unable to initialize zabbix active worker thread.");
        state.activeChecker = std::move(checker);
    }
    if (settings.passiveEnabled && !(state.poolFull.Valid() && state.Start()))
        return fail("Unable to start the zabbix passive checks listener thread.");
    return true;
}

const std::string& CZabbixAgent::StartFailure() const
{
    return m_state->failure;
}

void CZabbixAgent::Stop()
{
    State& state = *m_state;
    LogAgentInfo("Shutting down Zabbix agent...");
    // Everything is woken first, so that the parts stop together instead of one after the other.
    state.WakeListener();
    for (const std::shared_ptr<CZabbixPassiveChecker>& worker : state.workers)
        worker->Interrupt();
    if (state.activeChecker)
        state.activeChecker->Interrupt();
    state.StopAndJoin([&state] { state.WakeListener(); });
    state.workers.clear();
    state.wake.reset();
    state.passive.listener = nullptr;
    state.passive.turns = nullptr;
    state.turns.reset();
    state.listener.reset();
    state.activeChecker.reset();
}

bool CZabbixAgent::IsRunning() const
{
    const State& state = *m_state;
    if (state.settings.passiveEnabled)
    {
        if (!state.listener || !state.listener->IsValid() || !state.IsRunning())
            return false;
        // A dead worker would never serve again: the agent is restarted as a whole.
        for (const std::shared_ptr<CZabbixPassiveChecker>& worker : state.workers)
            if (!worker->IsAlive())
                return false;
    }
    if (state.settings.activeEnabled && (!state.activeChecker || !state.activeChecker->IsRunning()))
        return false;
    return true;
}

uint16_t CZabbixAgent::ListenPort() const
{
    return m_state->listener ? m_state->listener->Port() : 0;
}

bool CZabbixAgent::GetValue(const std::string& key, std::string& value)
{
    const auto outcome = CZbxMetricProviderManager::Instance().Answer(key, value);
    if (outcome == CZbxMetricProviderManager::Outcome::UnknownKey)
        LogAgentWarning(value);
    if (outcome != CZbxMetricProviderManager::Outcome::Answered)
        value = kNotSupported;
    return true;
}

void CZabbixAgent::GetValues(const std::vector<std::string>& keys, std::vector<std::string>& values)
{
    values.assign(keys.size(), std::string());
    for (std::size_t i = 0; i < keys.size(); ++i)
        GetValue(keys[i], values[i]);
}

bool Init()
{
    const std::string settingsPath = ProgramSettingsPath();
    if (IsEnabled() && CZabbixAgent::instance().Start(settingsPath, Library::FileUtils::GetModuleBaseName()))
    {
        AgentLog(SyslogLevel::Info, Syslog::Info::ZbxAgentEnabling, "ENABLED");
        return true;
    }
    // Says why: switched off, or the start's failure (logged just before, or counted).
    const bool enabled = IsEnabled();
    AgentLog(SyslogLevel::Info, Syslog::Info::ZbxAgentEnabling,
             std::string("DISABLED (") +
                 (enabled ? "its start failed: " + CZabbixAgent::instance().StartFailure()
                          : "[ZBX] Enabled=0 in " + settingsPath) +
                 ")");
    return !enabled;
}

bool IsRunning()
{
    return IsEnabled() && CZabbixAgent::instance().IsRunning();
}

bool Restart()
{
    RestartPacing& pacing = Pacing();
    const auto now = pacing.clock ? pacing.clock() : CRestartBackOff::Clock::now();
    if (!pacing.backOff.IsDue(now))
        return false;
    Shutdown();
    if (Init())
        LogAgentInfo("Zabbix agent restarted.");
    const bool running = IsRunning();
    if (running)
    {
        pacing.backOff.Succeeded();
        return true;
    }
    pacing.backOff.Failed(now);
    LogAgentInfo("Next restart of the Zabbix agent in " + std::to_string(pacing.backOff.Pause().count()) +
                 " s.");
    return false;
}

void SetRestartClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    Pacing().clock = std::move(clock);
    Pacing().backOff.Succeeded();
}

void Shutdown()
{
    if (IsEnabled())
        CZabbixAgent::instance().Stop();
}
} // namespace Zabbix
