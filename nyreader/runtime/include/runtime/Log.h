#pragma once
// The log functions of the runtime: the events log (through the one process-wide logger), the errors
// log and the network-events log of each thread, and the functions that say where they go.
// printf-style; none fails towards the caller.

#include <cstdarg>
#include <cstdint>

namespace Platform
{
struct CrashRecord;
}

extern "C"
{
    // An error line ("Running <program>: Error: " and the message) to the error and event logs.
    void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void verror(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    // A warning line, as error with "Warning".
    void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void vwarning(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    // An error line with the thread's place and its last system error with the error's text.
    void oserrori(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The same with the given source position in place of the thread's place.
    void oserrori_ex(const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // An error line with the thread's place and the text of its last socket error.
    void socerrori(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void socerrori_ex(const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // An event line to the event log.
    void event(const char* format, ...) __attribute__((format(printf, 1, 2)));
    void vevent(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
    // A debug event line when the debug level is at least the level's magnitude.
    void devent(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vdevent(int level, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    // An exception-report line, to the events log only, which is written out before the call returns.
    void exc_h_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // The text alone to the thread's network-events file.
    void netevent(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Opens the thread's events file named by the settings file (vesk.ini beside the program unless
    // given) and creates the logger when none exists; throws "Failed to init logger." when it cannot.
    void init_eventlog(const char* keyName, const char* mark, const char* iniPath);
    // Opens the thread's errors file named by the settings file.
    void init_errorlog(const char* keyName, const char* mark, const char* iniPath);
    // init_errorlog then init_eventlog, with the default names and settings file.
    void init_logs(const char* mark);
    // Accepted and ignored.
    void init_dealliblog();
    // Opens the thread's errors and events files at explicit paths (empty ones are skipped), rotated by
    // the settings file when given; sets the mark when given. Returns 0.
    int util_init(const char* eventsPath, const char* errorsPath, const char* mark, const char* iniPath);
    // Opens the thread's network-events file, "stats/netevent.log" beside the program.
    void netutil_init();
    // Destroys the logger after it has written every queued line; later events wait for a new one.
    void shutdown_logs();
    // Sets the thread's mark (at most 7 characters).
    void util_set_mark(const char* mark);
    // The thread's mark buffer (8 bytes).
    char* getsmark();
    // Sets the debug level unless it is negative; returns the level in force before.
    int SetDebugLevel(int level);
    // The current debug level (0 unless set).
    int GetDebugLevel();
    // From now on, opening an events file also writes events to standard output, and opening an
    // errors file error lines to standard error.
    void EnableForwardLogToConsole();

    // The exception filter: crash dump, exception report and call stack into the logs.
    int ExcFilterI(const Platform::CrashRecord* record);
    // Hands an extended error notification to the outside notification library.
    int SendVornelError(uint32_t target, uint32_t code, uint16_t kind, uint32_t first, uint32_t second,
                        bool flag, const char* text);
}

namespace libv
{
// What a reporting function was asked to write, for an observer.
struct LogNote
{
    const char* kind; // "error", "warning", "oserror", "socerror", "event", "devent", "excprint", "netevent"
    const char* message; // the caller's formatted message, without header, prefix or suffix
    int level;           // devent's level
    int lastError;       // the system error an OS or socket error line describes
};
using LogObserver = void (*)(const LogNote& note);
// An error line as `error` writes it, also to standard error when no log would show it: the calling
// thread has no open errors file, no errors console is linked and no events log exists (as while the
// thread's first log is being opened).
void ErrorWithFallback(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Installs a function that sees every line written, after its destinations (tests); null removes it.
void SetLogObserver(LogObserver observer);
// Makes the logs' process-wide records (registries, the logger's holder, the per-thread slot) now, so
// that a process-wide object made afterwards is destroyed before them and may still log then.
void PrepareLogs();
} // namespace libv
