#include "shell/Program.h"

#include "LogFileLocks.h"
#include "Messages.h"
#include "shell/CommandVerbs.h"
#include "shell/CrashDumpSettings.h"
#include "shell/CrashHandling.h"
#include "shell/EnvironmentSnapshot.h"
#include "shell/KernelService.h"
#include "shell/RollOut.h"
#include "shell/SystemInfo.h"

#include "Kernel/Creator.h"
#include "Kernel/KernelManager.h"
#include "NameTables/GlobalConstants.h"
#include "common/LogText.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/SettingsFileCheck.h"
#include "platform/EventLog.h"
#include "platform/InstanceLock.h"
#include "platform/PathKind.h"
#include "platform/ServiceHost.h"
#include "platform/StopSignals.h"
#include "platform/SystemText.h"
#include "platform/WriteSignals.h"

#include <cerrno>
#include <iostream>

namespace TS::Kernel
{
namespace
{
// The crash-dump settings, the system-information report, the environment snapshot and the periodic
// process reports the kernel manager asks for.
void LendShellServices()
{
    CTSManager::ShellServices services;
    services.checkCrashDumpSettings = [](bool reset) { Library::LogCrashDumpSettings(reset); };
    services.setSystemInfoArguments = [](const std::vector<std::string>& arguments)
    { Library::CSystemInfo::Instance().SetArguments(arguments); };
    services.openSystemInfo = [](const std::string& path) { Library::CSystemInfo::Instance().Open(path); };
    services.logEnvironmentSnapshot = [] { Library::Env::LogSysInfo(); };
    services.reportProcessStatus = []
    {
        Library::Env::LogMemoryStatus();
        Library::Env::LogFreeSpace();
    };
    CTSManager::SetShellServices(std::move(services));
}

// Whether this start runs the gateway itself (the service under systemd, or the console run, neither
// for a user command): only such a start starts the kernel, owns the folder's logs and holds its
// instance lock.
bool RunsTheGateway(CommandVerb verb, bool userCommand)
{
    return !userCommand &&
           (verb == CommandVerb::Debug || (verb == CommandVerb::None && Platform::StartedBySystemd()));
}

// A first argument that is no verb runs only a user command ("wer", "update", "parse"); anything else
// (a mistyped verb, "status", "--debug") would start a second gateway without its lock and its stop
// handling, so it is refused with the usage.
bool RefusedUnknownVerb(CommandVerb verb, bool userCommand, const Library::Srv::CommandLine& commandLine)
{
    if (verb != CommandVerb::Unrecognised || userCommand)
        return false;
    std::cerr << "Unknown command '" << common::EscapeForLog(commandLine.argv[1])
              << "'; nothing was started. Usage:\n"
              << GetUsage() << std::flush;
    return true;
}

// A start that ends before the diagnostics log runs says why on standard error and in the event log.
void ReportStartFailure(const std::string& text, const std::string& serviceName)
{
    std::cerr << text << std::endl;
    Platform::ReportEvent(serviceName, {text});
}

// A settings file that cannot be read, is over the limit or is no text would run as an empty
// configuration: the start ends as for a missing one. Its service name is not known, so the event log
// hears it under the program's name; the diagnostics log, set up with its defaults (its settings cannot
// be read), gets it too, added to the current file.
int RefuseUnusableSettings(const std::string& settingsPath, const std::string& reason,
                           const std::string& programName)
{
    const std::string text = "[EXCEPTION] Main gateway ini-file '" + common::EscapeForLog(settingsPath) +
                             "' " + reason + ". The gate service will be stopped...";
    ReportStartFailure(text, programName);
    g_Syslog.SetFileRotation(false);
    if (g_Syslog.Init(nullptr, "", std::string(SettingsWords::Files), ""))
    {
        Shell::PostError(Syslog::Error::ErrorFreeTextNoMark, text);
        g_Syslog.Flush(5000);
    }
    return 1;
}

// The instance lock's file: "<service name>.instance.lock" in the program's folder, whichever of the
// folder's program files runs the service. A byte that is no letter, digit or one of "._-@" is written as
// %XX, so that every name has a file of its own in the folder and none reaches outside it.
std::string InstanceLockPath(const std::string& serviceName)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string name;
    for (const char c : serviceName)
    {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '_' || c == '-' || c == '@')
            name += c;
        else
            name.append({'%', Hex[byte >> 4], Hex[byte & 0xF]});
    }
    return Library::FileUtils::GetFullPath(name + ".instance.lock");
}

// Takes the instance lock of the service; a refusal names the running one (or the lock file and the
// system's reason) on standard error and in the event log.
bool TakeInstanceLock(Platform::InstanceLock& lock, const std::string& serviceName)
{
    const std::string path = InstanceLockPath(serviceName);
    const int error = lock.TryTake(path);
    if (error == 0)
        return true;
    std::string text;
    if (error == EWOULDBLOCK)
    {
        const pid_t holder = Platform::InstanceLock::HolderPid(path);
        text = "[EXCEPTION] The gateway '" + serviceName + "' is already running from " +
               Library::FileUtils::GetModuleDirectory() +
               (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) + "; lock file " +
               path + ". This start is stopped.";
    }
    else
        text = "[EXCEPTION] Cannot take the instance lock " + path + ": " + Platform::SystemErrorText(error) +
               ". The gate service will be stopped...";
    ReportStartFailure(text, serviceName);
    return false;
}

int Dispatch(CommandVerb verb, bool userCommand, CKernelService& service,
             const Library::Srv::CommandLine& commandLine, const std::vector<std::string>& arguments)
{
    // Only the service and the console runs take the stop signals; elsewhere they end the process as
    // usual (a user command, or a removal waiting for a service, can be interrupted).
    if (verb != CommandVerb::None && verb != CommandVerb::Debug)
        Platform::UnblockStopSignals();
    switch (verb)
    {
    case CommandVerb::None:
        // Outside systemd the dispatcher's failure is in the event log and the exit code stays 0; a
        // service that failed tells systemd through its exit code.
        service.RunAsService();
        return service.ExitCode();
    case CommandVerb::Unrecognised:
        // Only a user command comes here (RefusedUnknownVerb).
        return userCommand && service.RunInProcess(commandLine) ? 0 : 1;
    case CommandVerb::Install:
        return service.Install(arguments) ? 0 : 1;
    case CommandVerb::Remove:
        return service.Remove() ? 0 : 1;
    case CommandVerb::Debug:
        return service.RunAsConsole(commandLine) ? 0 : 1;
    default:
        return 0;
    }
}
} // namespace

int RunProgram(int argc, char** argv, const ProgramParts& parts)
{
    // Every thread started from here on inherits the blocked stop signals; the service host takes them
    // on a thread of its own.
    Platform::BlockStopSignals();
    // A log on a pipe whose reader left, or past the file-size limit, fails its writes (named as lost).
    Platform::TurnWriteSignalsIntoErrors();

    const Library::Srv::CommandLine commandLine{argc, argv};
    const CommandVerb verb = ParseVerb(commandLine);
    const std::vector<std::string> arguments = ParseArguments(commandLine);
    CRollOutFileSetCreator<Kestrin::CKestrinRollOutFileSet> rollOutCreator(arguments);
    if (const std::optional<int> exitCode = HandleImmediateVerb(verb, rollOutCreator))
        return *exitCode;
    const bool userCommand = IsUserCommand(arguments, parts.userCommands);
    if (RefusedUnknownVerb(verb, userCommand, commandLine))
        return 1;

    Library::SEH::GuardExceptionFilter();
    Library::SEH::InstallCrashHandling();

    const std::string baseName = Library::FileUtils::GetModuleBaseName();
    const std::string settingsPath = Library::FileUtils::GetFullPath(baseName + ".ini");
    if (!Library::FileUtils::FileExists(settingsPath))
    {
        // A folder or a dangling link in the file's place is told as such.
        const std::string there = Platform::DescribeNonFile(settingsPath);
        std::cout << "[EXCEPTION] Main gateway ini-file not found. The gate service will be stopped..."
                  << (there.empty() ? std::string() : " [" + there + "]") << std::flush;
        return 1;
    }
    if (const std::string unusable = Library::Ini::DescribeUnusableSettingsFile(settingsPath);
        !unusable.empty())
        return RefuseUnusableSettings(settingsPath, unusable, baseName);
    const std::string serviceName = Library::Srv::ReadServiceName(settingsPath);
    g_Syslog.SetEventSource(serviceName);
    // One gateway per program folder and service name: a second one would empty the first one's data
    // log and open a second session to the server. The lock goes with the process, however it ends.
    const bool runsGateway = RunsTheGateway(verb, userCommand);
    Platform::InstanceLock instance;
    if (runsGateway && !TakeInstanceLock(instance, serviceName))
        return 1;
    // The run's log files are its own until it ends: none is shifted or emptied under a live gateway.
    CLogFileLocks logLocks;
    if (const std::string refusal =
            runsGateway ? logLocks.Take(CLogFileLocks::RunLogFiles(settingsPath)) : "";
        !refusal.empty())
    {
        ReportStartFailure(refusal, serviceName);
        return 1;
    }
    // Only the gateway shifts its log files; a side verb adds its lines to the current file.
    g_Syslog.SetFileRotation(runsGateway);
    if (!g_Syslog.Init(nullptr, "", std::string(SettingsWords::Files), ""))
    {
        // Nowhere else to say it: standard error and the event log name the file and the reason.
        const std::string text = "[EXCEPTION] Unable to open the log file " + g_Syslog.GetLogFileName() +
                                 ": " + g_Syslog.GetSetupError() + ". The gate service will be stopped...";
        ReportStartFailure(text, serviceName);
        return 1;
    }
    Library::SEH::SetCrashLog(Library::FileUtils::GetFullPathOrEmpty(g_Syslog.GetLogFileName()),
                              settingsPath);
    LendShellServices();

    std::unique_ptr<CCreator> factory = parts.makeFactory ? parts.makeFactory() : nullptr;
    // The kernel's version, announced once the factory is made (Info 1).
    Shell::PostInfo(Syslog::Info::GWVersion, std::string(TS::KernelVersion));
    int exitCode = 1;
    {
        CKernelService service(baseName, settingsPath, std::move(factory), parts.agent, parts.userCommands);
        exitCode = Dispatch(verb, userCommand, service, commandLine, arguments);
    }
    g_Syslog.Flush(5000);
    return exitCode;
}
} // namespace TS::Kernel
