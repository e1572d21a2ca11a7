#include "shell/KernelService.h"

#include "Messages.h"

#include "Kernel/Creator.h"
#include "Kernel/KernelManager.h"
#include "NameTables/GlobalConstants.h"
#include "foundation/Thread/ExceptionHandlers.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/CrashHandler.h"

#include <exception>

namespace TS::Kernel
{
namespace
{
constexpr unsigned WatchStepMs = 1000;
constexpr unsigned EchoFlushMs = 5000;

bool Call(const std::function<bool()>& function, bool otherwise)
{
    return function ? function() : otherwise;
}

void InstallThreadCrashHandling()
{
    Library::SEH::InstallExceptionHandlers();
    Platform::EnsureAltStack();
}
} // namespace

std::vector<std::string> KernelUserCommands()
{
    return {std::string(CommandWords::Wer), std::string(CommandWords::Parse)};
}

bool IsUserCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& userCommands)
{
    for (const std::string& argument : arguments)
        for (const std::string& command : userCommands)
            if (Library::Utils::EqualsNoCase(argument, command))
                return true;
    return false;
}

CKernelService::CKernelService(const std::string& programBaseName, const std::string& settingsPath,
                               std::unique_ptr<CCreator> factory, MonitoringAgent agent,
                               std::vector<std::string> userCommands)
    : Library::Srv::Service(settingsPath), m_factory(std::move(factory)), m_settingsPath(settingsPath),
      m_programBaseName(programBaseName), m_agent(std::move(agent)), m_userCommands(std::move(userCommands))
{
    if (m_factory)
        m_factory->SetServiceStopEvent(&m_stopEvent);
}

CKernelService::~CKernelService()
{
    try
    {
        Shutdown();
    }
    catch (const std::exception& e)
    {
        Shell::PostError(Syslog::Error::GeneralExceptionCaught, "TS::Kernel::CKernelService::~CKernelService",
                         e.what());
    }
}

bool CKernelService::service_start(const Library::Srv::CommandLine& commandLine)
{
    SetStopping(false);
    InstallThreadCrashHandling();
    bool result = false;
    try
    {
        result = StartKernel(ParseArguments(commandLine));
    }
    catch (const std::exception& e)
    {
        Shell::PostError(Syslog::Error::GeneralExceptionCaught, "TS::Kernel::CKernelService::service_start",
                         e.what());
        result = false;
    }
    service_stop();
    return result;
}

bool CKernelService::StartKernel(const std::vector<std::string>& arguments)
{
    std::unique_lock<std::mutex> lock(m_startLock);
    if (m_shutDown || !m_factory)
        return false;
    const bool userCommand = IsUserCommand(arguments, m_userCommands);
    m_tsManager = m_factory->CreateTSManager(m_programBaseName, m_settingsPath, userCommand, arguments);
    if (!m_tsManager)
        return false;
    if (userCommand)
    {
        // The command's own lines (its outcome, and on failure the reason) go to the console as well as
        // to the log, as those of install and remove do; the kernel's set-up and shutdown lines only to
        // the log. The echo is switched where the log's writer has caught up.
        g_Syslog.Flush(EchoFlushMs);
        g_Syslog.EnableConsoleEcho();
        const bool done = m_tsManager->RunUserCommand();
        g_Syslog.Flush(EchoFlushMs);
        g_Syslog.DisableConsoleEcho();
        return done;
    }

    if (!Call(m_agent.init, true))
    {
        // The reason goes into the gateway's log too, not only into the agent's.
        const std::string reason = m_agent.failure ? m_agent.failure() : std::string();
        LogErrorFormatted(Syslog::Error::ErrorFreeText, "%s",
                          ("Zabbix init failed" + (reason.empty() ? std::string() : ": " + reason)).c_str());
    }
    if (!m_tsManager->Start())
    {
        m_serviceResult = Library::Srv::ServiceError::Aborted;
        return false;
    }
    ReportStatus(Library::Srv::ServiceState::Running, m_serviceResult);
    lock.unlock();
    WatchKernel();

    // A kernel that gave up (stopped by an exception, or its start attempts exhausted) is a failure of
    // the service, not a clean stop.
    lock.lock();
    if (m_tsManager)
    {
        const KernelStartState state = m_tsManager->GetStartState();
        if (state == KernelStartState::Failed || state == KernelStartState::Exhausted)
        {
            m_serviceResult = Library::Srv::ServiceError::Aborted;
            return false;
        }
    }
    return true;
}

void CKernelService::WatchKernel()
{
    for (;;)
    {
        if (m_stopEvent.Wait(WatchStepMs) != 0 || IsStopping())
            return;
        // Under the lock: the agent's operations must not overlap, and the shutdown stops the agent too.
        const std::lock_guard<std::mutex> guard(m_startLock);
        if (m_shutDown || !m_tsManager)
            return;
        const KernelStartState state = m_tsManager->GetStartState();
        if (state == KernelStartState::Failed || state == KernelStartState::Exhausted)
            return;
        if (Call(m_agent.isEnabled, false) && !Call(m_agent.isRunning, true) && m_agent.restart)
            m_agent.restart();
    }
}

void CKernelService::service_stop()
{
    SetStopping(true);
    InstallThreadCrashHandling();
    try
    {
        Shutdown();
    }
    catch (const std::exception& e)
    {
        Shell::PostError(Syslog::Error::GeneralExceptionCaught, "TS::Kernel::CKernelService::service_stop",
                         e.what());
    }
}

void CKernelService::Shutdown()
{
    // The body runs once even when it fails: its exception goes to this caller only, and later callers
    // (the destructor among them) find the shutdown done.
    std::exception_ptr failure;
    std::call_once(m_shutdownOnce,
                   [this, &failure]
                   {
                       try
                       {
                           ShutdownBody();
                       }
                       catch (...)
                       {
                           failure = std::current_exception();
                       }
                   });
    if (failure)
        std::rethrow_exception(failure);
}

void CKernelService::ShutdownBody()
{
    m_stopEvent.Set();
    // Waits for a start that is still under way (the kernel manager's Start, or a user command).
    const std::lock_guard<std::mutex> guard(m_startLock);
    m_shutDown = true;
    ReportStatus(Library::Srv::ServiceState::StopPending, m_serviceResult);
    if (Call(m_agent.isEnabled, false) && m_agent.shutdown)
        m_agent.shutdown();
    m_tsManager.reset();
    m_factory.reset();
    ReportStatus(Library::Srv::ServiceState::Stopped, m_serviceResult);
}
} // namespace TS::Kernel
