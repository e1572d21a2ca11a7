#pragma once

// The process's fatal-signal handler. A processor fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL) or SIGABRT is
// caught on the faulting thread's alternate stack; the handler writes, with async-signal-safe writes
// only and in this order, into the diagnostics log file: the exception line, the module list, the call
// stack, then the process dump report around a dump file of our own format (signal, registers, thread,
// backtrace, the process's memory map) created with owner-only rights. Then the default action of the
// signal follows, so the process ends as it would have without the handler. The handler never calls
// into the loader (modules and symbols come from platform/ModuleList.h) and never allocates.
//
// In the log the report reads as the diagnostics log writes lines at once (CR LF line ends): the
// exception line with the time and thread head of a direct line; a second direct line whose text is
// two line breaks and then the module list and call stack, one line each (platform/CrashReport.h);
// then the dump report's lines, each after a line break. Every line, and the module list and call stack
// block as a whole, goes out in one write, so that the lines the log's own writer thread may still be
// writing fall between them and never inside one:
//   17 Dec 26 17:02:23.123<tid=01234>: Exception 0xC0000005 occurred at address 0x... params: ...
//   17 Dec 26 17:02:23.124<tid=01234>:
//
//   ------------- Module list (begin) ---------------
//   ...
//   -------------- Call stack (end) ----------------
//   ------------- Process dump (begin) ---------------
//   [INFO] Environment snapshot [ScheduledPath=/opt/gw][FreeSpace=1024 MB][ConsVM=3 MB]
//   [INFO] Process dump file has been saved [Path=/opt/gw/kestrin.20240115073005.dmp][Flags=0][Size(KB)=12].
//   ------------- Process dump (end) ---------------
//
// The exception line reads as on the original system, with Windows exception codes:
//   Exception 0xC0000005 occurred at address 0x00005555555551A9 (01:000011A9 /opt/gw/kestrin) params:
//   0x00000000, 0x0000000000000000

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform
{

// Windows exception codes the signals stand for.
inline constexpr uint32_t ExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t ExceptionIllegalInstruction = 0xC000001D;
inline constexpr uint32_t ExceptionIntegerDivideByZero = 0xC0000094;
inline constexpr uint32_t ExceptionFloatInvalid = 0xC0000090;
inline constexpr uint32_t ExceptionInPageError = 0xC0000006;
inline constexpr uint32_t ExceptionAbort = 0x40000015; // STATUS_FATAL_APP_EXIT

// One exception as the crash report shows it.
struct CrashRecord
{
    uint32_t code = 0;
    uintptr_t address = 0;
    unsigned paramCount = 0;
    uintptr_t params[4] = {};
};

// The record of a caught signal: an access violation has the parameters 0 (read) or 1 (write) and the
// faulting data address.
CrashRecord RecordOfSignal(int signal, const siginfo_t* info, const void* context);

// Writes the exception line (without line end) into the buffer, cut at its size; answers the length.
// Async-signal-safe apart from the module lookup, which only reads the loader's list.
std::size_t FormatExceptionLine(const CrashRecord& record, char* out, std::size_t size);

struct CrashSettings
{
    // Diagnostics log file the report is appended to; empty writes the report to standard error.
    std::string logPath;
    // Dump file names are "<dumpPrefix>.<yyyymmdd><hhmmss>.dmp"; the program's path when empty.
    std::string dumpPrefix;
    // Also copy the crashing thread's stack (up to 64 KiB) into the dump; it may hold secrets, so it is
    // off unless asked for.
    bool includeStack = false;
};

// Installs the handler for the process; the first installation wins and later ones answer false, so
// nothing replaces the handler once the program has set it. Gives the calling thread its alternate
// stack.
bool InstallCrashHandler(const CrashSettings& settings);

// Sends the report to this file from now on (the diagnostics log, once it is set up); false when it
// cannot be opened, the former target staying in use.
bool SetCrashReportFile(const std::string& path);

// Gives the calling thread an alternate signal stack (released when the thread ends), so that a stack
// overflow is reported too; every thread body calls it first. True when the thread has one.
bool EnsureAltStack();

// Chooses full dumps (the faulting thread's stack copied in, dump type 72517, when the disk has room)
// or small ones (type 0) from now on.
void SetFullDumps(bool full);
bool FullDumps();

// Where the dumps go from now on, "<folder>/<file name of the dump prefix>.<yyyymmdd><hhmmss>.dmp", and
// how many dumps of the program the folder keeps: after each dump written, the oldest of those names
// beyond `keep` are deleted, each reported by a line of the dump report (0 keeps them all). A missing
// folder is created, owner-only. False when it cannot be made or is no folder; the former place stays.
bool SetDumpPlace(const std::string& folder, uint32_t keep);
// The prefix of the dump names now: "<folder>/<program file name>".
std::string DumpPrefix();

// Receives one line of the dump report (without line end).
using ReportLineSink = void (*)(const char* text, std::size_t size, void* context);

// Writes the dump of a recorded exception of the calling thread (not a signal: the program goes on),
// with the processor context of `context` (a ucontext_t, or null), and its report lines through the
// sink: the same dump file and report lines as the handler's.
void WriteRecordedDump(const CrashRecord& record, const void* context, ReportLineSink sink,
                       void* sinkContext);

// The dump type written: 72517 when the stack copy is asked for and the memory consumed since start
// (MB) is below a tenth of the free space of the dump folder (MB), otherwise 0.
int ChooseDumpType(bool includeStack, uint64_t consumedMb, uint64_t freeMb);

// Name of the dump file of a UTC time: "<prefix>.<yyyymmdd><hhmmss>.dmp".
std::string DumpFileName(const std::string& prefix, int64_t unixSeconds);

} // namespace Platform
