/*
 * Delivers an event to the first route that takes it: the installed sink, then the file named in
 * the environment, then syslog. The sink and the syslog connection share one mutex, while the file
 * route runs without it.
 */
#include "platform/EventLog.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace Platform
{
namespace
{
// A static inside a function is built on first use, so events can be reported while other globals
// are still being initialised.
std::mutex& SinkLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&, const std::vector<std::string>&)>& Sink()
{
    static std::function<void(const std::string&, const std::vector<std::string>&)> sink;
    return sink;
}

std::string Joined(const std::vector<std::string>& strings, const char* separator)
{
    std::string text;
    for (const std::string& s : strings)
        text += (text.empty() ? "" : separator) + s;
    return text;
}

// Appends the event to the file named by $KESTRIN_EVENT_LOG_FILE; false when none is named.
bool WriteToFileSink(const std::string& ident, const std::vector<std::string>& strings)
{
    const char* path = std::getenv("KESTRIN_EVENT_LOG_FILE");
    if (path == nullptr || path[0] == '\0')
        return false;
    // O_APPEND puts each write at the current end of the file, and O_NOFOLLOW refuses a path whose
    // last part is a symbolic link.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const std::string line = ident + " | " + Joined(strings, " | ") + "\n";
    const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    // A short write counts as failure, and the event then goes to syslog as well.
    return written == static_cast<ssize_t>(line.size());
}
} // namespace

void ReportEvent(const std::string& ident, const std::vector<std::string>& strings)
{
    {
        // The sink runs with the lock held, so it must not call ReportEvent or SetEventLogSink
        // itself: the mutex is not recursive.
        const std::lock_guard<std::mutex> guard(SinkLock());
        if (Sink())
        {
            Sink()(ident, strings);
            return;
        }
    }
    if (WriteToFileSink(ident, strings))
        return;
    // openlog keeps the ident pointer, so the text lives until closelog.
    const std::lock_guard<std::mutex> guard(SinkLock());
    ::openlog(ident.c_str(), LOG_PID, LOG_DAEMON);
    ::syslog(LOG_INFO, "%s", Joined(strings, "; ").c_str());
    ::closelog();
}

void SetEventLogSink(std::function<void(const std::string&, const std::vector<std::string>&)> sink)
{
    // Waits for a running sink to finish before replacing it. An empty function brings back the
    // file and syslog routes.
    const std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
}

} // namespace Platform
