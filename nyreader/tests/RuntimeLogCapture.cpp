#include "RuntimeLogCapture.h"

#include "libvEx/Log.h"

#include "platform/CrashHandler.h"
#include "platform/SystemText.h"
#include "testsupport/Bounds.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{
std::mutex g_mutex;
std::condition_variable g_added;
std::vector<nytest::LogLine> g_lines;
std::atomic<int> g_debugLevel{0};

std::string Formatted(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0u, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void Add(nytest::LogLine line)
{
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.push_back(std::move(line));
    }
    g_added.notify_all();
}
} // namespace

namespace nytest
{
std::vector<LogLine> Lines()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

void ClearLines()
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

std::vector<std::string> TextsOf(const std::string& kind)
{
    std::vector<std::string> texts;
    for (const LogLine& line : Lines())
        if (line.kind == kind)
            texts.push_back(line.text);
    return texts;
}

bool WaitForLine(const std::string& kind, const std::string& part)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_added.wait_for(lock, testsupport::EventBound,
                            [&]
                            {
                                for (const LogLine& line : g_lines)
                                    if (line.kind == kind && line.text.find(part) != std::string::npos)
                                        return true;
                                return false;
                            });
}

void SetDebugLevel(int level)
{
    g_debugLevel = level;
}
} // namespace nytest

extern "C"
{
    void error(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Add({"error", Formatted(format, args)});
        va_end(args);
    }

    void warning(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Add({"warning", Formatted(format, args)});
        va_end(args);
    }

    void event(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Add({"event", Formatted(format, args)});
        va_end(args);
    }

    void devent(int level, const char* format, ...)
    {
        if (g_debugLevel < (level < 0 ? -level : level))
            return;
        va_list args;
        va_start(args, format);
        Add({"devent", Formatted(format, args), level});
        va_end(args);
    }

    void oserrori_ex(const char* /*sourcePath*/, int /*line*/, const char* format, ...)
    {
        const int lastError = Platform::LastSystemError();
        va_list args;
        va_start(args, format);
        Add({"oserror", Formatted(format, args), 0, lastError});
        va_end(args);
    }

    void exc_h_print(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        Add({"exc", Formatted(format, args)});
        va_end(args);
    }

    void init_eventlog(const char* keyName, const char* mark, const char* iniPath)
    {
        Add({"init", std::string("eventlog ") + (keyName != nullptr ? keyName : "(null)") + " " +
                         (mark != nullptr ? mark : "(null)") + " " +
                         (iniPath != nullptr ? iniPath : "(null)")});
    }

    void init_errorlog(const char* keyName, const char* mark, const char* iniPath)
    {
        Add({"init", std::string("errorlog ") + (keyName != nullptr ? keyName : "(null)") + " " +
                         (mark != nullptr ? mark : "(null)") + " " +
                         (iniPath != nullptr ? iniPath : "(null)")});
    }

    int GetDebugLevel()
    {
        return g_debugLevel;
    }

    int ExcFilterI(const Platform::CrashRecord* record)
    {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08X", record != nullptr ? record->code : 0u);
        Add({"excfilter", text});
        return 0;
    }

    int SendVornelError(uint32_t target, uint32_t code, uint16_t kind, uint32_t first, uint32_t second,
                        bool flag, const char* text)
    {
        char line[160];
        std::snprintf(line, sizeof line, "%u %u %u %u %u %d %s", target, code, kind, first, second,
                      flag ? 1 : 0, text != nullptr ? text : "(null)");
        Add({"notify", line});
        return 0;
    }
}
