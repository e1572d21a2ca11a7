#pragma once
// What the header of a diagnostics log line shows of its moment and its thread, shared by the log's
// submitting, rendering and file writing: the calling thread's id, asked of the system once per thread,
// and a stamp broken down into the fields the header prints.

#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/DateTime.h"

#include <cstdint>
#include <ctime>

namespace SyslogStamp
{
// The calling thread's id, the one Submit stamps a message with (SyslogSubmit.cpp).
uint32_t CallingThreadId();

// Broken-down fields of a stamp; all zero when it cannot be broken down.
inline std::tm Breakdown(const Library::Utils::CDateTime& stamp)
{
    std::tm tm{};
    if (!Library::Utils::GmTime(stamp.Seconds(), tm))
        tm = std::tm{};
    return tm;
}

inline const char* MonthText(const std::tm& tm)
{
    const char* month = Library::Utils::MonthAbbrev(static_cast<uint32_t>(tm.tm_mon));
    return month ? month : "";
}
} // namespace SyslogStamp
