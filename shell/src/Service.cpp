#include "shell/Service.h"

#include "Messages.h"
#include "shell/EnvironmentSnapshot.h"

#include "common/LogText.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "platform/Clock.h"
#include "platform/EventLog.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/ServiceHost.h"
#include "platform/StopSignals.h"
#include "platform/SystemText.h"
#include "platform/VersionRecord.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <string_view>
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

// A failed installation or removal is told on standard error and in the event log too, not only in
// the log and its echo on standard output: a script or a deployment tool that installs reads those.
void ReportVerbFailure(const ServiceInstance& record, const std::string& text)
{
    std::cerr << text << std::endl;
    Platform::ReportEvent(record.serviceName, {text});
}

// The arguments joined by the separator, each escaped for the log line (outside text).
std::string JoinedForLog(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : separator) + common::EscapeForLog(item);
    return text;
}

// ERROR_SERVICE_REQUEST_TIMEOUT: the service did not stop within [Service] stopwait.
constexpr int StopTimedOut = 1053;

// What a refused service name breaks, in Linux words, after the code's text.
std::string NameRuleBroken(const std::string& name)
{
    return ": the name '" + common::EscapeForLog(name) +
           "' ([Service] name) breaks the rule: " + Platform::ServiceDatabase::NameRule();
}

// The reason of a failed service call with the file or rule it concerns: the unit file of a service
// that exists, the rule a name breaks, the unit folder of a system error.
std::string ReasonNaming(int error, const ServiceInstance& record, const Platform::ServiceDatabase& database)
{
    std::string reason = Platform::ServiceErrorText(error);
    if (error == Platform::ServiceInvalidName)
        reason += NameRuleBroken(record.serviceName);
    else if (error == Platform::ServiceAlreadyExists)
        reason += " [unit file " + database.UnitPath(record.serviceName) + "]";
    else if (error == Platform::ServiceDoesNotExist)
        reason += " [no service record " + database.RecordPath(record.serviceName) + " in the unit folder " +
                  database.Folder() + "]";
    else if (error < Platform::ServiceDoesNotExist)
        reason += " [unit folder " + database.Folder() + "]";
    return reason;
}

// Where the text of an error line of the log begins, after its header ("05 Mar 24 09:07:02.045<tid=01234>
// <E>(000): ", its time of fixed width); npos for any other line. Only the header counts: a line's text
// may hold anything, escaped.
std::size_t ErrorLineText(std::string_view line)
{
    constexpr std::size_t TimeWidth = 32; // the time with its longest fraction, and room to spare
    constexpr std::string_view Level = "<E>(";
    const std::size_t tid = line.find("<tid=");
    if (tid == std::string_view::npos || tid > TimeWidth)
        return std::string_view::npos;
    const std::size_t tidEnd = line.find('>', tid);
    if (tidEnd == std::string_view::npos || line.substr(tidEnd + 1, Level.size()) != Level)
        return std::string_view::npos;
    const std::size_t body = line.find("): ", tidEnd);
    return body == std::string_view::npos ? body : body + 3;
}

// The texts of the error lines ("<E>") the log file got from `offset` on (at most its last 4 MiB), for a
// console that saw none of them.
std::vector<std::string> ErrorLinesSince(const std::string& path, std::uint64_t offset)
{
    constexpr std::uint64_t Window = std::uint64_t{4} << 20;
    std::uint64_t size = 0;
    Platform::FileHandle file;
    std::string text;
    if (path.empty() || Platform::FileSize(path, size) != 0 ||
        file.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist) != 0)
        return {};
    const std::uint64_t from = std::max(offset, size > Window ? size - Window : 0);
    if (from > size || file.Seek(static_cast<std::int64_t>(from), Platform::SeekFrom::Begin) != 0 ||
        file.ReadToEnd(text) != 0)
        return {};
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();)
    {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line(text.data() + at, end - at);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (const std::size_t body = ErrorLineText(line); body != std::string_view::npos)
            lines.emplace_back(line.substr(body));
        at = end + 1;
    }
    return lines;
}

// Waits for a service asked to stop: true once it reports its stop or its process is gone, false when
// it still runs after [Service] stopwait seconds.
bool WaitForStop(const Platform::ServiceDatabase& database, Platform::ServiceRecord& installed,
                 const ServiceInstance& record)
{
    // Polled until the service reports its stop or its process is gone, for a bounded time: a wedged
    // service must not hang the removal.
    const auto deadline = Platform::MonotonicNow() + std::chrono::seconds(record.removeStopSeconds);
    for (;;)
    {
        if (database.Open(record.serviceName, installed) != Platform::ServiceOk ||
            installed.state == Platform::ServiceRunState::Stopped ||
            !Platform::ServiceDatabase::IsServiceProcess(installed))
            return true;
        if (Platform::MonotonicNow() >= deadline)
            return false;
        std::this_thread::sleep_for(RemovePollStep);
    }
}
// Tells a console run that ended in failure why, from the log's error lines since its start.
void ReportFailedConsoleStart(const std::string& logPath, std::uint64_t logStart)
{
    constexpr std::size_t Shown = 10;
    g_Syslog.Flush(5000);
    const std::vector<std::string> errors = ErrorLinesSince(logPath, logStart);
    std::cerr << "The gateway did not start" << (errors.empty() ? "." : ":") << "\n";
    for (std::size_t i = 0; i < errors.size() && i < Shown; ++i)
        std::cerr << "  " << errors[i] << "\n";
    if (errors.size() > Shown)
        std::cerr << "  ... and " << errors.size() - Shown << " more error lines\n";
    std::cerr << "The log is " << logPath << "." << std::endl;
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
    // The run writes to its log only: the terminal is told where that is, and, when the start fails, why.
    const std::string logPath = Library::FileUtils::GetFullPathOrEmpty(g_Syslog.GetLogFileName());
    g_Syslog.Flush(5000);
    std::uint64_t logStart = 0;
    Platform::FileSize(logPath, logStart);
    std::cerr << "Debugging service '" << Record().displayName << "': the log is " << logPath
              << "; Ctrl+C stops it." << std::endl;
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
    const bool started = Record().owner->service_start(commandLine);
    if (!started)
        ReportFailedConsoleStart(logPath, logStart);
    return started;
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
    Shell::PostInfo(Syslog::Info::StartArguments, JoinedForLog(arguments, ","));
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
        ReportVerbFailure(record,
                          Shell::PostErrorText(Syslog::Error::CouldNotInstallService, record.displayName,
                                               Platform::ServiceErrorText(error) + ": there is no account '" +
                                                   common::EscapeForLog(service.account) +
                                                   "' on this system (getent passwd knows none)"));
        return false;
    }
    if (error != Platform::ServiceOk)
    {
        ReportVerbFailure(record, Shell::PostErrorText(Syslog::Error::CouldNotExecuteServiceAction, "Create",
                                                       ReasonNaming(error, record, database)));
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
        ReportVerbFailure(record, Shell::PostErrorText(Syslog::Error::CouldNotExecuteServiceAction, "Open",
                                                       ReasonNaming(error, record, database)));
        return false;
    }
    if (const int error = database.Stop(record.serviceName); error == Platform::ServiceOk)
    {
        Shell::PostInfo(Syslog::Info::StoppingService, record.displayName);
        const int32_t pid = installed.pid;
        if (!WaitForStop(database, installed, record))
        {
            // Its files stay while it runs: deleted under a live process they would leave a gateway no
            // verb can stop, and whose instance lock blocks the next start.
            ReportVerbFailure(
                record, Shell::PostErrorText(Syslog::Error::CouldNotExecuteServiceAction, "ControlService",
                                             "(" + std::to_string(StopTimedOut) + "):The service's process " +
                                                 std::to_string(pid) + " did not stop within " +
                                                 std::to_string(record.removeStopSeconds) +
                                                 " s ([Service] stopwait); its unit file " +
                                                 database.UnitPath(record.serviceName) +
                                                 ", record and state are kept: stop the process (kill " +
                                                 std::to_string(pid) + ") and run remove again"));
            return false;
        }
        Shell::PostInfo(Syslog::Info::ServiceStateChanged, record.displayName, "stopped");
    }
    else
    {
        Shell::PostError(Syslog::Error::CouldNotExecuteServiceAction, "ControlService",
                         Platform::ServiceErrorText(error));
    }
    if (const int error = database.Delete(record.serviceName); error != Platform::ServiceOk)
    {
        ReportVerbFailure(record, Shell::PostErrorText(Syslog::Error::CouldNotExecuteServiceAction, "Delete",
                                                       Platform::ServiceErrorText(error) + " [unit file " +
                                                           database.UnitPath(record.serviceName) + "]"));
        return false;
    }
    Shell::PostInfo(Syslog::Info::ServiceStateChanged, record.displayName, "removed");
    return true;
}

} // namespace Library::Srv
