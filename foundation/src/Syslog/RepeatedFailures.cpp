/*
 * Keeps a failure that goes on and on from filling the log. One map, guarded by one mutex, holds
 * the last failure text of each step and how often it came again. IsNew tells the caller whether
 * to report a failure and writes a count at growing intervals; a different failure or a call to
 * Succeeded ends the run and writes its total.
 */
#include "foundation/Syslog/RepeatedFailures.h"

#include "common/LogText.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace Library::RepeatedFailures
{
namespace
{
struct Last
{
    std::string text;
    uint64_t repeats = 0;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::string, Last>& Steps()
{
    static std::map<std::string, Last> steps;
    return steps;
}

// 10, 100, 1000 and so on: the repeat counts that are written while the failure goes on.
bool IsCountToWrite(uint64_t n)
{
    // Also keeps 0 out of the loop below, which would never end for it. 1000 is reduced to 1 and
    // is written; 300 stops at 3 and is not.
    if (n < 10)
        return false;
    while (n % 10 == 0)
        n /= 10;
    return n == 1;
}

void ReportRepeats(const std::string& step, const Last& last, bool ongoing, const CountWriter& write)
{
    write(step + ": the same failure again, " + std::to_string(last.repeats) +
          (ongoing ? " times so far: " : " times in all: ") + common::EscapeForLog(last.text));
}
} // namespace

void WriteToDiagnosticsLog(const std::string& line)
{
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, g_Syslog), line), g_Syslog);
}

bool IsNew(const std::string& step, const std::string& text, const CountWriter& write)
{
    Last ended;
    {
        const std::lock_guard<std::mutex> guard(Lock());
        Last& last = Steps()[step];
        // A step seen for the first time has an empty text, so an empty failure text would match
        // it; such failures always count as new.
        if (last.text == text && !text.empty())
        {
            ++last.repeats;
            // The first failure is not a repeat, so the count of 10 is reached at the eleventh.
            // The writer runs under the lock here and must not call back into these functions.
            if (IsCountToWrite(last.repeats))
                ReportRepeats(step, last, true, write);
            return false;
        }
        ended = std::exchange(last, Last{text, 0});
    }
    // Written after the lock is released; a failure that came only once gets no closing line.
    if (ended.repeats != 0)
        ReportRepeats(step, ended, false, write);
    return true;
}

void Succeeded(const std::string& step, const CountWriter& write)
{
    Last ended;
    {
        const std::lock_guard<std::mutex> guard(Lock());
        const auto found = Steps().find(step);
        if (found == Steps().end())
            return;
        // Moved out before the erase, so the total can be written once the lock is free.
        ended = std::move(found->second);
        Steps().erase(found);
    }
    if (ended.repeats != 0)
        ReportRepeats(step, ended, false, write);
}
} // namespace Library::RepeatedFailures
