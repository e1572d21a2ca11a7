#include "platform/HostCrashHandler.h"

#include "platform/ViewReadGuard.h"

#include <csignal>

namespace Platform
{
namespace
{
// Whether the signal is at its default action; the guard of view reads over the default counts as the
// default, since it passes every fault outside its reads on.
bool AtDefault(int signal)
{
    if (signal == SIGBUS && ViewReadGuardOverDefault())
        return true;
    struct sigaction current
    {
    };
    if (::sigaction(signal, nullptr, &current) != 0)
        return false;
    return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
}
} // namespace

bool InstallCrashHandlerUnlessHandled(const CrashSettings& settings)
{
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        if (!AtDefault(signal))
            return false;
    return InstallCrashHandler(settings);
}

} // namespace Platform
