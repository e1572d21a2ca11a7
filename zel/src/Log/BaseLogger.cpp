/*
 * Turns printf-style calls into log lines of limited length and hands them to the logger core as
 * bytes. WriteLine drives the path: BeginLine puts the local time and the thread's prefix into a
 * stack buffer, vsnprintf adds the text, EndLine closes or cuts the line, and WriteToFile passes
 * it on. The prefix and the converted calendar time are kept per thread, so building a line needs
 * no lock here. Only CDefaultLogger::Write checks the level; service messages skip that check.
 */
#include "Log/BaseLogger.h"

#include "platform/Clock.h"
#include "platform/Entropy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "System/ProcessUtils.h"

namespace norv
{
inline namespace zel_internal
{

namespace
{

// Per thread, shared by every logger of the process.
struct ThreadPrefix
{
    char mark[CBaseLogger::MARK_LIMIT + 1] = {};
    char text[CBaseLogger::PREFIX_LIMIT + 1] = {};
    // Zero means that no prefix was built yet; a built one has at least the blank, the brackets
    // and the thread number.
    size_t length = 0;
};

thread_local ThreadPrefix t_prefix;

void BuildPrefix(const char* mark)
{
    const auto tid = static_cast<unsigned>(Platform::ThreadNumber());
    char built[64];
    int n = mark != nullptr && *mark != '\0' ? std::snprintf(built, sizeof built, " (%u:%s): ", tid, mark)
                                             : std::snprintf(built, sizeof built, " (%u): ", tid);
    // A failed snprintf gives a negative n and so an empty prefix, which BeginLine tries to build
    // again. The longest regular prefix fits the limit exactly: 10 digits, 7 mark characters and 6
    // others make 23.
    const size_t length = std::min<size_t>(static_cast<size_t>(std::max(n, 0)), CBaseLogger::PREFIX_LIMIT);
    std::memcpy(t_prefix.text, built, length);
    t_prefix.text[length] = '\0';
    t_prefix.length = length;
}

} // namespace

CBaseLogger::CBaseLogger(uint32_t flushIntervalMs) : CLoggerCore(flushIntervalMs) {}

std::error_code CBaseLogger::Init(const std::string& path, const char* threadMark)
{
    // The mark is set before the file is opened, so that the "Init log" line already carries it.
    SetThreadMark(threadMark);
    const std::error_code result = CLoggerCore::Init(path);
    if (!result)
        WriteServiceMessage("Init log: PID=%d, LogLevel=%d, File='%s'",
                            static_cast<int>(libv::GetCurrentProcessId()), static_cast<int>(GetLogLevel()),
                            path.c_str());
    return result;
}

uint8_t CBaseLogger::SetLogLevel(uint8_t level)
{
    // The exchange is atomic, so of several threads changing the level at once each gets the value
    // that it replaced itself.
    const uint8_t old = m_level.exchange(level);
    if (old != level)
        WriteServiceMessage("SetLogLevel: %d -> %d", static_cast<int>(old), static_cast<int>(level));
    return old;
}

void CBaseLogger::SetThreadMark(const char* mark)
{
    if (mark != nullptr)
    {
        // Reads at most 7 characters, so a longer mark needs no terminator within them:
        // "connection" becomes "connect". An empty mark, unlike null, removes the earlier one from
        // the prefix.
        const size_t length = ::strnlen(mark, MARK_LIMIT);
        std::memcpy(t_prefix.mark, mark, length);
        t_prefix.mark[length] = '\0';
        BuildPrefix(t_prefix.mark);
    }
    else if (t_prefix.length == 0)
    {
        BuildPrefix(nullptr);
    }
}

std::string CBaseLogger::GetThreadMark()
{
    return t_prefix.mark;
}

char* CBaseLogger::FormatNumber(uint32_t value, char* buffer, int width)
{
    char digits[10];
    int count = 0;
    // The digits come out lowest first and are copied back in reverse. Being a do loop, it yields
    // one digit for 0 too; value 7 with width 3 gives "007", and a value wider than width is
    // written whole.
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < width; ++i)
        *buffer++ = '0';
    while (count > 0)
        *buffer++ = digits[--count];
    return buffer;
}

char* CBaseLogger::BeginLine(char* buffer, size_t size)
{
    if (t_prefix.length == 0)
        BuildPrefix(nullptr);
    const Platform::WallTime now = Platform::WallClockNow();
    // The local calendar time changes once a second; each thread converts a new second only.
    thread_local std::int64_t cachedSecond = -1;
    thread_local tm local{};
    if (now.seconds != cachedSecond)
    {
        Platform::ToLocalTime(now.seconds, local);
        cachedSecond = now.seconds;
    }
    // "dd.mm.yy hh:mm:ss.mmm" is 21 characters; the prefix at most 23.
    char head[21 + PREFIX_LIMIT];
    char* p = head;
    p = FormatNumber(static_cast<uint32_t>(local.tm_mday), p, 2);
    *p++ = '.';
    p = FormatNumber(static_cast<uint32_t>(local.tm_mon + 1), p, 2);
    *p++ = '.';
    p = FormatNumber(static_cast<uint32_t>(local.tm_year % 100), p, 2);
    *p++ = ' ';
    p = FormatNumber(static_cast<uint32_t>(local.tm_hour), p, 2);
    *p++ = ':';
    p = FormatNumber(static_cast<uint32_t>(local.tm_min), p, 2);
    *p++ = ':';
    p = FormatNumber(static_cast<uint32_t>(local.tm_sec), p, 2);
    *p++ = '.';
    p = FormatNumber(static_cast<uint32_t>(now.nanoseconds / 1000000), p, 3);
    std::memcpy(p, t_prefix.text, t_prefix.length);
    p += t_prefix.length;
    // A buffer smaller than the head gets only its beginning, and the returned position never
    // passes the buffer's end.
    const size_t length = std::min(static_cast<size_t>(p - head), size);
    std::memcpy(buffer, head, length);
    return buffer + length;
}

size_t CBaseLogger::EndLine(size_t used, char* buffer, char* end)
{
    if (static_cast<size_t>(end - buffer) >= used) // the text filled the buffer: cut it
    {
        std::memcpy(buffer + used - 4, "...\n", 4);
        return used;
    }
    *end = '\n';
    return static_cast<size_t>(end - buffer) + 1;
}

bool CBaseLogger::WriteLine(const char* format, va_list args)
{
    // One byte more than a line may hold, for the NUL of vsnprintf; it also lets EndLine see that
    // the text reached the limit.
    char line[LINE_LIMIT + 1];
    char* text = BeginLine(line, LINE_LIMIT);
    const size_t room = LINE_LIMIT + 1 - static_cast<size_t>(text - line);
    const int wanted = std::vsnprintf(text, room, format, args);
    // vsnprintf returns the length the whole text would need, so it is capped at room. With a head
    // of 40 bytes room is 2009: a text of 2007 characters still fits with its line end, and one of
    // 2008 is cut. A formatting error leaves just the head.
    const size_t written = wanted < 0 ? 0 : std::min(static_cast<size_t>(wanted), room);
    return WriteToFile(line, EndLine(LINE_LIMIT, line, text + written));
}

bool CBaseLogger::WriteServiceMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool result = WriteLine(format, args);
    va_end(args);
    return result;
}

bool CDefaultLogger::Write(uint8_t level, const char* format, ...)
{
    // A filtered line counts as success, so false is left to mean that the write itself failed.
    if (level > GetLogLevel())
        return true;
    va_list args;
    va_start(args, format);
    const bool result = WriteLine(format, args);
    va_end(args);
    return result;
}

} // namespace zel_internal
} // namespace norv
