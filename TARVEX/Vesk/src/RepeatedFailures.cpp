/*
 * Remembers for each step name the text of its last failure and how often that text came again, so
 * that a caller can log a failure once and a count later. IsNew either counts a failure or stores
 * it in place of the old one, and Succeeded removes the step's entry. Both work on one
 * process-wide map behind one mutex. The closing count is submitted after the mutex is released,
 * from a copy taken out of the map.
 */
#include "RepeatedFailures.h"

#include "common/LogText.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace TS::Vesk::RepeatedFailures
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

bool IsPowerOfTen(uint64_t n)
{
    // Dividing out the tens leaves 1 only for a power of ten: 1000 ends at 1, 120 stops at 12, and
    // 0 stays 0.
    while (n >= 10 && n % 10 == 0)
        n /= 10;
    return n == 1;
}

// Info 84 InfoFreeText: how often the step's last failure came again.
void ReportRepeats(const std::string& step, const Last& last, bool ongoing)
{
    const std::string text = step + ": the same failure again, " + std::to_string(last.repeats) +
                             (ongoing ? " times so far: " : " times in all: ") +
                             common::EscapeForLog(last.text);
    CSyslog::Submit(AppendSyslogParam(NewSyslogInfo(Syslog::Info::InfoFreeText, g_Syslog), text), g_Syslog);
}
} // namespace

bool IsNew(const std::string& step, const std::string& text)
{
    Last ended;
    {
        const std::lock_guard<std::mutex> guard(Lock());
        Last& last = Steps()[step];
        // The lookup creates a missing entry with an empty text, so an empty failure text must not
        // count as a match; it is treated as new each time.
        if (last.text == text && !text.empty())
        {
            ++last.repeats;
            if (IsPowerOfTen(last.repeats))
                ReportRepeats(step, last, true);
            return false;
        }
        // The new text is stored with no repeats and the old entry is kept for the closing report
        // below.
        ended = std::exchange(last, Last{text, 0});
    }
    if (ended.repeats != 0)
        ReportRepeats(step, ended, false);
    return true;
}

void Succeeded(const std::string& step)
{
    Last ended;
    {
        const std::lock_guard<std::mutex> guard(Lock());
        const auto found = Steps().find(step);
        if (found == Steps().end())
            return;
        // The entry is moved out before the erase destroys it, as the report needs its text and
        // count.
        ended = std::move(found->second);
        Steps().erase(found);
    }
    if (ended.repeats != 0)
        ReportRepeats(step, ended, false);
}
} // namespace TS::Vesk::RepeatedFailures
