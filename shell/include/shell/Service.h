#pragma once
// The service host: the service's names from the settings file, install and remove, the run under the
// service manager (systemd on Linux), the console run for debugging, the status reports and the event
// log for failures of the service calls. A derived service supplies service_start and service_stop.
//
// On Linux: "install" writes a systemd unit and a service record into the unit folder ([Service]
// unitfolder of the settings file, else $KESTRIN_UNIT_DIR, else /etc/systemd/system); only the process
// systemd started runs as the service; its status reports go into the state file of its runtime folder
// (platform/ServiceHost.h) and to systemd (READY=1, STOPPING=1); SIGTERM (or SIGINT) is the stop
// control and any later signal, or SIGPWR, the shutdown control. In the console run SIGINT, SIGQUIT,
// SIGHUP and SIGTERM stand for Ctrl+C, Ctrl+Break, close and shutdown.

#include "Containers/KernelSettings.h"
#include "foundation/Thread/Nocopy.h"
#include "shell/CommandVerbs.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Library::Srv
{
enum class ServiceState : uint32_t
{
    StartPending = 0,
    Running = 1,
    StopPending = 2,
    Stopped = 3,
};

enum class ServiceError : uint32_t
{
    Aborted = 0,
};

// "No error" is the empty result.
using ServiceResult = std::optional<ServiceError>;

// 0 for no error, 1067 for Aborted, 0 for any other error.
uint32_t ToWin32ExitCode(const ServiceResult& result);
// SERVICE_START_PENDING 2, SERVICE_RUNNING 4, SERVICE_STOP_PENDING 3, SERVICE_STOPPED 1.
uint32_t ToWin32State(ServiceState state);

// Control codes the handler knows.
inline constexpr uint32_t ControlStop = 1;
inline constexpr uint32_t ControlShutdown = 5;

// A key of [Service] in the settings file and the text a file without it gives.
struct ServiceKey
{
    const char* name;
    const char* defaultText;
};

// The words of [Service]: the section and its keys (the section and the name key are the kernel's, which
// reads the name too).
namespace ServiceSettings
{
inline constexpr const char* Section = TS::KernelSettings::ServiceName.section;
inline constexpr ServiceKey Name{TS::KernelSettings::ServiceName.key,
                                 TS::KernelSettings::ServiceName.defaultText};
inline constexpr ServiceKey DisplayName{"displayname", "Display Name"};
inline constexpr ServiceKey UnitFolder{"unitfolder", ""};
inline constexpr const char* StopWait = "stopwait"; // seconds, 0..3600, default 30
} // namespace ServiceSettings

// [Service] name of the settings file, "Service" when it has none.
std::string ReadServiceName(const std::string& settingsPath);

class Service : private Library::CNocopy
{
public:
    // Reads [Service] name (default "Service"), displayname (default "Display Name"), unitfolder and
    // stopwait (the seconds "remove" waits for the service to stop, default 30).
    explicit Service(const std::string& settingsPath);
    ~Service() override;

    virtual bool service_start(const CommandLine& commandLine) = 0;
    virtual void service_stop() = 0;

    // Runs under the service manager; false when systemd did not start this process as a service.
    bool RunAsService();
    // The process exit code after RunAsService: 1 when the service ended with a failure (its last status
    // carried an exit code such as 1067 after an aborted start) or its start could not be reported,
    // else 0.
    int ExitCode() const;
    // Runs service_start in this process, without status reports.
    bool RunInProcess(const CommandLine& commandLine);
    // The debug run: console mode, stop signals handled, then service_start.
    bool RunAsConsole(const CommandLine& commandLine);
    // Installs the service; the first argument, if any, is the account.
    bool Install(const std::vector<std::string>& arguments);
    // Stops (when running) and removes the service.
    bool Remove();
    // Reports the state with the result; false only when the report was refused.
    bool ReportStatus(ServiceState state, const ServiceResult& result);

    // The control handler of the service run: stop and shutdown post Info 59 and call service_stop;
    // other controls are ignored. Answers whether the control was handled.
    bool HandleControl(uint32_t control);
    // The console handler of the debug run: Ctrl+C 0, Ctrl+Break 1, close 2, logoff 5, shutdown 6.
    bool HandleConsoleEvent(uint32_t event);

    void SetStopping(bool stopping) { m_stopping.exchange(stopping); }
    bool IsStopping() const { return m_stopping.load(); }

    const std::string& GetServiceName() const;
    const std::string& GetDisplayName() const;
    const std::string& GetSettingsPath() const { return m_settingsPath; }

private:
    void ServiceMain(const CommandLine& commandLine);
    // Writes the failed action to the event log and standard error (not in console mode), with what it
    // concerns (a path and the system's reason) when given; the same failure is written once.
    void ReportError(const std::string& action, int code, const std::string& detail = {});

    std::string m_settingsPath;
    std::atomic<bool> m_stopping{false};
};
} // namespace Library::Srv
