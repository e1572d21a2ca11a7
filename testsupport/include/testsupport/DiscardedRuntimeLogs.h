#pragma once
// The data-file reader runtime's log and report functions, discarded: for the fuzzers and benchmarks
// that link the runtime's code without its logs. Included by one source of each such program.

#include "runtime/Log.h"

extern "C"
{
    void error(const char*, ...) {}
    void warning(const char*, ...) {}
    void event(const char*, ...) {}
    void devent(int, const char*, ...) {}
    void oserrori_ex(const char*, int, const char*, ...) {}
    void exc_h_print(const char*, ...) {}
    void init_eventlog(const char*, const char*, const char*) {}
    void init_errorlog(const char*, const char*, const char*) {}
    int GetDebugLevel()
    {
        return 0;
    }
    int ExcFilterI(const Platform::CrashRecord*)
    {
        return 0;
    }
    int SendVornelError(uint32_t, uint32_t, uint16_t, uint32_t, uint32_t, bool, const char*)
    {
        return 0;
    }
}
