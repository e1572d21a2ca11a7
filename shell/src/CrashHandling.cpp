#include "shell/CrashHandling.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/Syslog.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace Library::SEH
{
namespace
{
constexpr std::size_t LineSize = 1024;

// Options 7: no file versions.
constexpr uint32_t WalkerOptions = 7;

std::string Pointer(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016" PRIX64, value);
    return text;
}
} // namespace

SEHException::SEHException(const Platform::CrashRecord& record)
{
    char text[LineSize];
    m_text.assign(text, Platform::FormatExceptionLine(record, text, sizeof text));
}

CStackWalkerToSyslog::CStackWalkerToSyslog() : CStackWalker(WalkerOptions, static_cast<int>(::getpid()))
{
    m_text << "\n\n";
}

CStackWalkerToSyslog::~CStackWalkerToSyslog()
{
    SyslogWriteDirect(m_text.str().c_str());
}

void CStackWalkerToSyslog::Add(const std::string& line)
{
    m_text << (line.size() < LineSize ? line : line.substr(0, LineSize - 1)) << "\n";
}

void CStackWalkerToSyslog::OnModulesBegin()
{
    Add("------------- Module list (begin) ---------------");
}

void CStackWalkerToSyslog::OnModule(const std::string& imagePath, const std::string&, uint64_t baseAddress,
                                    uint32_t size, const std::string& symType, const std::string&,
                                    uint64_t fileVersion)
{
    Add(imagePath + " (" + Pointer(baseAddress) + "), size: " + std::to_string(size) + ", type: '" + symType +
        "', fileVersion: " + std::to_string(fileVersion >> 48) + "." +
        std::to_string((fileVersion >> 32) & 0xFFFF) + "." + std::to_string((fileVersion >> 16) & 0xFFFF) +
        "." + std::to_string(fileVersion & 0xFFFF));
}

void CStackWalkerToSyslog::OnModulesEnd()
{
    Add("------------- Module list (end) ---------------");
}

void CStackWalkerToSyslog::OnStackBegin()
{
    Add("------------- Call stack (begin) ---------------");
}

void CStackWalkerToSyslog::OnStackFrame(CallstackEntryType type, const CallstackEntry& entry)
{
    if (type == LastEntry || entry.offset == 0)
        return;
    const std::string& module = !entry.loadedImageName.empty() ? entry.loadedImageName : entry.moduleName;
    const std::string& function = !entry.undFullName.empty() ? entry.undFullName
                                  : !entry.undName.empty()   ? entry.undName
                                                             : entry.name;
    Add("[Address=" + Pointer(entry.offset) + "][Frame=" + Pointer(entry.frameAddress) +
        "][Module=" + module + "][Source=" + entry.lineFileName + ":" + std::to_string(entry.lineNumber) +
        "][Func=\"" + function + "\"]");
}

void CStackWalkerToSyslog::OnStackEnd()
{
    Add("-------------- Call stack (end) ----------------");
}

void InstallCrashHandling()
{
    Platform::CrashSettings settings;
    settings.dumpPrefix = Library::FileUtils::GetModulePath();
    Platform::InstallCrashHandler(settings);
    Platform::EnsureAltStack();
}

void SetCrashLog(const std::string& logPath)
{
    if (!logPath.empty())
        Platform::SetCrashReportFile(logPath);
}

bool GuardExceptionFilter()
{
    return false;
}

void LogException(const Platform::CrashRecord& record)
{
    SyslogWriteDirect((SEHException(record).what() + std::string("\n")).c_str());
    CStackWalkerToSyslog walker;
    walker.WalkStack();
}

void TranslateStructuredException(const Platform::CrashRecord& record)
{
    LogException(record);
    throw SEHException(record);
}
} // namespace Library::SEH
