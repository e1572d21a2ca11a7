// The portal manager's settings: the start settings of the portal's section, the class filter, the
// working window, the list of data portals, the server address and the reload of a changed file.

#include "Vesk/PortalManager.h"

#include "Containers/GlobalData.h"
#include "Containers/KernelSettings.h"
#include "NameTables/PortalSections.h"
#include "common/LogText.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/Event.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>

namespace TS::Vesk
{
namespace
{
constexpr const char* kStartSettingsBlock = "START SETTINGS";
constexpr const char* kReloadBlock = "SETTINGS";
constexpr char kListSeparator = '|';
namespace Keys = KernelSettings::PortalKeys;
constexpr uint32_t kDefaultSenderSleepMs = static_cast<uint32_t>(common::DefaultNumber(Keys::SenderSleep));

// The pause between two tries of the settings file: it ends at the manager's own stop and at the
// program's (the settings are also read on the kernel manager's thread, which only the latter reaches);
// true when either came.
bool WaitSettingsStop(const CGlobalData& global, Library::Thread::Event& own, uint32_t ms)
{
    Library::Thread::Event* program = global.GetStopEvent();
    if (program == nullptr)
        return own.Wait(ms == 0 ? 1 : ms) != 0;
    Library::Thread::EventsWaiter waiter({&own, program});
    return waiter.WaitAny(ms == 0 ? 1 : ms) != 0;
}

void ReportUnreadable(const std::string& block, const std::string& path)
{
    SyslogDataPtr message = NewSyslogWarning(Syslog::Warning::UnableReadingConfigFile, g_Syslog);
    message = AppendSyslogParam(std::move(message), block);
    message = AppendSyslogParam(std::move(message), path);
    CSyslog::Submit(std::move(message), g_Syslog);
}

void ReportSlaveFilter(const std::string& block, const std::string& key, const std::string& section,
                       const std::string& what)
{
    SyslogDataPtr message = NewSyslogError(Syslog::Error::LoadDataPortalConfig, g_Syslog);
    message = AppendSyslogParam(std::move(message), block);
    message = AppendSyslogParam(std::move(message), key);
    message = AppendSyslogParam(std::move(message), section);
    message = AppendSyslogParam(std::move(message), what);
    CSyslog::Submit(std::move(message), g_Syslog);
}

// The items of a "|" list, empty items dropped, the others as written.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::string::size_type begin = 0;
    while (begin <= text.size())
    {
        std::string::size_type end = text.find(kListSeparator, begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            items.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return items;
}

void AppendOnce(std::vector<std::string>& list, const std::string& name)
{
    if (std::find(list.begin(), list.end(), name) == list.end())
        list.push_back(name);
}

uint32_t ParseTimeDigits(const std::string& text)
{
    return static_cast<uint32_t>(std::stoul(text));
}
} // namespace

bool CPortalManager::ReadServerAddress(Library::Ini::CIniFile* ini)
{
    if (ini == nullptr)
        return false;
    std::string address = Library::Ini::ReadText(*ini, m_section, Keys::ServerAddress);
    // A port that is no port reads as none (0); the connection refuses it, naming the setting once.
    std::string refused;
    const auto port = static_cast<uint32_t>(
        Library::Ini::ReadRanged(*ini, m_section, Keys::ServerPort, refused).value_or(0));
    const Library::Thread::Lock guard(*m_globalData);
    m_serverAddress = std::move(address);
    m_port = port;
    return true;
}

void CPortalManager::LoadSettings()
{
    if (!LoadStartSettings())
        throw Library::Utils::ExceptionF("Loading of starting Portal settings is failed.");
    LoadPortalSettings();
}

uint32_t CPortalManager::GetTransConnectionCount(Library::Ini::CIniFile* ini)
{
    return ini == nullptr ? 1
                          : static_cast<uint32_t>(Library::Ini::ReadRangedOrDefault(
                                *ini, m_section, Keys::TransConnectionCount));
}

bool CPortalManager::LoadStartSettings()
{
    // Reading is all this needs: a read-only settings file must not stop the portal.
    Library::Ini::CIniFile ini(m_globalData->GetSettingsFilePath(), true);
    ini.SetAccessStopWait(
        [this](uint32_t)
        { return WaitSettingsStop(*m_globalData, m_stopEvent, m_pollStepMs) || IsStopRequested(); });
    if (!ini.WaitForAccess(false))
    {
        ReportUnreadable(kStartSettingsBlock, ini.Path());
        return false;
    }
    m_transConnectionCount = 0;
    // Time-outs in seconds, at most a day; outside that a value takes its default, with a warning.
    m_transConnectionTimeout = static_cast<uint32_t>(
        Library::Ini::ReadRangedOrDefault(ini, m_section, Keys::TransConnectionTimeout));
    m_dataInitTimeout =
        static_cast<uint32_t>(Library::Ini::ReadRangedOrDefault(ini, m_section, Keys::DataInitTimeout));
    const uint64_t reconnectMs =
        static_cast<uint64_t>(Library::Ini::ReadRangedOrDefault(ini, m_section, Keys::ReconnectTimeout)) *
        1000u;
    m_reconnectTimeoutMs =
        static_cast<uint32_t>(std::min<uint64_t>(reconnectMs, std::numeric_limits<uint32_t>::max()));
    // Cut to 32 bits a date beyond the range could become another valid date.
    m_tradeSessionDate =
        static_cast<uint32_t>(Library::Ini::ReadRangedOrDefault(ini, m_section, Keys::TradeSessionDate));
    if (Library::Ini::ReadProfileInt(ini, m_section, Keys::Main) == 0)
        m_portalKind = CPortalSettings::SlavePortal;
    m_expectedConnections = m_transConnectionCount + 1;
    {
        const Library::Thread::Lock guard(*m_globalData);
        LoadClassesFilter(ini, m_classFilter);
    }
    return LoadStartStopTime(ini);
}

void CPortalManager::LoadClassesFilter(const Library::Ini::CIniFile& ini,
                                       Library::Utils::CFilter<std::string>& filter) const
{
    const std::string classes = Library::Ini::ReadText(ini, m_section, Keys::Classes);
    const std::string excluded = Library::Ini::ReadText(ini, m_section, Keys::ExcludedClasses);
    if (!classes.empty() && !excluded.empty())
    {
        // The lists as the file holds them, escaped for the one line of the warning.
        const std::string shownClasses = common::EscapeForLog(classes);
        char text[2048];
        std::snprintf(
            text, sizeof text,
            "[%s] One of the settings must be empty [Classes=%s][ExcludedClasses=%s]. Only the setting "
            "[Classes=%s] will be used",
            m_section.c_str(), shownClasses.c_str(), common::EscapeForLog(excluded).c_str(),
            shownClasses.c_str());
        CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog), text),
                        g_Syslog);
    }
    if (!classes.empty())
        filter.SetInclude(classes, kListSeparator);
    else
        filter.SetExclude(excluded, kListSeparator);
}

bool CPortalManager::LoadStartStopTime(const Library::Ini::CIniFile& ini)
{
    const std::string startText = Library::Ini::ReadText(ini, m_section, Keys::StartTime);
    const std::string stopText = Library::Ini::ReadText(ini, m_section, Keys::StopTime);
    using Library::Utils::CDateTime;
    if (!CDateTime::MatchesFormat(startText, CDateTime::TimeDigits) ||
        !CDateTime::MatchesFormat(stopText, CDateTime::TimeDigits))
    {
        LogErrorFormatted(Syslog::Error::ErrorFreeText, "Incorrect start time '%s' or stop time '%s' format",
                          startText.c_str(), stopText.c_str());
        return false;
    }
    const uint32_t start = ParseTimeDigits(startText);
    const uint32_t stop = ParseTimeDigits(stopText);
    bool changed = false;
    {
        const Library::Thread::Lock guard(m_timeLock);
        if (start != m_startTime || stop != m_stopTime)
        {
            m_startTime = start;
            m_stopTime = stop;
            changed = true;
        }
    }
    if (changed)
    {
        SyslogDataPtr message = NewSyslogInfo(Syslog::Info::StartStopTimeLoadedForPortal, g_Syslog);
        message = AppendSyslogParam(std::move(message), m_name);
        message = AppendSyslogParam(std::move(message), start);
        message = AppendSyslogParam(std::move(message), stop);
        CSyslog::Submit(std::move(message), g_Syslog);
    }
    return true;
}

CPortalSettings CPortalManager::MakeEntry(uint32_t portalId, uint32_t portalKind,
                                          uint32_t initWaitSeconds) const
{
    CPortalSettings entry;
    entry.name = m_name;
    entry.portalId = portalId;
    entry.portalKind = portalKind;
    entry.initWaitSeconds = initWaitSeconds;
    {
        const Library::Thread::Lock guard(*m_globalData);
        entry.classFilter = m_classFilter;
    }
    entry.UpdateDisplayName();
    return entry;
}

void CPortalManager::LoadPortalSettings()
{
    const std::string block = "PORTAL SETTINGS (" + m_name + ")";
    m_portalSettings.clear();
    CPortalSettings mainEntry = MakeEntry(1, m_portalKind, m_dataInitTimeout);
    mainEntry.containerNames = m_globalData->GetContainerNames();
    mainEntry.queueNames = m_globalData->GetQueueNames();
    m_portalSettings.push_back(mainEntry);
    m_expectedConnections = 1 + m_transConnectionCount;

    Library::Ini::CIniFile ini(m_globalData->GetSettingsFilePath(), true);
    ini.SetAccessStopWait(
        [this](uint32_t)
        { return WaitSettingsStop(*m_globalData, m_stopEvent, m_pollStepMs) || IsStopRequested(); });
    if (!ini.WaitForAccess(false))
    {
        ReportUnreadable(block, ini.Path());
        return;
    }
    const std::string filterSection = Library::Ini::ReadText(ini, m_section, Keys::DataConnectionSettings);
    if (filterSection.empty())
        return;

    std::vector<CPortalSettings> slaves;
    std::set<std::string> used;
    uint32_t n = 1;
    for (const auto& [key, value] : ini.GetSection(filterSection))
    {
        if (key != std::string(Keys::SlaveFilterKeyPrefix) + std::to_string(n))
            continue;
        const std::vector<std::string> items = SplitList(value);
        if (items.empty())
        {
            ReportSlaveFilter(block, key, filterSection, "is empty");
            return;
        }
        CPortalSettings slave = MakeEntry(n + 1, CPortalSettings::SlavePortal, 0);
        for (const std::string& item : items)
        {
            if (used.count(item) != 0)
            {
                ReportSlaveFilter(block, key, filterSection, "contains a duplicate value " + item + "'");
                return;
            }
            used.insert(item);
            if (!m_globalData->ClassifyDataName(item, slave.containerNames, slave.queueNames))
            {
                ReportSlaveFilter(block, key, filterSection, "has unknown value  '" + item + "'");
                return;
            }
            used.insert(slave.containerNames.begin(), slave.containerNames.end());
            used.insert(slave.queueNames.begin(), slave.queueNames.end());
        }
        slaves.push_back(std::move(slave));
        ++n;
    }
    if (slaves.empty())
        return;

    const auto& publishEntries = m_globalData->GetInitialSendList();
    for (CPortalSettings& slave : slaves)
        for (const auto& entry : publishEntries)
            if ((entry.kindMask & (4 | 8)) != 0)
                AppendOnce(slave.containerNames, entry.container);

    std::vector<CPortalSettings> list;
    if (m_portalKind != CPortalSettings::SlavePortal)
    {
        CPortalSettings main = MakeEntry(1, CPortalSettings::MainPortal, 0);
        for (const auto& entry : publishEntries)
            if ((entry.kindMask & (1 | 2)) != 0)
                AppendOnce(main.containerNames, entry.container);
        for (const std::string& name : m_globalData->GetContainerNames())
            if (used.count(name) == 0)
                AppendOnce(main.containerNames, name);
        for (const std::string& name : m_globalData->GetQueueNames())
            if (used.count(name) == 0)
                AppendOnce(main.queueNames, name);
        list.push_back(std::move(main));
    }
    list.insert(list.end(), std::make_move_iterator(slaves.begin()), std::make_move_iterator(slaves.end()));
    m_portalSettings = std::move(list);
    m_expectedConnections = static_cast<uint32_t>(m_portalSettings.size()) + m_transConnectionCount;
}

bool CPortalManager::ReloadSettings(Library::Ini::CIniFile* ini)
{
    if (ini == nullptr)
        return false;
    ReadServerAddress(ini);
    Library::Utils::CFilter<std::string> filter;
    LoadClassesFilter(*ini, filter);
    {
        const Library::Thread::Lock guard(*m_globalData);
        m_classFilter.Assign(filter);
    }
    if (m_portalsCreated.load() == 1)
    {
        const auto configured =
            static_cast<uint32_t>(Library::Ini::ReadRangedOrDefault(*ini, m_section, Keys::SenderSleep));
        const uint32_t pause = configured == 0 ? kDefaultSenderSleepMs : configured;
        const std::lock_guard<std::mutex> guard(m_portalsLock);
        for (const std::unique_ptr<IDataPortal>& portal : m_dataPortals)
        {
            if (configured == portal->GetSenderSleep())
                continue;
            portal->SetSenderSleep(pause);
            SyslogDataPtr message = NewSyslogInfo(Syslog::Info::SenderTmoDataPortalChange, g_Syslog);
            message = AppendSyslogParam(std::move(message), kReloadBlock);
            message = AppendSyslogParam(std::move(message), m_section);
            message = AppendSyslogParam(std::move(message), portal->GetSenderSleep());
            CSyslog::Submit(std::move(message), g_Syslog);
        }
    }
    LoadStartStopTime(*ini);
    return true;
}
} // namespace TS::Vesk
