#pragma once

// The log functions of the runtime (the events, errors and network-events logs) that the base calls.
// printf-style; none fails towards the caller.

#include <cstdint>

namespace Platform
{
struct CrashRecord;
}

extern "C"
{
    // An error line ("Running <program>: Error: " and the message) to the error and event logs.
    void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A warning line, as error with "Warning".
    void warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // An event line to the event log.
    void event(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A debug event line when the debug level is at least the level's magnitude.
    void devent(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // An error line naming the source position and the thread's last system error with its text.
    void oserrori_ex(const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // An exception-report line: to the events log only, which is written out at once.
    void exc_h_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Binds the calling thread's events file from the settings (the key's file name, the mark on its
    // lines); null arguments take the defaults.
    void init_eventlog(const char* keyName, const char* mark, const char* iniPath);
    // Binds the calling thread's errors file from the settings, as init_eventlog does.
    void init_errorlog(const char* keyName, const char* mark, const char* iniPath);
    // The current debug level (0 unless set).
    int GetDebugLevel();

    // The exception filter: crash dump, exception report and call stack into the logs.
    int ExcFilterI(const Platform::CrashRecord* record);
    // Hands an extended error notification to the outside notification library.
    int SendVornelError(uint32_t target, uint32_t code, uint16_t kind, uint32_t first, uint32_t second,
                        bool flag, const char* text);
}
