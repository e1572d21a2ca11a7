#pragma once
// What the runtime's log functions were asked to write, kept in memory by the test program: every
// line with its kind, the caller's message and, for OS error lines, the system error it describes.
// The notifications the runtime sent reach the stand-in notification library beside the program.

#include "runtime/Log.h"

#include <cstdint>
#include <string>
#include <vector>

namespace nytest
{
struct LogLine
{
    std::string kind; // "error", "warning", "event", "devent", "oserror", "socerror", "excprint",
                      // "netevent"
    std::string text;
    int level = 0;     // devent's level
    int lastError = 0; // the last system error when an OS error line was written
};

// The lines written since the last Clear (or the start).
std::vector<LogLine> Lines();
// Forgets the lines written and the notifications sent so far.
void ClearLines();
// A function also called with each line, on the thread that writes it, once the line is kept; null
// removes it.
using LineHook = void (*)(const libv::LogNote& note);
void SetLineHook(LineHook hook);
// The texts of the lines of one kind.
std::vector<std::string> TextsOf(const std::string& kind);
// Waits until a line of the kind whose text contains the part has been written since the last Clear;
// false after testsupport::EventBound without it.
bool WaitForLine(const std::string& kind, const std::string& part);
// The [Files] lines of a vesk.ini that put the log files the runtime binds into the folder (rather
// than beside the program).
std::string LogFilesIn(const std::string& folder);
// Ends the logger after it has written its lines and clears the calling thread's mark: the close of a
// test whose code bound the runtime's logs.
void CloseLogs();
// Sets the runtime's debug level.
void SetDebugLevel(int level);

// One notification the stand-in library received.
struct Notification
{
    uint32_t target = 0;
    uint32_t number = 0;
    unsigned char record[920] = {};
    // "<target> <number> <code> <kind> <first> <second> <flags> [<text>]"
    std::string Summary() const;
};
// The notifications sent since the last Clear.
std::vector<Notification> Notifications();
// Their summaries.
std::vector<std::string> NotificationSummaries();
} // namespace nytest
