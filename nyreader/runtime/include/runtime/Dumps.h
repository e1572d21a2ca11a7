#pragma once

// Process dumps of the server runtime: crash dumps of a reported exception and dumps of the running
// process on request, written by a writer thread into "Dumps/YYYYMMDD/" under the current directory as
// "miniHHMMSS_mmm.dmp" or "fullHHMMSS_mmm.dmp" (the platform's dump format, owner-only files in
// owner-only folders). The switches live in [dumps] of "vesk.ini" in the current directory.

#include <cstdint>
#include <mutex>
#include <string>

namespace Platform
{
struct CrashRecord;
}

extern "C"
{
    // True when more than three full dumps were asked for in this process.
    bool IsFullDumpLimitExceeded();
    // From now on dumps that ask for the automatic switch are not written.
    void SetDisableDumpsOnProcessStop();
    // The automatic switch: [dumps] auto of vesk.ini (read once), or what EnableAutoDumpCreation set.
    bool IsAutoDumpCreationEnabled();
    // Sets the automatic switch; the settings file is then not read for it any more.
    void EnableAutoDumpCreation(bool on);
    // Writes a dump of the running process: kind 0 mini, 2 full (counted against the limit when asked);
    // nothing when only-if-automatic is set and the automatic switch is off.
    void CreateProcessDump(int kind, bool countFull, bool onlyIfAutomatic);
    // Writes a crash dump of the exception; exceptions of the remote-procedure-call range are skipped.
    void CreateProcessCrashDump(int kind, const Platform::CrashRecord* information, int onlyIfAutomatic);
}

namespace libv
{

// Results of WriteDumpFile.
enum DumpResult : int
{
    DumpWritten = 0,
    DumpNoHelpLibrary = 1,
    DumpNoWriter = 2,
    DumpBadArguments = 3,
    DumpNotCreated = 4,
    DumpFailed = 5,
    DumpThreadNotStarted = 9,
};

// The one lock of every dump and call-stack report of the process (recursive).
std::recursive_mutex& DiagnosticsLock();

// Builds the path of a new dump file of the kind from the local time and makes its folders; the path
// is kept as the latest dump path.
std::string MakeDumpFileName(int kind);
// The latest dump path ("" before the first dump).
std::string LatestDumpPath();

// Writes one dump file of the dump type for the thread; answers a DumpResult.
int WriteDumpFile(uint32_t dumpType, const char* path, uint32_t threadId,
                  const Platform::CrashRecord* information);

// Writes a dump of the running process (dump type kind + 4) through the writer thread and waits for
// it; the caller holds the diagnostics lock. Answers the writer's result, or DumpThreadNotStarted.
int WriteProcessDump(int kind);

// Forgets the process's dump switches and counter, as at library load.
void ResetDumpStateForTests();

} // namespace libv
