// Header and record lines of the data log.

#include "Vesk/DataPortalLog.h"

#include "Schemes/SessionOperations.h"
#include "foundation/Utils/Calendar.h"

#include <charconv>
#include <cstring>
#include <ctime>

namespace TS::Vesk
{
namespace
{
// Appends the number in decimal, left-padded with '0' to `width` digits.
void AppendPadded(std::string& out, uint32_t value, std::size_t width)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    if (length < width)
        out.append(width - length, '0');
    out.append(digits, length);
}

// The fields of a local wall-clock value (its seconds are broken down as they stand); zeros when the
// breakdown fails.
std::tm Fields(const Library::Utils::CDateTime& localTime)
{
    std::tm tm{};
    if (!Library::Utils::GmTime(localTime.Seconds(), tm))
        tm = std::tm{};
    return tm;
}

void AppendTime(std::string& out, const std::tm& tm, uint32_t millisecond)
{
    AppendPadded(out, static_cast<uint32_t>(tm.tm_hour), 2);
    out += ':';
    AppendPadded(out, static_cast<uint32_t>(tm.tm_min), 2);
    out += ':';
    AppendPadded(out, static_cast<uint32_t>(tm.tm_sec), 2);
    out += '.';
    AppendPadded(out, millisecond, 3);
}
} // namespace

void AppendTimeOfDay(std::string& out, const Library::Utils::CDateTime& localTime)
{
    // Lines come many to a second: the text "hh:mm:ss." of the last second is kept per thread.
    constexpr std::size_t SecondLength = 9;
    thread_local bool known = false;
    thread_local int64_t lastSeconds = 0;
    thread_local char line[SecondLength + 3];
    const int64_t seconds = localTime.Seconds();
    if (!known || seconds != lastSeconds)
    {
        std::string second;
        AppendTime(second, Fields(localTime), 0);
        std::memcpy(line, second.data(), SecondLength);
        lastSeconds = seconds;
        known = true;
    }
    const uint32_t millisecond = localTime.Millisecond() % 1000;
    line[SecondLength] = static_cast<char>('0' + millisecond / 100);
    line[SecondLength + 1] = static_cast<char>('0' + millisecond / 10 % 10);
    line[SecondLength + 2] = static_cast<char>('0' + millisecond % 10);
    out.append(line, sizeof line);
}

std::string MakeDataLogHeader(const Library::Utils::CDateTime& localTime, const std::string& section)
{
    const std::tm tm = Fields(localTime);
    std::string line = "=> ";
    AppendPadded(line, static_cast<uint32_t>(tm.tm_mday), 1);
    line += ' ';
    line += MonthShortName(static_cast<uint32_t>(tm.tm_mon));
    line += ' ';
    AppendPadded(line, static_cast<uint32_t>(tm.tm_year + 1900), 1);
    line += " (";
    line += WeekdayShortName(static_cast<uint32_t>(tm.tm_wday));
    line += ") ";
    AppendTime(line, tm, localTime.Millisecond());
    line += " (";
    line += section;
    line += ") <=\n";
    return line;
}

void AppendDataLogLine(std::string& out, const std::string& displayName,
                       const Library::Utils::CDateTime& localTime, const std::string& recordText)
{
    out += displayName;
    out += ": ";
    AppendTimeOfDay(out, localTime);
    out += ' ';
    out += recordText;
    out += '\n';
}

std::string MakeDataLogLine(const std::string& displayName, const Library::Utils::CDateTime& localTime,
                            const std::string& recordText)
{
    std::string line;
    line.reserve(displayName.size() + recordText.size() + 18);
    AppendDataLogLine(line, displayName, localTime, recordText);
    return line;
}
} // namespace TS::Vesk
