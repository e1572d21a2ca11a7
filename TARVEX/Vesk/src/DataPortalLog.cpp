// Header and record lines of the data log.

#include "Vesk/DataPortalLog.h"

#include "NameTables/SessionOperations.h"
#include "foundation/Utils/Calendar.h"
#include "platform/IdleProcessors.h"

#include <atomic>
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

constexpr std::size_t TimeOfDayLength = 12;

// Writes "hh:mm:ss.mmm" of a local time to `out` (TimeOfDayLength characters).
void WriteTimeOfDay(char* out, const Library::Utils::CDateTime& localTime)
{
    std::string text;
    AppendTime(text, Fields(localTime), localTime.Millisecond() % 1000);
    std::memcpy(out, text.data(), TimeOfDayLength);
}
} // namespace

CDataLogLineHead::CDataLogLineHead(const std::string& displayName)
    : m_text(displayName + ": " + std::string(TimeOfDayLength, '0') + " ")
{
}

std::string_view CDataLogLineHead::For(const Library::Utils::CDateTime& localTime)
{
    m_utcKnown = false;
    m_cyclesInMillisecond = 0;
    if (!m_known || localTime.Seconds() != m_seconds)
    {
        WriteTimeOfDay(TimeOfDay(), localTime);
        m_seconds = localTime.Seconds();
        m_known = true;
    }
    else
        WriteMillisecond(localTime.Millisecond());
    return m_text;
}

std::string_view CDataLogLineHead::ForNowRead(uint64_t cycles)
{
    constexpr uint32_t NanosecondsPerMillisecond = 1000000;
    // Kept short of the millisecond's end by this much, for counters of processors that differ a little
    // when the thread moves between them.
    constexpr uint32_t MarginNanoseconds = 50000;
    const Library::Utils::CDateTime utc = Library::Utils::CDateTime::NowUtc();
    const std::string_view text = ForUtc(utc);
    const uint32_t left = NanosecondsPerMillisecond - utc.Nanoseconds() % NanosecondsPerMillisecond;
    m_readAtCycles = cycles;
    // The cycles counted since `cycles` span at least as much time as passed since the read.
    m_cyclesInMillisecond =
        !utc.IsSet() || left <= MarginNanoseconds
            ? 0
            : (left - MarginNanoseconds) * Platform::CyclesPerMicrosecondAtLeast() / 1000u;
    return text;
}

std::string_view CDataLogLineHead::ForOtherMillisecond(const Library::Utils::CDateTime& utc)
{
    constexpr uint32_t NanosecondsPerMillisecond = 1000000;
    // A stamp given from outside ForNow: its next call reads the clock.
    m_cyclesInMillisecond = 0;
    const uint32_t nanoseconds = utc.Nanoseconds();
    if (m_utcKnown && utc.Seconds() == m_utcSeconds)
    {
        WriteMillisecond(utc.Millisecond());
        m_millisecondStart = nanoseconds - nanoseconds % NanosecondsPerMillisecond;
        return m_text;
    }
    For(utc.IsSet() ? Library::Utils::CDateTime::ToLocal(utc) : utc);
    m_utcSeconds = utc.Seconds();
    m_millisecondStart = nanoseconds - nanoseconds % NanosecondsPerMillisecond;
    m_utcKnown = true;
    return m_text;
}

char* CDataLogLineHead::TimeOfDay()
{
    return m_text.data() + m_text.size() - 1 - TimeOfDayLength;
}

void CDataLogLineHead::WriteMillisecond(uint32_t millisecond)
{
    millisecond %= 1000;
    char* digits = TimeOfDay() + TimeOfDayLength - 3;
    digits[0] = static_cast<char>('0' + millisecond / 100);
    digits[1] = static_cast<char>('0' + millisecond / 10 % 10);
    digits[2] = static_cast<char>('0' + millisecond % 10);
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
    line += ") <=";
    line += DataLogLineEnd;
    return line;
}

namespace
{
// DataLogCopiesPay's answer set by a test: -1 none, else 0 or 1.
std::atomic<int> g_copiesForTest{-1};
} // namespace

bool DataLogCopiesPay()
{
    const int forced = g_copiesForTest.load(std::memory_order_relaxed);
    if (forced >= 0)
        return forced != 0;
    // Asked once for the process, as every cycle of every portal asks.
    static const bool copiesPay = Platform::AllowedProcessors().size() >= 4;
    return copiesPay;
}

CDataLogCopiesForTest::CDataLogCopiesForTest(bool copies) : m_before(g_copiesForTest.exchange(copies ? 1 : 0))
{
}

CDataLogCopiesForTest::~CDataLogCopiesForTest()
{
    g_copiesForTest.store(m_before);
}

void AppendDataLogText(Library::BinaryFile::CWriteBlock& block, std::string_view lines)
{
    char* entry = block.Room(1 + DataLogEntry::LengthBytes + lines.size());
    entry[0] = DataLogEntry::Text;
    DataLogEntry::PutLength(entry + 1, lines.size());
    if (!lines.empty())
        std::memcpy(entry + 1 + DataLogEntry::LengthBytes, lines.data(), lines.size());
    block.Commit(1 + DataLogEntry::LengthBytes + lines.size());
}

void WriteDataLogEntries(std::string_view entries, Library::BinaryFile::CWriteBlock& lines)
{
    constexpr std::size_t LengthBytes = DataLogEntry::LengthBytes;
    const auto lengthAt = [&](std::size_t at) { return DataLogEntry::LengthAt(entries.data() + at); };
    for (std::size_t at = 0; at + 1 + LengthBytes <= entries.size();)
    {
        const char kind = entries[at];
        const std::size_t length = lengthAt(at + 1);
        const std::size_t start = at + 1 + LengthBytes;
        if (kind == DataLogEntry::Text)
        {
            lines.Append(entries.substr(start, length));
            at = start + length;
            continue;
        }
        // A record's copy: the line's start, then its text from the copy, then the line end.
        DataLogCopyWriter writer;
        std::memcpy(&writer, entries.data() + start + length, sizeof writer);
        const std::size_t copyAt = start + length + sizeof writer + LengthBytes;
        const std::size_t copySize = lengthAt(start + length + sizeof writer);
        char* const line = lines.Room(length + DataLogTextRoom + DataLogLineEnd.size());
        std::memcpy(line, entries.data() + start, length);
        char* end = writer(reinterpret_cast<const std::byte*>(entries.data() + copyAt), line + length);
        std::memcpy(end, DataLogLineEnd.data(), DataLogLineEnd.size());
        end += DataLogLineEnd.size();
        lines.Commit(static_cast<std::size_t>(end - line));
        at = copyAt + copySize;
    }
}

std::string MakeDataLogLine(const std::string& displayName, const Library::Utils::CDateTime& localTime,
                            const std::string& recordText)
{
    CDataLogLineHead head(displayName);
    std::string line(head.For(localTime));
    line += recordText;
    line += DataLogLineEnd;
    return line;
}
} // namespace TS::Vesk
