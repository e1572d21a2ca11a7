#pragma once
// Crash handling of the program. A processor fault or an abort is reported by the platform's fatal
// signal handler (platform/CrashHandler.h): the exception line, the module list and the call stack go
// into the diagnostics log, a dump file "<program>.<yyyymmdd><hhmmss>.dmp" with owner-only rights is
// written next to the program (or into the folder of the dump settings, shell/CrashDumpSettings.h), and
// the process then ends; a faulting thread never goes on with state that may be corrupt. A recorded exception
// (TranslateStructuredException) gets the same report, its lines built by the same code
// (platform/CrashReport.h), and the thread goes on with an SEHException.
//
// Dumps are small (type 0) unless the settings file asks for full ones: [Files] FullProcessDumps=1
// copies the faulting thread's stack into the dump (type 72517, when the disk has room) unless the dump
// settings give a DumpType other than 2; that stack may hold secrets.

#include "platform/CrashHandler.h"
#include "shell/StackWalker.h"

#include <exception>
#include <sstream>
#include <string>

namespace Library::SEH
{
// An exception record turned into an ordinary exception; what() is the exception line.
class SEHException : public std::exception
{
public:
    explicit SEHException(const Platform::CrashRecord& record);
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// The module list and call stack as log lines, written at once into the diagnostics log when the walker
// is destroyed.
class CStackWalkerToSyslog : public Library::Utils::CStackWalker
{
public:
    CStackWalkerToSyslog();
    ~CStackWalkerToSyslog() override;
    // The collected text so far.
    std::string Text() const { return m_text.str(); }

protected:
    void OnModulesBegin() override;
    void OnModule(const std::string& imagePath, const std::string& moduleName, uint64_t baseAddress,
                  uint32_t size, const std::string& symType, const std::string& pdbName,
                  uint64_t fileVersion) override;
    void OnModulesEnd() override;
    void OnStackBegin() override;
    void OnStackFrame(CallstackEntryType type, const CallstackEntry& entry) override;
    void OnStackEnd() override;
    void OnHelperError(const std::string&, uint32_t, uint64_t) override {}
    void OnText(const std::string&) override {}

private:
    void Add(const std::string& line);

    std::ostringstream m_text;
};

// Installs the process's crash handler (first call only) and gives the calling thread its alternate
// stack; the report goes to standard error until SetCrashLog names the diagnostics log.
void InstallCrashHandling();
// Sends crash reports into the diagnostics log file from now on, and takes the dump type from the
// settings file ([Files] FullProcessDumps, default 0) when one is named.
void SetCrashLog(const std::string& logPath, const std::string& settingsPath = {});
// On Windows this patched the system's filter setter; here nothing can replace the crash handler once
// installed, so there is nothing to guard: answers false.
bool GuardExceptionFilter();
// Writes the exception line (and a line break) into the diagnostics log at once, then LogCallStack.
void LogException(const Platform::CrashRecord& record);
// The module list and the calling thread's call stack, through a CStackWalkerToSyslog.
void LogCallStack();
// Writes the process dump of the record on a thread of its own, under the process's dump lock, and
// waits for it; its report lines go into the diagnostics log at once. `context` is the processor
// context (a ucontext_t) or null. A thread that cannot be started or joined raises std::system_error.
void WriteProcessDumpOnThread(const Platform::CrashRecord& record, const void* context);
// LogException, then WriteProcessDumpOnThread; answers 1 (the handler runs).
int CrashFilter(const Platform::CrashRecord& record, const void* context);
// CrashFilter with the calling thread's context, then throws the record as an SEHException.
[[noreturn]] void TranslateStructuredException(const Platform::CrashRecord& record);
} // namespace Library::SEH
