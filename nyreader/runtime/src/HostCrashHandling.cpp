#include "runtime/HostCrashHandling.h"

#include "runtime/Dumps.h"
#include "runtime/Errors.h"

#include "platform/CrashHandler.h"
#include "platform/Folders.h"
#include "platform/HostCrashHandler.h"

#include <mutex>

namespace
{
struct HostCrashState
{
    std::mutex mutex;
    bool tried = false;
    bool installed = false;
    std::string eventsLog; // the latest events log opened
};

HostCrashState& CrashState()
{
    static HostCrashState state;
    return state;
}

// The handler's dumps go under "Dumps" in the current directory, with the runtime's own dumps.
void PlaceDumps()
{
    const std::string folder = Platform::CurrentFolder();
    Platform::SetDumpPlace((folder.empty() || folder.back() == '/' ? folder : folder + "/") + "Dumps", 0);
}
} // namespace

namespace libv
{
bool InstallHostCrashHandling()
{
    HostCrashState& state = CrashState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.tried)
        return state.installed;
    state.tried = true;
    Platform::CrashSettings settings;
    settings.logPath = state.eventsLog;
    state.installed = Platform::InstallCrashHandlerUnlessHandled(settings);
    const bool placeDumps = state.installed && IsAutoDumpCreationEnabled();
    if (placeDumps)
        PlaceDumps();
    return state.installed;
}

void FollowDumpSwitch(bool automatic)
{
    HostCrashState& state = CrashState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.installed && automatic)
        PlaceDumps();
}

void FollowEventsLog(const std::string& path)
{
    HostCrashState& state = CrashState();
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.eventsLog = path;
    if (state.installed)
        Platform::SetCrashReportFile(path);
}
} // namespace libv

extern "C"
{
    // Apart from the raise functions, so that a program linking those alone does not link the handler.
    se_translator_function util_set_se_translator(se_translator_function translator)
    {
        // A processor fault itself is reported by the platform's crash handler, which ends the process:
        // continuing after SIGSEGV is undefined on Linux. A host without a handler of its own gets the
        // runtime's. The thread gets the alternate stack that handler needs to report a stack overflow.
        if (translator != nullptr)
            libv::InstallHostCrashHandling();
        Platform::EnsureAltStack();
        return libv::SetThreadTranslator(translator);
    }
}
