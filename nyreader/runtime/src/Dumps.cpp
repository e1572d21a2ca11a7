#include "runtime/Dumps.h"

#include "runtime/FileTime.h"
#include "runtime/HostCrashHandling.h"
#include "runtime/Ini.h"
#include "runtime/Log.h"

#include "platform/Clock.h"
#include "platform/CrashHandler.h"
#include "platform/DumpFile.h"
#include "platform/Files.h"
#include "platform/StackTrace.h"
#include "platform/SystemText.h"
#include "platform/ThreadIdentity.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
constexpr std::size_t DumpPathLimit = 260;
constexpr int FullDump = 2;
constexpr int HandleData = 4;
// Exceptions of the remote-procedure-call range are never dumped.
constexpr uint32_t FirstRpcCode = 1700;
constexpr uint32_t LastRpcCode = 1791;
// Full dumps allowed per process.
constexpr int FullDumpLimit = 3;
constexpr int BindingNotTried = 8;
const char* const SettingsFile = "vesk.ini";

struct DumpState
{
    std::atomic<uint32_t> stopped{0};
    std::optional<bool> automatic;
    std::atomic<int32_t> fullDumps{0};
    std::string path;
    int binding = BindingNotTried;
};

DumpState& State()
{
    static DumpState state;
    return state;
}

// One full dump more was asked for: true while the limit allows it (the counter is read before it is
// incremented, whether or not the request is granted).
bool GrantFullDump()
{
    return State().fullDumps.fetch_add(1) < FullDumpLimit;
}

// The current local time in calendar fields with milliseconds; UTC fields when the conversion fails.
SYSTEMTIME LocalCalendarNow()
{
    const Platform::WallTime now = Platform::WallClockNow();
    std::tm local{};
    const int64_t offset = Platform::ToLocalTime(now.seconds, local) ? local.tm_gmtoff : 0;
    constexpr uint64_t TicksTo1970 = 116444736000000000ULL;
    const uint64_t ticks = static_cast<uint64_t>(now.seconds + offset) * 10000000ULL +
                           static_cast<uint64_t>(now.nanoseconds) / 100 + TicksTo1970;
    FILETIME time{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
    SYSTEMTIME fields{1970, 1, 4, 1, 0, 0, 0, 0};
    ConvertFileTimeToSystemTime(&time, &fields);
    return fields;
}

int WriteDumpWithFrames(uint32_t dumpType, const char* path, uint32_t threadId,
                        const Platform::CrashRecord* information, const std::vector<uintptr_t>* frames);

// The writer thread's body: a dump of the exception, or of the running process as seen from the writer
// thread itself (an access violation recorded at the writer, not a real invalid access).
int DumpThreadMain(uint32_t dumpType, const std::string& path, const Platform::CrashRecord* information,
                   uint32_t threadId, const std::vector<uintptr_t>* frames = nullptr)
{
    if (information != nullptr)
        return WriteDumpWithFrames(dumpType, path.c_str(), threadId, information, frames);
    Platform::CrashRecord own;
    own.code = Platform::ExceptionAccessViolation;
    own.address = reinterpret_cast<uintptr_t>(&DumpThreadMain);
    return libv::WriteDumpFile(dumpType, path.c_str(), static_cast<uint32_t>(Platform::CurrentThreadId()),
                               &own);
}

// Runs the writer thread for the calling thread's exception and waits for it; its result, or
// DumpThreadNotStarted. The dump shows the calling thread's frames, taken here.
int RunDumpThread(uint32_t dumpType, uint32_t threadId, const Platform::CrashRecord* information)
{
    const std::string path = State().path;
    if (path.empty() || path.size() > DumpPathLimit)
        return libv::DumpBadArguments;
    const std::vector<uintptr_t> frames = Platform::CaptureStack(0, Platform::DumpScratch::MaxFrames);
    int result = libv::DumpThreadNotStarted;
    try
    {
        std::thread writer([&] { result = DumpThreadMain(dumpType, path, information, threadId, &frames); });
        writer.join();
    }
    catch (const std::system_error& failure)
    {
        warning("Can't start the dump writer thread: %s", failure.what());
        return libv::DumpThreadNotStarted;
    }
    return result;
}

bool ReadFullOnCrash()
{
    try
    {
        return libv::Ini(SettingsFile).GetInt("dumps", "fulloncrash", 0) != 0;
    }
    catch (const std::exception& failure)
    {
        warning("Can't read [dumps] of %s: %s", SettingsFile, failure.what());
        return false;
    }
}
// One dump file; the frames (null: the writing thread's own) are those of the thread it is about.
int WriteDumpWithFrames(uint32_t dumpType, const char* path, uint32_t threadId,
                        const Platform::CrashRecord* information, const std::vector<uintptr_t>* frames)
{
    if (path == nullptr || std::strlen(path) > DumpPathLimit || information == nullptr || threadId == 0)
        return libv::DumpBadArguments;
    // The platform's writer needs no library to bind: the binding succeeds at the first dump.
    DumpState& state = State();
    if (state.binding == BindingNotTried)
        state.binding = libv::DumpWritten;
    Platform::DumpContents contents;
    contents.record = *information;
    contents.threadId = static_cast<long>(threadId);
    contents.type = static_cast<int>(dumpType);
    if (frames != nullptr)
    {
        contents.frames = frames->data();
        contents.frameCount = frames->size();
    }
    const auto scratch = std::make_unique<Platform::DumpScratch>();
    int64_t size = 0;
    int result = libv::DumpWritten;
    switch (Platform::WriteProcessDumpFile(path, contents, *scratch, size))
    {
    case Platform::DumpFileResult::Written:
        break;
    case Platform::DumpFileResult::NotCreated:
        result = libv::DumpNotCreated;
        warning("Can't create dump file %s: %s", path, Platform::SystemErrorText(errno).c_str());
        break;
    case Platform::DumpFileResult::NotWritten:
        result = libv::DumpFailed;
        warning("Can't write dump file %s: %s", path, Platform::SystemErrorText(errno).c_str());
        break;
    }
    state.binding = result;
    return result;
}
} // namespace

namespace libv
{

std::recursive_mutex& DiagnosticsLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::string MakeDumpFileName(int kind)
{
    const SYSTEMTIME now = LocalCalendarNow();
    char folder[32];
    std::snprintf(folder, sizeof folder, "Dumps/%04d%02d%02d", now.wYear, now.wMonth, now.wDay);
    // Dumps may hold anything the process held in memory: the folders and files are the owner's only.
    // A folder that exists already, or cannot be made, is not reported here; the file's creation is.
    Platform::MakeFolder("Dumps", 0700);
    Platform::MakeFolder(folder, 0700);
    char path[DumpPathLimit + 2];
    std::snprintf(path, sizeof path, "%s/%s%02d%02d%02d_%03d.dmp", folder, kind != 0 ? "full" : "mini",
                  now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    const std::lock_guard lock(DiagnosticsLock());
    State().path = path;
    return path;
}

std::string LatestDumpPath()
{
    const std::lock_guard lock(DiagnosticsLock());
    return State().path;
}

int WriteDumpFile(uint32_t dumpType, const char* path, uint32_t threadId,
                  const Platform::CrashRecord* information)
{
    return WriteDumpWithFrames(dumpType, path, threadId, information, nullptr);
}

int WriteProcessDump(int kind)
{
    MakeDumpFileName(kind);
    const std::string path = State().path;
    if (path.empty() || path.size() > DumpPathLimit)
        return DumpBadArguments;
    int result = DumpThreadNotStarted;
    try
    {
        std::thread writer(
            [&] { result = DumpThreadMain(static_cast<uint32_t>(kind + HandleData), path, nullptr, 0); });
        writer.join();
    }
    catch (const std::system_error& failure)
    {
        // Not reported towards the caller; the log keeps why no dump was written.
        warning("Can't start the dump writer thread: %s", failure.what());
    }
    return result;
}

void ResetDumpStateForTests()
{
    const std::lock_guard lock(DiagnosticsLock());
    DumpState& state = State();
    state.stopped = 0;
    state.automatic.reset();
    state.fullDumps = 0;
    state.path.clear();
    state.binding = BindingNotTried;
}

} // namespace libv

extern "C"
{
    bool IsFullDumpLimitExceeded()
    {
        return State().fullDumps.load() >= FullDumpLimit;
    }

    void SetDisableDumpsOnProcessStop()
    {
        State().stopped.store(1);
    }

    bool IsAutoDumpCreationEnabled()
    {
        DumpState& state = State();
        if (state.stopped.load() != 0)
            return false;
        const std::lock_guard lock(libv::DiagnosticsLock());
        if (!state.automatic.has_value())
        {
            try
            {
                state.automatic = libv::Ini(SettingsFile).GetInt("dumps", "auto", 0) != 0;
            }
            catch (const std::exception& failure)
            {
                warning("Can't read [dumps] of %s: %s", SettingsFile, failure.what());
                return false;
            }
        }
        return *state.automatic;
    }

    void EnableAutoDumpCreation(bool on)
    {
        {
            const std::lock_guard lock(libv::DiagnosticsLock());
            State().automatic = on;
        }
        libv::FollowDumpSwitch(on);
    }

    void CreateProcessDump(int kind, bool countFull, bool onlyIfAutomatic)
    {
        if (onlyIfAutomatic && !IsAutoDumpCreationEnabled())
            return;
        const std::lock_guard lock(libv::DiagnosticsLock());
        if (kind == FullDump && countFull && !GrantFullDump())
            kind = 0;
        libv::WriteProcessDump(kind);
    }

    void CreateProcessCrashDump(int kind, const Platform::CrashRecord* information, int onlyIfAutomatic)
    {
        if (information == nullptr)
            return;
        if (onlyIfAutomatic != 0 && !IsAutoDumpCreationEnabled())
            return;
        if (information->code >= FirstRpcCode && information->code <= LastRpcCode)
        {
            char text[80];
            std::snprintf(text, sizeof text, "ExcFilterI: Skipping dump creation for RPC exception 0x%08X",
                          information->code);
            exc_h_print("%s", text);
            return;
        }
        devent(0, "DUMP:: <CreateProcessCrashDump:Beginning crash dump creation");
        std::string path;
        {
            const std::lock_guard lock(libv::DiagnosticsLock());
            if (kind == FullDump)
            {
                const bool allowed = ReadFullOnCrash();
                if (!GrantFullDump() || !allowed)
                    kind = 0;
            }
            path = libv::MakeDumpFileName(kind);
            RunDumpThread(static_cast<uint32_t>(kind), static_cast<uint32_t>(Platform::CurrentThreadId()),
                          information);
        }
        devent(0, "DUMP:: CreateProcessCrashDump>:Crash dump [%s] done", path.c_str());
    }
}
