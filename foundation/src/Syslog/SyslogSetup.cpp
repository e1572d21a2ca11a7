// Setting a diagnostics log up (CSyslog::Init), for `main` on the global log and for the monitoring
// agent on its own: reads the settings file (the log file's name, the LogDepth rotation, the urgency
// masks of [Files]), opens the file, loads the built-in catalog and starts the writer thread.
#include "foundation/Syslog/Syslog.h"

#include "foundation/Files/Resources.h"
#include "foundation/IniFile/FoundationSettings.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Syslog/MessageCatalog.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"
#include "platform/SystemText.h"

#include <exception>
#include <mutex>
#include <optional>

namespace
{
namespace Settings = Library::Ini::FoundationSettings;
// A depth above the range is refused and the largest used; a negative one, or no number, keeps none.
constexpr common::Range LogDepthRange = Settings::LogDepth.range;

// The settings' base name: the given one, else the module's (the executable's when null).
std::string BaseNameOf(Library::FileUtils::ModuleHandle module, const std::string& baseName)
{
    if (!baseName.empty())
        return baseName;
    return module ? Library::FileUtils::GetModuleBaseNameByHandle(module)
                  : Library::FileUtils::GetModuleBaseName();
}

// The full path of `section`.LogFileName, by default "logs\<default name>" beside the program.
std::string LogFilePathIn(const Library::Ini::CIniFile& settings, const std::string& section,
                          const std::string& defaultName)
{
    return Library::FileUtils::GetFullPath(
        Library::Ini::ReadText(settings, section, Settings::LogFileName, "logs\\" + defaultName));
}
} // namespace

uint32_t ParseUrgencyMask(const std::vector<std::string>& words)
{
    uint32_t mask = 0;
    for (const std::string& word : words)
    {
        if (word == "NONE")
            return 0;
        if (word == "LOW")
            mask |= SyslogUrgencyLow;
        else if (word == "NORMAL")
            mask |= SyslogUrgencyNormal;
        else if (word == "HIGH")
            mask |= SyslogUrgencyHigh;
    }
    return mask;
}

bool CSyslog::Init(Library::FileUtils::ModuleHandle module, const std::string& baseName,
                   const std::string& section, const std::string& defaultFileName)
{
    if (IsRunning() || m_closing.load())
        return false;
    // A failure of the file system or the settings is a failed set-up, reported where it can be.
    try
    {
        return Setup(module, baseName, section, defaultFileName);
    }
    catch (const std::exception& e)
    {
        m_setupError = e.what();
        WriteLine(e.what());
        return false;
    }
}

std::string CSyslog::LogFilePathFor(Library::FileUtils::ModuleHandle module, const std::string& baseName,
                                    const std::string& section, const std::string& defaultFileName)
{
    const std::string base = BaseNameOf(module, baseName);
    const Library::Ini::CIniFile settings(Library::FileUtils::GetFullPath(base + ".ini"));
    return LogFilePathIn(settings, section, defaultFileName.empty() ? base + ".log" : defaultFileName);
}

bool CSyslog::Setup(Library::FileUtils::ModuleHandle module, const std::string& baseName,
                    const std::string& section, const std::string& defaultFileName)
{
    const std::string base = BaseNameOf(module, baseName);
    m_settingsFileName = base + ".ini";
    const Library::Ini::CIniFile settings(Library::FileUtils::GetFullPath(m_settingsFileName));

    m_logFileName =
        LogFilePathIn(settings, section, defaultFileName.empty() ? base + ".log" : defaultFileName);
    m_setupError.clear();
    Library::FileUtils::CreateDirectories(m_logFileName);

    // Read uncut: the warning names the value as written.
    std::string depthWarning;
    if (const std::optional<int64_t> depth =
            Library::Ini::ReadRanged(settings, Settings::LogDepth, depthWarning))
        m_logDepth = static_cast<uint32_t>(*depth);
    else
    {
        const int64_t used = common::NearestAllowed(Library::Ini::ReadText(settings, Settings::LogDepth, ""),
                                                    LogDepthRange, common::DefaultNumber(Settings::LogDepth));
        m_logDepth = static_cast<uint32_t>(used);
        depthWarning += "; " + std::to_string(used) + " used";
    }
    if (m_logDepth != 0 && m_rotateFiles)
        Library::FileUtils::RotateFiles(m_logFileName, m_logDepth);

    {
        std::lock_guard guard(m_fileLock);
        m_file = std::make_unique<Platform::LogFile>();
        m_fileBroken = false;
        m_fileFailing = false;
        m_fileMoved = false;
        if (m_eventSource.empty())
            m_eventSource = base;
        if (const int error = m_file->Open(m_logFileName))
        {
            m_setupError = Platform::SystemErrorText(error);
            m_file.reset();
            return false;
        }
    }

    if (!m_scheme)
    {
        char line[Library::Utils::FormatBufSize];
        if (!Library::Utils::ResourceExists(SyslogCatalogResourceType, SyslogCatalogResourceId, nullptr))
        {
            WriteLine(Library::Utils::FormatBuf(
                line, "Embedded syslog resource isn't exists [ResType=%u][ResID=%u]",
                unsigned{SyslogCatalogResourceType}, unsigned{SyslogCatalogResourceId}));
            return false;
        }
        std::vector<char> text;
        if (!Library::Utils::LoadResourceText(SyslogCatalogResourceType, SyslogCatalogResourceId, text,
                                              nullptr) ||
            text.empty())
        {
            WriteLine(Library::Utils::FormatBuf(line, "Embedded syslog resource isn't fetched [ResID=%u]",
                                                unsigned{SyslogCatalogResourceId}));
            return false;
        }
        auto scheme = std::make_unique<CSyslogScheme>();
        try
        {
            if (!scheme->Parse(std::string(text.data())))
            {
                WriteLine("Could not load and parse syslog's joint scheme from resource file.");
                return false;
            }
        }
        catch (const std::exception& e)
        {
            WriteLine(e.what());
            return false;
        }
        m_scheme = std::move(scheme);
    }

    std::vector<std::string> words;
    const auto readMask = [&](const common::Setting& setting)
    {
        Library::Utils::Split('|', Library::Ini::ReadText(settings, setting), words);
        return ParseUrgencyMask(words);
    };
    m_errorMask = readMask(Settings::ErrMsgUrgency);
    m_warningMask = readMask(Settings::WrnMsgUrgency);
    m_infoMask = readMask(Settings::InfoMsgUrgency);
    m_debugMask = readMask(Settings::DebugMsgUrgency);
    if (!depthWarning.empty())
        ReportDepthOverride(depthWarning);

    m_writerFailed = false;
    {
        std::lock_guard guard(m_progressMutex);
        m_writerAlive = true;
    }
    m_writerStarted = false;
    if (!Start())
    {
        std::lock_guard guard(m_progressMutex);
        m_writerAlive = false;
        return false;
    }
    // The started line is in the file when Init returns, ahead of anything the caller does next.
    std::unique_lock lock(m_progressMutex);
    m_progress.wait(lock, [this] { return m_writerStarted || !m_writerAlive; });
    return true;
}

// The warning naming the file, section, key, value and range of a refused LogDepth, on this log: queued
// once the masks are set, it is the first message the writer writes.
void CSyslog::ReportDepthOverride(const std::string& warning)
{
    Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, *this), warning), *this);
}
