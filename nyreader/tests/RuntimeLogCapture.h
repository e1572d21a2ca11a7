#pragma once
// The runtime's log functions, captured by the test program: every line the code under test writes is
// kept in memory, with its kind and, for OS error lines, the last system error at the call.

#include <string>
#include <vector>

namespace nytest
{
struct LogLine
{
    std::string kind; // "error", "warning", "event", "devent", "oserror", "excfilter", "notify",
                      // "exc" (exception-report lines), "init" (log bindings: "eventlog <key> <mark> <ini>")
    std::string text;
    int level = 0;     // devent's level
    int lastError = 0; // the last system error when an OS error line was written
};

// The lines written since the last Clear (or the start).
std::vector<LogLine> Lines();
// Forgets the lines written so far.
void ClearLines();
// The texts of the lines of one kind.
std::vector<std::string> TextsOf(const std::string& kind);
// Waits until a line of the kind whose text contains the part has been written since the last Clear;
// false after testsupport::EventBound without it.
bool WaitForLine(const std::string& kind, const std::string& part);
// Sets the debug level GetDebugLevel answers.
void SetDebugLevel(int level);
} // namespace nytest
