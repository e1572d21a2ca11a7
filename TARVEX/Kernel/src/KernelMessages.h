/*
 * Builds a log record from a message code, appends the arguments in call order and submits it to
 * g_Syslog. The three templates share this path and differ only in the record they start from:
 * info, error or warning.
 */
#pragma once
// Posting catalog messages of the kernel runtime to the diagnostics log in one call.

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <utility>

namespace TS::Kernel
{
template <typename... Params> void PostInfo(uint32_t code, Params&&... params)
{
    // The record has a single owner throughout: each append takes it and hands it back, and Submit
    // takes it last. With no extra arguments the fold is empty and the bare record is submitted.
    SyslogDataPtr message = NewSyslogInfo(code, g_Syslog);
    ((message = AppendSyslogParam(std::move(message), std::forward<Params>(params))), ...);
    CSyslog::Submit(std::move(message), g_Syslog);
}

template <typename... Params> void PostError(uint32_t code, Params&&... params)
{
    SyslogDataPtr message = NewSyslogError(code, g_Syslog);
    ((message = AppendSyslogParam(std::move(message), std::forward<Params>(params))), ...);
    CSyslog::Submit(std::move(message), g_Syslog);
}

template <typename... Params> void PostWarning(uint32_t code, Params&&... params)
{
    SyslogDataPtr message = NewSyslogWarning(code, g_Syslog);
    ((message = AppendSyslogParam(std::move(message), std::forward<Params>(params))), ...);
    CSyslog::Submit(std::move(message), g_Syslog);
}
} // namespace TS::Kernel
