// Minimal reporting until the diagnostics log exists: formatted texts go to standard error.
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// Texts longer than 2047 characters are cut, as vsnprintf keeps room for the terminating zero. The
// result is printed through %s, so percent signs in it are not read as a format again.
void Emit(char level, uint32_t code, const char* format, va_list args)
{
    char buf[2048];
    vsnprintf(buf, sizeof buf, format, args);
    std::fprintf(stderr, "<%c>(%u): %s\n", level, code, buf);
}
} // namespace

// The arguments must match the printf-style format, because nothing here checks them.
void LogErrorFormatted(uint32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit('E', code, format, args);
    va_end(args);
}

void LogInfoFormatted(uint32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Emit('I', code, format, args);
    va_end(args);
}

namespace Library::Thread
{
void ReportAssertion(const char* text, const char* file, unsigned line) noexcept
{
    // A null text or file is printed as an empty string, since %s must not receive null.
    std::fprintf(stderr, "<E>(55): Assertion Failed: \"%s\" in file %s, line %u.\n", text ? text : "",
                 file ? file : "", line);
}
} // namespace Library::Thread
