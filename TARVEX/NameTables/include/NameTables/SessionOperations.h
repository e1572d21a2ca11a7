#pragma once
// Trading-session operations (one capital letter each), the session state each leads to, and the
// three-letter English names of months and weekdays.

#include <cstdint>
#include <string>

namespace TS
{
// Session states that operations lead to.
enum SessionState : uint32_t
{
    SessionClosed = 0,
    SessionOpen = 1,
    SessionClosingPeriod = 2,
    SessionOpeningPeriod = 3,
    SessionSuspended = 7,
};

// Text of the operation ("Open session" for 'O', ...); "?" for an unknown code.
const std::string& SessionOperationName(char code);
// The state the operation leads to; for an operation without one, or an unknown code, reports the
// assertion "Unexpected operation" (Error 55) and answers 1.
uint32_t SessionStateOfOperation(char code);

// "Jan" for 0 ... "Dec" for 11; "?" for an index outside 0 to 11.
const char* MonthShortName(uint32_t index);
// "Sun" for 0 ... "Sat" for 6; "?" for an index outside 0 to 6.
const char* WeekdayShortName(uint32_t index);
} // namespace TS
