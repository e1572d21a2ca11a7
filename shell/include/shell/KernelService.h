#pragma once
// The gateway's service: service_start runs a user command to its end, or starts the kernel manager and
// the monitoring agent, reports the service running and watches both until a stop is asked for or the
// kernel gives up; service_stop runs the once-only shutdown.

#include "foundation/Thread/Event.h"
#include "shell/Service.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TS
{
class CCreator;
class CTSManager;

namespace Kernel
{
// The monitoring agent as the service drives it; an empty function stands for "nothing to do" (a
// disabled agent).
struct MonitoringAgent
{
    std::function<bool()> init; // starts it when enabled; false only when enabled and it failed
    std::function<bool()> isEnabled;
    std::function<bool()> isRunning;
    std::function<void()> restart;
    std::function<void()> shutdown;
    std::function<std::string()> failure; // why the last init failed
};

// The kernel's own user commands ("wer" and "parse"), the default where the program names none.
std::vector<std::string> KernelUserCommands();

// True when an argument equals one of the user commands, letter case ignored.
bool IsUserCommand(const std::vector<std::string>& arguments, const std::vector<std::string>& userCommands);

class CKernelService : public Library::Srv::Service
{
public:
    // Takes the factory over; `userCommands` are the arguments that make a start a user command.
    CKernelService(const std::string& programBaseName, const std::string& settingsPath,
                   std::unique_ptr<CCreator> factory, MonitoringAgent agent = {},
                   std::vector<std::string> userCommands = KernelUserCommands());
    ~CKernelService() override;

    bool service_start(const Library::Srv::CommandLine& commandLine) override;
    void service_stop() override;
    // Runs its body once: later callers wait until it has finished. An exception of the body goes to
    // the caller that ran it; later callers return at once.
    void Shutdown();

private:
    bool StartKernel(const std::vector<std::string>& arguments);
    // Waits in steps of 1000 ms until a stop or the kernel's end; restarts a dead agent meanwhile.
    void WatchKernel();
    void ShutdownBody();

    Library::Thread::Event m_stopEvent{false};
    std::unique_ptr<CTSManager> m_tsManager;
    std::unique_ptr<CCreator> m_factory;
    std::string m_settingsPath;
    std::string m_programBaseName;
    Library::Srv::ServiceResult m_serviceResult;
    MonitoringAgent m_agent;
    std::vector<std::string> m_userCommands;
    std::once_flag m_shutdownOnce;
    // Held while the kernel manager is made, started and looked at, and around every call of the agent,
    // so that the shutdown never removes either under the start or the watch; the shutdown sets
    // m_shutDown under it, after which nothing more is reported.
    std::mutex m_startLock;
    bool m_shutDown = false;
};
} // namespace Kernel
} // namespace TS
