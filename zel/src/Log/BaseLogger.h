#pragma once
// Line loggers over the logger core: a log level, a per-thread mark and the line format
// "dd.mm.yy hh:mm:ss.mmm (tid[:mark]): text\n", at most 2048 bytes a line.

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "Log/LoggerCore.h"

#pragma GCC visibility push(hidden)

namespace norv
{
inline namespace zel_internal
{

class CBaseLogger : public CLoggerCore
{
public:
    static constexpr size_t LINE_LIMIT = 2048; // bytes of one line, its "\n" included
    static constexpr size_t MARK_LIMIT = 7;    // characters of a thread mark
    static constexpr size_t PREFIX_LIMIT = 23; // characters of a thread prefix

    explicit CBaseLogger(uint32_t flushIntervalMs);

    // Sets the calling thread's mark, opens the file and writes the "Init log" service line.
    std::error_code Init(const std::string& path, const char* threadMark);

    uint8_t GetLogLevel() const { return m_level.load(); }
    // Sets the level and returns the previous one; a change is written as a service line.
    uint8_t SetLogLevel(uint8_t level);

    // Sets the calling thread's mark (first 7 characters); null keeps an existing prefix.
    static void SetThreadMark(const char* mark);
    // The calling thread's mark; empty when none was set.
    static std::string GetThreadMark();

    // Writes the local time and the calling thread's prefix; returns the position after them.
    static char* BeginLine(char* buffer, size_t size);
    // Ends the line whose text ends at `end` in a buffer of `used` bytes: appends "\n", or when the text
    // reaches `used` bytes cuts it there with "...\n" as its last 4 bytes; returns the line's length.
    static size_t EndLine(size_t used, char* buffer, char* end);
    // Writes value in decimal, zero-padded on the left to width; returns the position after it.
    static char* FormatNumber(uint32_t value, char* buffer, int width);

    // Formats one line and queues it; the core's Write result.
    bool WriteLine(const char* format, va_list args);
    // Writes a line whatever the level.
    bool WriteServiceMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Queues bytes as they are.
    bool WriteToFile(const char* bytes, size_t length) { return CLoggerCore::Write(bytes, length); }

private:
    std::atomic<uint8_t> m_level{1};
};

// The printout logger of a connection: writes a printf-style line when its level passes.
class CDefaultLogger : public CBaseLogger
{
public:
    CDefaultLogger() : CBaseLogger(200) {}

    // True without writing when level is above the logger's level; otherwise WriteLine's result.
    bool Write(uint8_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

} // namespace zel_internal
} // namespace norv

#pragma GCC visibility pop
