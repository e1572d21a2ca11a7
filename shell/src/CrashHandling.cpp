/*
 * Turns a crash record into log text, a process dump and, on request, a C++ exception. CrashFilter
 * logs the exception line and the call stack first, then has the dump written by a separate thread
 * and waits for it. TranslateStructuredException goes through the same steps and then throws an
 * SEHException. The stack text collects in a CStackWalkerToSyslog and reaches the log when that
 * object is destroyed, while dump writers take turns on one process-wide mutex.
 */
#include "shell/CrashHandling.h"

#include "NameTables/GlobalConstants.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Syslog/Syslog.h"
#include "platform/CrashReport.h"
#include "platform/ProcessorContext.h"
#include "platform/SourceLines.h"
#include "platform/SystemText.h"
#include "shell/ShellSettings.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace Library::SEH
{
namespace
{
constexpr std::size_t LineSize = 1024;

// Options 7: no file versions.
constexpr uint32_t WalkerOptions = 7;

template <std::size_t N> void CopyText(char (&to)[N], const std::string& text)
{
    // Text that does not fit is cut so that the terminator still has a place: with N = 4, "abc" is
    // copied whole and "abcd" becomes "abc".
    const std::size_t n = text.size() < N ? text.size() : N - 1;
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

// The dump report's lines go into the log at once, as blocks.
void WriteBlockLine(const char* text, std::size_t size, void*)
{
    SyslogWriteBlock(std::string(text, size).c_str());
}

// One dump at a time in the process.
std::mutex& DumpLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

SEHException::SEHException(const Platform::CrashRecord& record)
{
    char text[LineSize];
    m_text.assign(text, Platform::FormatExceptionLine(record, text, sizeof text));
}

CStackWalkerToSyslog::CStackWalkerToSyslog()
    : CStackWalker(WalkerOptions, static_cast<int>(Platform::ProcessId()))
{
    m_text << "\n\n";
}

CStackWalkerToSyslog::~CStackWalkerToSyslog()
{
    // The whole walk goes out in one write, so lines from other threads do not land between its
    // frames. Nothing is logged before the walker goes out of scope.
    SyslogWriteDirect(m_text.str().c_str());
}

void CStackWalkerToSyslog::Add(const std::string& line)
{
    // A line keeps at most 1023 characters, the text that a LineSize buffer holds beside its
    // terminator.
    m_text << (line.size() < LineSize ? line : line.substr(0, LineSize - 1)) << "\n";
}

void CStackWalkerToSyslog::OnModulesBegin()
{
    Add(Platform::ModuleListBegin);
}

void CStackWalkerToSyslog::OnModule(const std::string& imagePath, const std::string&, uint64_t baseAddress,
                                    uint32_t size, const std::string& symType, const std::string&,
                                    uint64_t fileVersion)
{
    char line[LineSize];
    Add(std::string(line, Platform::FormatModuleLine(imagePath.c_str(), baseAddress, size, symType.c_str(),
                                                     fileVersion, line, sizeof line)));
}

void CStackWalkerToSyslog::OnModulesEnd()
{
    Add(Platform::ModuleListEnd);
}

void CStackWalkerToSyslog::OnStackBegin()
{
    Add(Platform::CallStackBegin);
}

void CStackWalkerToSyslog::OnStackFrame(CallstackEntryType type, const CallstackEntry& entry)
{
    // The closing entry and entries without an address leave no line.
    if (type == LastEntry || entry.offset == 0)
        return;
    // The frame holds fixed text arrays, so it is kept on the heap and not on the stack of a
    // thread that may have little left.
    auto frame = std::make_unique<Platform::CrashFrame>();
    frame->address = entry.offset;
    frame->frameAddress = entry.frameAddress;
    frame->line = entry.lineNumber;
    CopyText(frame->module, !entry.loadedImageName.empty() ? entry.loadedImageName : entry.moduleName);
    CopyText(frame->source, entry.lineFileName);
    // The most detailed name wins: the full undecorated one, then the short undecorated one, then
    // the raw symbol.
    CopyText(frame->function, !entry.undFullName.empty() ? entry.undFullName
                              : !entry.undName.empty()   ? entry.undName
                                                         : entry.name);
    char line[LineSize];
    Add(std::string(line, Platform::FormatFrameLine(*frame, line, sizeof line)));
}

void CStackWalkerToSyslog::OnStackEnd()
{
    Add(Platform::CallStackEnd);
}

void InstallCrashHandling()
{
    Platform::CrashSettings settings;
    settings.dumpPrefix = Library::FileUtils::GetModulePath();
    Platform::InstallCrashHandler(settings);
    // The program's line tables, for the source lines of a crash report (the handler reads no files).
    Platform::LoadProgramLines();
    Platform::EnsureAltStack();
}

void SetCrashLog(const std::string& logPath, const std::string& settingsPath)
{
    // An empty path leaves the matching setting as it was, so either one can be set alone.
    if (!logPath.empty())
        Platform::SetCrashReportFile(logPath);
    if (!settingsPath.empty())
        Platform::SetFullDumps(Library::Ini::ReadProfileInt(Library::Ini::CIniFile(settingsPath),
                                                            Library::ShellSettings::FullProcessDumps) != 0);
}

bool GuardExceptionFilter()
{
    return false;
}

void LogException(const Platform::CrashRecord& record)
{
    SyslogWriteDirect((SEHException(record).what() + std::string("\n")).c_str());
    LogCallStack();
}

void LogCallStack()
{
    CStackWalkerToSyslog walker;
    walker.WalkStack();
}

// The lambda holds the record by reference and the context as a bare pointer; both stay valid
// because the join below keeps the caller here until the writer is done. Exceptions have to be
// caught inside the lambda, since one that leaves a thread's function ends the process.
void WriteProcessDumpOnThread(const Platform::CrashRecord& record, const void* context)
{
    std::thread writer(
        [&record, context]
        {
            try
            {
                const std::lock_guard guard(DumpLock());
                Platform::WriteRecordedDump(record, context, &WriteBlockLine, nullptr);
            }
            catch (const std::exception& e)
            {
                SyslogWriteBlock(
                    (std::string("[WARNING] Couldn't create process dump file [Reason=") + e.what() + "].")
                        .c_str());
            }
        });
    writer.join();
}

int CrashFilter(const Platform::CrashRecord& record, const void* context)
{
    // The log lines come before the dump, so they are already handed over if writing the dump goes
    // wrong.
    LogException(record);
    WriteProcessDumpOnThread(record, context);
    return 1;
}

void TranslateStructuredException(const Platform::CrashRecord& record)
{
    Platform::CallWithOwnContext([&record](const void* context) { CrashFilter(record, context); });
    // The throw unwinds the stack, so the log and the dump have to be dealt with before it.
    throw SEHException(record);
}
} // namespace Library::SEH
