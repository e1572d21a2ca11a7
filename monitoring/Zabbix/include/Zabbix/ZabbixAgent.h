#pragma once
// The built-in Zabbix agent, a process-wide singleton driven by the service routine:
//   Zabbix::Init()       once at service start, before the kernel manager starts;
//   Zabbix::IsRunning()  every second while the service runs, and Zabbix::Restart() when the agent is
//                        enabled (Zabbix::IsEnabled, Vesk/Metrics.h) but not running;
//   Zabbix::Shutdown()   at service stop, before the kernel manager is destroyed.
// These four run on the service thread only and must not run at the same time. While the agent runs it
// has its own log ("zabbix.log"), a listener with a fixed pool of passive-check workers and an active
// checker, configured by section [ZBX] of the program's settings file.

#include "Vesk/Metrics.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Zabbix
{
// With the agent enabled, starts it from the program's settings file (<program folder>/<program>.ini)
// and writes Info 115 "ENABLED"; otherwise Info 115 "DISABLED (<reason>)", the reason being the start's
// failure or the switch that is off. False only when the agent is enabled and its start failed (the
// reason is in the agent's log; settings that fail and a port that cannot be listened on for the same
// reason as at the last start are counted there, not logged again: foundation/Syslog/RepeatedFailures.h).
bool Init();
// True when every configured part of the agent (listener and its workers, active checker) is alive;
// also true when both kinds of check are off. False while the agent is stopped.
bool IsRunning();
// Shutdown, then Init; writes "Zabbix agent restarted." when Init succeeded. Answers IsRunning. After a
// restart that left the agent down, later calls do nothing (and answer false) until a pause has passed
// that doubles with each failure, from 2 s up to 60 s; its length goes to the agent's log.
bool Restart();
// The clock of Restart's pauses; an empty function is the steady clock. Clears the pause (for tests).
void SetRestartClock(std::function<std::chrono::steady_clock::time_point()> clock);
// Stops and releases the listener, the workers and the active checker; returns promptly from every
// state (a worker waiting for a silent peer, an active checker connecting). Harmless when stopped.
void Shutdown();

class CZabbixActiveChecker;
class CZabbixPassiveChecker;

// The agent. Public for the free functions above and for tests, which start it on a settings file of
// their own.
class CZabbixAgent
{
public:
    static CZabbixAgent& instance();

    CZabbixAgent();
    ~CZabbixAgent();
    CZabbixAgent(const CZabbixAgent&) = delete;
    CZabbixAgent& operator=(const CZabbixAgent&) = delete;

    // Opens the agent's log, reads [ZBX] of the settings file and starts the configured parts; the
    // host name defaults to `programName`. False on the first failure (the reason is logged); what was
    // made before it stays until Stop.
    bool Start(const std::string& settingsPath, const std::string& programName);
    // Stops every part and waits for their threads; returns promptly from every state.
    void Stop();
    // See Zabbix::IsRunning.
    bool IsRunning() const;
    // Why the last Start failed (the text it logged); empty after one that succeeded.
    const std::string& StartFailure() const;

    // The port the listener is bound to (the configured BindPort); 0 without a listener.
    uint16_t ListenPort() const;

    // The value of one key from the metric registry, "ZBX_NOTSUPPORTED" when no provider answers it;
    // always true.
    static bool GetValue(const std::string& key, std::string& value);
    // GetValue of each key, in order, into a vector of the same length.
    static void GetValues(const std::vector<std::string>& keys, std::vector<std::string>& values);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
} // namespace Zabbix
