#include "shell/Program.h"

#include "Messages.h"
#include "shell/CommandVerbs.h"
#include "shell/CrashDumpSettings.h"
#include "shell/CrashHandling.h"
#include "shell/EnvironmentSnapshot.h"
#include "shell/RollOut.h"
#include "shell/SystemInfo.h"

#include "Kernel/Creator.h"
#include "Kernel/KernelManager.h"
#include "foundation/Files/FileUtils.h"
#include "platform/StopSignals.h"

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

int Dispatch(CommandVerb verb, CKernelService& service, const Library::Srv::CommandLine& commandLine,
             const std::vector<std::string>& arguments)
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
        return service.RunInProcess(commandLine) ? 0 : 1;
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

    const Library::Srv::CommandLine commandLine{argc, argv};
    const CommandVerb verb = ParseVerb(commandLine);
    const std::vector<std::string> arguments = ParseArguments(commandLine);
    CRollOutFileSetCreator<Kestrin::CKestrinRollOutFileSet> rollOutCreator(arguments);
    if (HandleImmediateVerb(verb, rollOutCreator))
        return 0;

    Library::SEH::GuardExceptionFilter();
    Library::SEH::InstallCrashHandling();

    const std::string baseName = Library::FileUtils::GetModuleBaseName();
    const std::string settingsPath = Library::FileUtils::GetFullPath(baseName + ".ini");
    if (!Library::FileUtils::FileExists(settingsPath))
    {
        std::cout << "[EXCEPTION] Main gateway ini-file not found. The gate service will be stopped..."
                  << std::flush;
        return 1;
    }
    if (!g_Syslog.Init(nullptr, "", "Files", ""))
        return 1;
    Library::SEH::SetCrashLog(Library::FileUtils::GetFullPathOrEmpty(g_Syslog.GetLogFileName()),
                              settingsPath);
    LendShellServices();

    std::unique_ptr<CCreator> factory = parts.makeFactory ? parts.makeFactory() : nullptr;
    Shell::PostInfo(Syslog::Info::GWVersion, KernelVersion);
    int exitCode = 1;
    {
        CKernelService service(baseName, settingsPath, std::move(factory), parts.agent, parts.userCommands);
        exitCode = Dispatch(verb, service, commandLine, arguments);
    }
    g_Syslog.Flush(5000);
    return exitCode;
}
} // namespace TS::Kernel
