/*
 * Reports timer queue failures in two ways. A fault in a timer call or a failed unregistration is
 * logged and control returns to the caller, while a failed creation or parameter change throws, so
 * the caller cannot carry on unaware.
 */
#include "Kernel/KeyedTimerQueue.h"

#include "KernelMessages.h"

#include "foundation/Utils/Format.h"

namespace Library::Thread::Detail
{
void ReportTimerCallFault(const std::string& what)
{
    TS::Kernel::PostError(Syslog::Error::GeneralExceptionCaught, "Library::Thread::CTimerQueue::OnTimer",
                          what);
}

void ReportUnregisterFailure(const std::string& reason)
{
    TS::Kernel::PostError(Syslog::Error::ErrorFreeText, "Unregister timer failed [" + reason + "]");
}

void ThrowCreateFailed(const std::string& reason)
{
    throw Library::Utils::ExceptionF("Create timer is failed. %s", reason.c_str());
}

void ThrowChangeFailed(const std::string& reason)
{
    throw Library::Utils::ExceptionF("Parameters changing for specified timer is failed. %s", reason.c_str());
}
} // namespace Library::Thread::Detail
