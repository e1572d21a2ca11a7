#include "shell/Service.h"

#include "Messages.h"
#include "shell/EnvironmentSnapshot.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "platform/Clock.h"
#include "platform/EventLog.h"
#include "platform/ServiceHost.h"
#include "platform/StopSignals.h"
#include "platform/SystemText.h"
#include "platform/VersionRecord.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace Library::Srv
{
namespace
{
// Longest wait of "remove" for a stopping service, unless [Service] stopwait (seconds) says otherwise.
constexpr int DefaultRemoveStopSeconds = 30;
constexpr auto RemovePollStep = std::chrono::milliseconds(100);

struct StatusBlock
{
    uint32_t serviceType = 0;
    uint32_t currentState = 0;
    uint32_t controlsAccepted = 0;
    uint32_t win32ExitCode = 0;
    uint32_t serviceExitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

// The one process-wide record behind every Service object.
struct ServiceInstance
{
    Service* owner = nullptr;
    StatusBlock status;
    bool statusHandle = false;
    bool console = false;
    std::string serviceName;
    std::string displayName;
    std::string unitFolder;
    int removeStopSeconds = DefaultRemoveStopSeconds;
    uint32_t nextCheckPoint = 1;
    int liveServices = 0;
    // The service's start pending could not be reported, so its work never began.
    bool startRefused = false;
    // The last failure written to the event log, so that each is written once.
    std::string lastReported;
};

std::mutex& InstanceLock()
{
    static std::mutex lock;
    return lock;
}

ServiceInstance*& Instance()
{
    static ServiceInstance* instance = nullptr;
    return instance;
}

ServiceInstance& Record()
{
    return *Instance();
}

Platform::ServiceRunState RunStateOf(ServiceState state)
{
    return static_cast<Platform::ServiceRunState>(ToWin32State(state));
}

// A failed installation is told on standard error and in the event log too, not only in the log and
// its echo on standard output: a script or a deployment tool that installs reads those.
void ReportInstallFailure(const ServiceInstance& record, const std::string& text)
{
    std::cerr << text << std::endl;
    Platform::ReportEvent(record.serviceName, {text});
}

std::string Joined(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}
} // namespace

uint32_t ToWin32ExitCode(const ServiceResult& result)
{
    return result.has_value() && *result == ServiceError::Aborted ? 1067 : 0;
}

uint32_t ToWin32State(ServiceState state)
{
    switch (state)
    {
    case ServiceState::StartPending:
        return 2;
    case ServiceState::Running:
        return 4;
    case ServiceState::StopPending:
        return 3;
    case ServiceState::Stopped:
        return 1;
    }
    return 1;
}

namespace
{
std::string ReadKey(const Library::Ini::CIniFile& settings, const ServiceKey& key)
{
    return settings.GetString(ServiceSettings::Section, key.name, key.defaultText);
}
} // namespace

std::string ReadServiceName(const std::string& settingsPath)
{
    return ReadKey(Library::Ini::CIniFile(settingsPath), ServiceSettings::Name);
}

Service::Service(const std::string& settingsPath) : m_settingsPath(settingsPath)
{
    const std::lock_guard<std::mutex> guard(InstanceLock());
    if (Instance() == nullptr)
    {
        auto* record = new ServiceInstance;
        const Library::Ini::CIniFile settings(settingsPath);
        record->owner = this;
        record->serviceName = ReadKey(settings, ServiceSettings::Name);
        record->displayName = ReadKey(settings, ServiceSettings::DisplayName);
        record->unitFolder = ReadKey(settings, ServiceSettings::UnitFolder);
        record->removeStopSeconds = static_cast<int>(settings.GetRangedOrDefault(
            ServiceSettings::Section, ServiceSettings::StopWait, DefaultRemoveStopSeconds, {0, 3600}));
        Instance() = record;
    }
    ++Instance()->liveServices;
}

Service::~Service()
{
    const std::lock_guard<std::mutex> guard(InstanceLock());
    if (Instance() != nullptr && --Instance()->liveServices == 0)
    {
        delete Instance();
        Instance() = nullptr;
    }
}

const std::string& Service::GetServiceName() const
{
    return Record().serviceName;
}

const std::string& Service::GetDisplayName() const
{
    return Record().displayName;
}

void Service::ReportError(const std::string& action, int code, const std::string& detail)
{
    ServiceInstance& record = Record();
    if (record.console)
        return;
    std::vector<std::string> strings{record.serviceName + " error: " + std::to_string(code),
                                     action + " failed"};
    if (!detail.empty())
        strings.push_back(detail);
    std::string text;
    for (const std::string& part : strings)
        text += (text.empty() ? "" : " | ") + part;
    if (text == record.lastReported)
        return;
    record.lastReported = text;
    Platform::ReportEvent(record.serviceName, strings);
    // Under systemd standard error is the journal.
    std::cerr << text << std::endl;
}

bool Service::RunAsService()
{
    ServiceInstance& record = Record();
    // Only the process systemd started is the service: the same program run from a shell on a host
    // where the service is installed would otherwise take over its state and its pid.
    if (!Platform::StartedBySystemd())
    {
        ReportError(
            "StartServiceCtrlDispatcher", Platform::ServiceNoController,
            "Not started by systemd, so nothing was started: start the service with 'systemctl start " +
                record.serviceName + "', or run '" + Library::FileUtils::GetModulePath() +
                " debug' to run the gateway in this terminal");
        return false;
    }
    const char* const argv[] = {record.serviceName.c_str(), nullptr};
    ServiceMain(CommandLine{1, argv});
    return true;
}

void Service::ServiceMain(const CommandLine& commandLine)
{
    ServiceInstance& record = Record();
    // A service without its installed record has nowhere to report its state: it does not start.
    Platform::ServiceDatabase database(record.unitFolder);
    Platform::ServiceRecord installed;
    if (const int error = database.Open(record.serviceName, installed); error != Platform::ServiceOk)
    {
        ReportError("OpenService", error,
                    database.RecordPath(record.serviceName) + ": " + Platform::ServiceErrorText(error) +
                        " The service is not installed in the unit folder " + database.Folder() +
                        ", so it is not started: run '" + Library::FileUtils::GetModulePath() +
                        " install' (with the unit folder of its settings, or $KESTRIN_UNIT_DIR, as systemd "
                        "runs it)");
        Platform::NotifySystemd("STATUS=Not installed: no service record " +
                                database.RecordPath(record.serviceName) + "\nEXIT_STATUS=1");
        record.startRefused = true;
        return;
    }
    // The control handler: the first SIGTERM or SIGINT is the stop control, any later signal and SIGPWR
    // the shutdown control.
    std::atomic<int> signals{0};
    const Platform::StopSignalWatcher watcher(
        [this, &signals](int signal)
        {
            const bool first = signals.fetch_add(1) == 0;
            HandleControl(first && signal != SIGPWR ? ControlStop : ControlShutdown);
        });
    if (!watcher.Running())
        return;
    record.statusHandle = true;
    record.status.serviceType = 16; // own process
    record.status.serviceExitCode = 0;
    if (ReportStatus(ServiceState::StartPending, std::nullopt))
        service_start(commandLine);
    else
        record.startRefused = true;
}

int Service::ExitCode() const
{
    const ServiceInstance& record = Record();
    return record.startRefused || record.status.win32ExitCode != 0 ? 1 : 0;
}

bool Service::HandleControl(uint32_t control)
{
    if (Instance() == nullptr || (control != ControlStop && control != ControlShutdown))
        return false;
    Shell::PostInfo(Syslog::Info::StoppingService, Record().displayName);
    Record().owner->service_stop();
    return true;
}

bool Service::HandleConsoleEvent(uint32_t event)
{
    if (Instance() == nullptr || !(event <= 2 || event == 5 || event == 6))
        return false;
    Shell::PostInfo(Syslog::Info::StoppingService, Record().displayName);
    Record().owner->service_stop();
    return true;
}

bool Service::RunInProcess(const CommandLine& commandLine)
{
    return Record().owner->service_start(commandLine);
}

bool Service::RunAsConsole(const CommandLine& commandLine)
{
    Record().console = true;
    Shell::PostInfo(Syslog::Info::DebuggingService, Record().displayName);
    const Platform::StopSignalWatcher watcher(
        [this](int signal)
        {
            switch (signal)
            {
            case SIGINT:
                HandleConsoleEvent(0);
                break;
            case SIGQUIT:
                HandleConsoleEvent(1);
                break;
            case SIGHUP:
                HandleConsoleEvent(2);
                break;
            case SIGTERM:
                HandleConsoleEvent(6);
                break;
            default:
                break;
            }
        });
    return Record().owner->service_start(commandLine);
}

bool Service::ReportStatus(ServiceState state, const ServiceResult& result)
{
    ServiceInstance& record = Record();
    if (record.console)
        return true;
    StatusBlock& status = record.status;
    status.controlsAccepted = state == ServiceState::StartPending ? 0 : 1;
    status.waitHint = state == ServiceState::StartPending ? 3000 : 0;
    status.currentState = ToWin32State(state);
    status.win32ExitCode = ToWin32ExitCode(result);
    status.checkPoint = state == ServiceState::StartPending || state == ServiceState::StopPending
                            ? record.nextCheckPoint++
                            : 0;
    if (!record.statusHandle)
        return true;

    // The state file first, so that whoever systemd tells finds the state it was told. A state that
    // cannot be written is a refused report.
    // The record was there at the start (ServiceMain); one removed since is reported like any state
    // that cannot be written.
    Platform::ServiceDatabase database(record.unitFolder);
    const int error = database.SetStatus(record.serviceName, RunStateOf(state), status.checkPoint,
                                         status.win32ExitCode, static_cast<int32_t>(Platform::ProcessId()));
    if (error != Platform::ServiceOk)
    {
        ReportError("SetServiceStatus", error,
                    (error == Platform::ServiceDoesNotExist ? database.RecordPath(record.serviceName)
                                                            : database.StatePath(record.serviceName)) +
                        ": " + Platform::ServiceErrorText(error));
        return false;
    }
    if (state == ServiceState::Running)
        Platform::NotifySystemd("READY=1\nSTATUS=Running");
    else if (state == ServiceState::StopPending && status.win32ExitCode == 0)
        Platform::NotifySystemd("STOPPING=1\nSTATUS=Stopping");
    else if (state == ServiceState::StopPending)
        Platform::NotifySystemd("STOPPING=1\nSTATUS=Stopping after a failure: the gateway's kernel did not "
                                "start or gave up; the reason is in " +
                                Library::FileUtils::GetFullPathOrEmpty(g_Syslog.GetLogFileName()) +
                                " (run 'journalctl -u " + record.serviceName +
                                "' for the service's output)\nEXIT_STATUS=1");
    return true;
}

bool Service::Install(const std::vector<std::string>& arguments)
{
    g_Syslog.EnableConsoleEcho();
    ServiceInstance& record = Record();
    const std::string program = Library::FileUtils::GetModulePath();
    Shell::PostInfo(Syslog::Info::FileVersionInfo, Library::FileUtils::BuildDate(),
                    Platform::ReadVersionRecord(program));
    Shell::PostInfo(Syslog::Info::StartArguments, Joined(arguments, ","));
    Library::Env::LogSysInfo();

    if (program.empty())
    {
        Shell::PostError(Syslog::Error::CouldNotInstallService, record.displayName,
                         Platform::ServiceErrorText(Platform::ServiceDoesNotExist));
        return false;
    }
    Platform::ServiceRecord service;
    service.name = record.serviceName;
    service.displayName = record.displayName;
    service.binaryPath = program;
    service.account = arguments.empty() ? std::string() : arguments.front();
    Platform::ServiceDatabase database(record.unitFolder);
    const int error = database.Create(service);
    if (error == Platform::ServiceAccountInvalid)
    {
        ReportInstallFailure(record,
                             Shell::PostErrorText(Syslog::Error::CouldNotInstallService, record.displayName,
                                                  Platform::ServiceErrorText(error)));
        return false;
    }
    if (error != Platform::ServiceOk)
    {
        // A system error is the unit folder's: it is named with the reason.
        ReportInstallFailure(record,
                             Shell::PostErrorText(Syslog::Error::CouldNotExecuteServiceAction, "Create",
                                                  Platform::ServiceErrorText(error) +
                                                      (error != Platform::ServiceInvalidName &&
                                                               error < Platform::ServiceDoesNotExist
                                                           ? " [unit folder " + database.Folder() + "]"
                                                           : std::string())));
        return false;
    }
    Shell::PostInfo(Syslog::Info::ServiceStateChanged, record.displayName, "installed");
    return true;
}

bool Service::Remove()
{
    g_Syslog.EnableConsoleEcho();
    ServiceInstance& record = Record();
    Platform::ServiceDatabase database(record.unitFolder);
    Platform::ServiceRecord installed;
    if (const int error = database.Open(record.serviceName, installed); error != Platform::ServiceOk)
    {
        Shell::PostError(Syslog::Error::CouldNotExecuteServiceAction, "Open",
                         Platform::ServiceErrorText(error));
        return false;
    }
    if (const int error = database.Stop(record.serviceName); error == Platform::ServiceOk)
    {
        Shell::PostInfo(Syslog::Info::StoppingService, record.displayName);
        // Polled until the service reports its stop or its process is gone, for a bounded time: a wedged
        // service must not hang the removal.
        const auto deadline = Platform::MonotonicNow() + std::chrono::seconds(record.removeStopSeconds);
        bool stopped = false;
        for (;;)
        {
            stopped = database.Open(record.serviceName, installed) != Platform::ServiceOk ||
                      installed.state == Platform::ServiceRunState::Stopped ||
                      !Platform::ServiceDatabase::IsServiceProcess(installed);
            if (stopped || Platform::MonotonicNow() >= deadline)
                break;
            std::this_thread::sleep_for(RemovePollStep);
        }
        Shell::PostInfo(Syslog::Info::ServiceStateChanged, record.displayName,
                        stopped ? "stopped" : "failed to stop");
    }
    else
    {
        Shell::PostError(Syslog::Error::CouldNotExecuteServiceAction, "ControlService",
                         Platform::ServiceErrorText(error));
    }
    if (const int error = database.Delete(record.serviceName); error != Platform::ServiceOk)
    {
        Shell::PostError(Syslog::Error::CouldNotExecuteServiceAction, "Delete",
                         Platform::ServiceErrorText(error));
        return false;
    }
    Shell::PostInfo(Syslog::Info::ServiceStateChanged, record.displayName, "removed");
    return true;
}
} // namespace Library::Srv
