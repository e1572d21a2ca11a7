// The kernel object's base behaviour and the stop reasons.

#include "Containers/KernelTS.h"

#include "Containers/GlobalData.h"
#include "Kernel/KernelManager.h"
#include "NameTables/GlobalConstants.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/Event.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <array>

namespace TS::Kernel
{
// The returned reference stays valid for the life of the program because the table is static. Code
// 3 gives "STOPPING_FORCED"; codes from 4 up fall back to the entry of code 0 instead of reading
// past the table.
const std::string& StopReasonName(uint32_t reason)
{
    static const std::array<std::string, 4> names{"", "DISCONNECT_PORTAL", "DATA_PORTAL_RESTARTED",
                                                  "STOPPING_FORCED"};
    return reason < names.size() ? names[reason] : names[0];
}

// Hands the work to the shell's hook when one is set; otherwise it only logs that there is nothing
// to set up.
void SetUpCrashDumpSettings()
{
    if (const CTSManager::ShellServices shell = CTSManager::GetShellServices(); shell.checkCrashDumpSettings)
    {
        shell.checkCrashDumpSettings(true);
        return;
    }
    LogInfoFormatted(Syslog::Info::InfoFreeText, "%s",
                     "Crash-dump settings: no system error reporting to set up on this platform; "
                     "the program's own crash handler writes the dumps.");
}

CKernelTS::CKernelTS(CGlobalData* globalData) : m_globalData(globalData) {}

CKernelTS::~CKernelTS() = default;

// The base class has no settings of its own, so loading and updating report success without
// touching the file, which may be null.
bool CKernelTS::LoadSettings(Library::Ini::CIniFile* /*settings*/)
{
    return true;
}

bool CKernelTS::UpdateSettings(Library::Ini::CIniFile* /*settings*/)
{
    return true;
}

bool CKernelTS::IsHiddenTransField(uint32_t /*transactionValue*/, uint32_t /*fieldId*/) const
{
    return false;
}

bool CKernelTS::IsAutoStopEnabled() const
{
    return false;
}

// Looks for the Wer word anywhere among the parameters, ignoring case. The result is true whether
// or not the word was found, so it does not tell the caller that a command was recognised.
bool CKernelTS::RunUserCommand(const std::vector<std::string>& parameters)
{
    const std::string werWord(CommandWords::Wer);
    const bool wer = std::any_of(parameters.begin(), parameters.end(),
                                 [&werWord](const std::string& parameter)
                                 { return Library::Utils::EqualsNoCase(parameter, werWord); });
    if (wer)
        SetUpCrashDumpSettings();
    return true;
}

// Logs every request, but only StoppingForced goes on to signal a stop; the other reasons end
// after the log entry.
void CKernelTS::Stop(uint32_t reason, const std::string& text)
{
    CSyslog::Submit(
        AppendSyslogParam(AppendSyslogParam(NewSyslogInfo(Syslog::Info::KernelActionRaised, g_Syslog), text),
                          static_cast<int32_t>(reason)),
        g_Syslog);
    if (reason != StopReason::StoppingForced || m_globalData == nullptr)
        return;
    // The event may be absent; the stop flag is raised either way, so code that polls the flag
    // still learns of the stop.
    if (Library::Thread::Event* stop = m_globalData->GetStopEvent(); stop != nullptr)
        stop->Set();
    m_globalData->RaiseStopFlag();
}

// Computed from the clock on each call, so the result can change while the kernel runs.
uint32_t CKernelTS::GetTradeSessionDate() const
{
    return Library::Utils::CDateTime::TradeDateNowShifted();
}

bool CKernelTS::IsTradeSessionDateLive() const
{
    return false;
}
} // namespace TS::Kernel
