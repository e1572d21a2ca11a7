/*
 * Turns failed socket operations into messages for the global log. Each function first saves errno
 * in an ErrnoKeeper, then builds the message through nested AppendSyslogParam calls and submits
 * it. The innermost call adds the first parameter, so an option failure carries name, value and
 * error in that order.
 */
#include "Network/Reports.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"

#include <cerrno>

namespace Library::Network::Detail
{
namespace
{
// Logging may touch errno; the socket classes promise the caller the error of the failed call.
class ErrnoKeeper
{
public:
    ErrnoKeeper() : m_saved(errno) {}
    ~ErrnoKeeper() { errno = m_saved; }
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

private:
    int m_saved;
};
} // namespace

void ReportErrorCode(uint32_t code, int error)
{
    // It needs a name to live until the function returns; an unnamed temporary would put errno
    // back before Submit ran.
    const ErrnoKeeper keep;
    CSyslog::Submit(AppendSyslogParam(NewSyslogError(code, g_Syslog), static_cast<int32_t>(error)), g_Syslog);
}

void ReportOptionFailure(const char* name, uint32_t value, int error)
{
    const ErrnoKeeper keep;
    CSyslog::Submit(
        AppendSyslogParam(
            AppendSyslogParam(
                AppendSyslogParam(NewSyslogWarning(Syslog::Warning::CouldNotSetSocketOption, g_Syslog), name),
                value),
            static_cast<int32_t>(error)),
        g_Syslog);
}

void ReportOptionFailure(const char* name, uint32_t value, const std::string& errorText)
{
    // The caller has already made errorText, so only the building and submitting of the message
    // fall under the keeper.
    const ErrnoKeeper keep;
    CSyslog::Submit(
        AppendSyslogParam(
            AppendSyslogParam(
                AppendSyslogParam(NewSyslogWarning(Syslog::Warning::CouldNotSetSocketOption, g_Syslog), name),
                value),
            errorText),
        g_Syslog);
}
} // namespace Library::Network::Detail
