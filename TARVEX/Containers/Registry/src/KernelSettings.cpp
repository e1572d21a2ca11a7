// The registry's kernel settings: construction-time settings, LoadSettings, the schedule's cancellation
// rule, the live statistics settings, and the readers they share.

#include "Containers/KernelSettings.h"

#include "Containers/ClientStatistic.h"
#include "Containers/DataLogFields.h"
#include "Containers/GlobalData.h"
#include "Containers/Order.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/Format.h"

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

namespace TS
{
namespace
{
// Expects text that is already formatted: it travels as a parameter of the free-text warning, so a
// percent sign in it is not read as a format here.
void Warn26(const std::string& text)
{
    CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog), text),
                    g_Syslog);
}

// Formats into a fixed buffer of 2048 characters; snprintf cuts longer output at 2047 and still
// ends it with a null. Arguments pass through C varargs, so they must match the format exactly,
// and a std::string has to be given as c_str().
std::string FormatText(const char* format, auto... arguments)
{
    std::array<char, 2048> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, arguments...);
    return buffer.data();
}

// The CancelOrders letters and their time-in-force values.
struct CancelLetter
{
    char letter;
    uint16_t timeInForce;
};
// The blank and the '\0' that stands for an empty item share the value 2; the other letters have a
// value each. The lookup is a scan for the exact character, so lower-case letters are not found.
constexpr std::array<CancelLetter, 18> CancelLetters{{{' ', 2},
                                                      {'N', 1},
                                                      {'W', 3},
                                                      {'R', 4},
                                                      {'D', 5},
                                                      {'S', 6},
                                                      {'O', 7},
                                                      {'C', 8},
                                                      {'X', 9},
                                                      {'H', 10},
                                                      {'E', 11},
                                                      {'A', 12},
                                                      {'Z', 13},
                                                      {'I', 14},
                                                      {'T', 15},
                                                      {'L', 16},
                                                      {'U', 17},
                                                      {'\0', 2}}};

} // namespace

// Looks the setting's text up in the table as it stands, so "01" does not match a key "1". The
// default goes in as decimal text and should itself be a key of the table: a default of 0 becomes
// "0" and is found, while one without a key would end in the warning, though the same value is
// returned.
uint32_t ReadEnumSetting(const Library::Ini::CIniFile& settings, const std::map<std::string, uint32_t>& table,
                         const std::string& section, const std::string& key, uint32_t defaultValue)
{
    const std::string defaultText = FormatText("%u", defaultValue);
    const std::string text = settings.GetString(section, key, defaultText);
    const auto found = table.find(text);
    if (found != table.end())
        return found->second;
    Warn26(FormatText("Unsupported value '%s' is set for setting [%s].%s. Value defaulted to '%s'.",
                      text.c_str(), section.c_str(), key.c_str(), defaultText.c_str()));
    return defaultValue;
}

uint32_t ReadClearingTimeMode(const Library::Ini::CIniFile& settings)
{
    // Built on the first call and shared by later ones. It holds "0", the text of the default
    // passed below, so falling back to the default raises no warning.
    static const std::map<std::string, uint32_t> modes{{"0", 0}, {"1", 1}};
    return ReadEnumSetting(settings, modes, KernelSettings::ClearingTimeMode.section,
                           KernelSettings::ClearingTimeMode.key, 0);
}

uint32_t ReadIntSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting,
                        uint32_t defaultValue)
{
    // Read as a plain integer, "3h" would be 3 and "1e3" 1, and digits beyond 32 bits would be cut into
    // another value: such a text takes the default, with the warning that names the setting. A
    // negative number wraps to 32 bits as the ini reader's integers do.
    return ReadRangedSetting(settings, setting, defaultValue, setting.range);
}

// Takes both the default and the range from the setting's own description.
uint32_t ReadIntSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting)
{
    return ReadIntSetting(settings, setting, static_cast<uint32_t>(common::DefaultNumber(setting)));
}

std::string ReadFilePathSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting)
{
    return Library::FileUtils::GetFullPath(Library::Ini::ReadText(settings, setting));
}

// The numeric readers above and below end here. The result is cast to 32 unsigned bits, so a
// negative number that the range admits wraps: -1 comes back as 4294967295, and the caller casts
// it to int32_t to get the sign back.
uint32_t ReadRangedSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting,
                           uint32_t defaultValue, common::Range range)
{
    return static_cast<uint32_t>(
        settings.GetRangedOrDefault(setting.section, setting.key, defaultValue, range));
}

// For a caller with a narrower or wider range than the setting carries; the default is still the
// setting's own.
uint32_t ReadRangedSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting,
                           common::Range range)
{
    return ReadRangedSetting(settings, setting, static_cast<uint32_t>(common::DefaultNumber(setting)), range);
}

uint32_t ReadRangedSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting)
{
    return ReadRangedSetting(settings, setting, static_cast<uint32_t>(common::DefaultNumber(setting)),
                             setting.range);
}

// Decides by the first character and ignores the rest: "D" and "Day" both give 5. An unknown
// letter gives nullopt, which ParseCancelOrders turns into a warning.
std::optional<uint16_t> CancelOrderTimeInForce(const std::string& item)
{
    // front() on an empty string is undefined, so an empty item becomes '\0', which the table maps
    // to 2.
    const char first = item.empty() ? '\0' : item.front();
    for (const CancelLetter& letter : CancelLetters)
        if (letter.letter == first)
            return letter.timeInForce;
    return std::nullopt;
}

// Turns a list split at '|' into a set, so order and repeats do not matter: "D|N|D" gives {1, 5}.
// An unknown item is reported and skipped, and the others still count.
std::set<uint16_t> ParseCancelOrders(const std::string& text)
{
    std::set<uint16_t> values;
    // Leaves before the split, so an empty text cannot turn into one empty item and give {2}. The
    // empty set has a meaning of its own in IsCancelledBySchedule.
    if (text.empty())
        return values;
    std::vector<std::string> items;
    Library::Utils::Split('|', text, items);
    for (const std::string& item : items)
    {
        if (const std::optional<uint16_t> value = CancelOrderTimeInForce(item))
            values.insert(*value);
        else
            CSyslog::Submit(
                AppendSyslogParam(
                    NewSyslogWarning(Syslog::Warning::CxlBySchedUnsupportedOrderExecType, g_Syslog), item),
                g_Syslog);
    }
    return values;
}

// Construction-time settings --------------------------------------------------------------------------

void CGlobalData::ReadConstructionSettings(Library::Ini::CIniFile& settings)
{
    const std::string infoFile =
        settings.GetString(KernelSettings::SystemInfoFileName.section, KernelSettings::SystemInfoFileName.key,
                           Library::FileUtils::MakeFilePath("data", "systeminfo.xml"));
    m_systemInfoFileName = Library::FileUtils::GetFullPath(infoFile);

    const uint32_t mode = ReadClearingTimeMode(settings);
    const uint32_t clearingTime = ReadRangedSetting(settings, KernelSettings::ClearingTime);
    m_timeShift = ReadIntSetting(settings, KernelSettings::TimeShift);
    // The shift is kept unsigned and cast to signed where it is used, so the bits of a negative
    // one survive. As hhmmss, 13000 is 1 hour 30 minutes, that is 5400 seconds.
    m_timeShiftSeconds =
        static_cast<uint32_t>(Library::Utils::HhmmssToSeconds(static_cast<int32_t>(m_timeShift)));

    // The current date moved by the shift; on it, the clearing time moved by the same shift.
    uint32_t today = 0;
    uint32_t now = 0;
    Library::Utils::CurrentDateTimeInts(today, now);
    const int32_t shift = static_cast<int32_t>(m_timeShiftSeconds);
    uint32_t shiftedDate = today;
    // Just the date is wanted from this call, and the shifted time it returns is dropped. Near
    // midnight the date differs from today: at 23:30 a shift of 3600 seconds leads into the next
    // day.
    Library::Utils::ShiftDateTimeInts(today, now, shift, shiftedDate);
    uint32_t clearingDate = shiftedDate;
    // Starts from the date already shifted. The time returned is what SetTimeSettings needs;
    // clearingDate is there to receive the date that goes with it.
    const uint32_t shiftedClearingTime =
        Library::Utils::ShiftDateTimeInts(shiftedDate, clearingTime, shift, clearingDate);
    const auto clearingMode = static_cast<Library::Utils::ClearingMode>(mode);
    // Called on the class and not on an object, so the settings are not tied to this registry. It
    // needs the clearing time both as read and as shifted, hence the computation above must come
    // first.
    Library::Utils::CDateTime::SetTimeSettings(shift, clearingTime, shiftedClearingTime, clearingMode);

    m_classShift = ReadIntSetting(settings, KernelSettings::ClassShift);
    m_firstShift = ReadIntSetting(settings, KernelSettings::FirstShift);

    // Cast to signed so that a negative shift is logged with its sign and not as a number above
    // four billion.
    LogInfoFormatted(Syslog::Info::InfoFreeText, "TimeShift is '%d'.", static_cast<int32_t>(m_timeShift));
    LogInfoFormatted(Syslog::Info::InfoFreeText, "Clearing time and mode are '%d:%s'.",
                     static_cast<int32_t>(clearingTime),
                     Library::Utils::ClearingModeName(clearingMode).c_str());

    SetDataLogLevel(ParseDataLogLevel(settings.GetString(KernelSettings::DataLogLevel.section,
                                                         KernelSettings::DataLogLevel.key,
                                                         KernelSettings::DataLogLevel.defaultText)));
}

// Ties a change of the settings file to ReloadStatisticSettings. The callback captures this, so
// the registry must outlive the updater's last call, and m_settingsPath must be set beforehand.
void CGlobalData::WatchStatisticSettings()
{
    // Created once and kept, while each call replaces the watcher; calling again therefore does
    // not add the file a second time to the same watcher.
    if (!m_statisticReload)
        m_statisticReload = std::make_shared<TS::FilesWatcher::Updater>(
            [this](const std::string& path) { return ReloadStatisticSettings(path); });
    m_filesWatcher = std::make_unique<TS::FilesWatcher::CFilesModifyWatcher>();
    m_filesWatcher->AddFile(Library::FileUtils::GetFullPath(m_settingsPath), m_statisticReload);
}

// Reloads ---------------------------------------------------------------------------------------------------

bool CGlobalData::LoadSettings(Library::Ini::CIniFile* settings)
{
    // Having no settings is not a failure: the timeout and the cancel set stay as they were.
    if (settings == nullptr)
        return true;
    const uint32_t timeout = ReadRangedSetting(*settings, KernelSettings::GateInitTimeout);
    // Stored multiplied by 1000, so a setting of 30 is held as 30000. It is atomic because readers
    // take it without m_cancelOrdersLock.
    m_gateInitTimeout.store(timeout * 1000, std::memory_order_release);

    // Each reload gives the whole set, so that a value taken out of the setting stops counting.
    std::set<uint16_t> values = ParseCancelOrders(
        settings->GetString(KernelSettings::CancelOrders.section, KernelSettings::CancelOrders.key, ""));
    // The text is parsed before the lock is taken, so readers wait for the swap alone. The old
    // set, now in values, is freed after the guard is gone, since values was declared first.
    const std::lock_guard<std::mutex> guard(m_cancelOrdersLock);
    m_cancelOrders.swap(values);
    return true;
}

// Returns a copy made under the lock, so the caller can walk it while LoadSettings swaps in
// another set.
std::set<uint16_t> CGlobalData::GetCancelOrderValues() const
{
    const std::lock_guard<std::mutex> guard(m_cancelOrdersLock);
    return m_cancelOrders;
}

// GTC and GTD orders are decided without the configured set: the first stay, the second go by
// their expiry. For the rest, an empty set cancels all, and a filled one just the times in force
// it holds.
bool CGlobalData::IsCancelledBySchedule(const COrder& order) const
{
    if (order.IsGTCOrGTD())
    {
        if (order.IsGTC())
            return false;
        // The comparison includes equality, so an order is cancelled on its expiry date already
        // and not first on the day after.
        if (order.IsGTD())
            return Library::Utils::CDateTime::TradeDateNowShifted() >= order.expiry_date_time.DateAsInt();
        // Reached if the order calls itself GTC or GTD but neither single test agrees. When the
        // report returns, the order is judged by the set below.
        Library::Thread::ReportAssertion("UnknownInterdayOrderType", __FILE__, __LINE__);
    }
    const std::lock_guard<std::mutex> guard(m_cancelOrdersLock);
    if (m_cancelOrders.empty())
        return true;
    // The sign is tested before the cast: otherwise -1 would be looked up as 65535.
    return order.time_in_force >= 0 && m_cancelOrders.count(static_cast<uint16_t>(order.time_in_force)) != 0;
}

// Reads the file afresh and stores and logs just the values that differ from the current ones, so
// saving the file unchanged leaves no trace in the log. It returns true on each path, also when
// there is no statistic to update.
bool CGlobalData::ReloadStatisticSettings(const std::string& path)
{
    IClientStatistic* statistic = GetStatistic();
    if (statistic == nullptr)
        return true;
    const Library::Ini::CIniFile settings(path);

    const uint32_t period = ReadRangedSetting(settings, KernelSettings::SendTimeOut);
    if (period != statistic->GetSendTimeOut())
    {
        statistic->StoreSendTimeOut(period);
        CSyslog::Submit(
            AppendSyslogParam(
                AppendSyslogParam(
                    AppendSyslogParam(NewSyslogInfo(Syslog::Info::ParameterSetToSec, g_Syslog), "SETTINGS"),
                    "SendTimeOut"),
                period),
            g_Syslog);
    }

    // One routine for both switches: the caller hands over the present state and the member
    // function that stores a new one, and the setting's key names the switch in the log.
    auto reloadSwitch = [&](const KernelSetting& setting, bool current, void (IClientStatistic::*store)(bool))
    {
        // Only 1 switches on; 0, 2 or another number the range admits counts as off.
        const bool on = ReadIntSetting(settings, setting) == 1;
        if (on == current)
            return;
        (statistic->*store)(on);
        CSyslog::Submit(
            AppendSyslogParam(
                AppendSyslogParam(AppendSyslogParam(NewSyslogInfo(Syslog::Info::ParameterHasBeenED, g_Syslog),
                                                    "START STAT SETTINGS"),
                                  setting.key),
                on ? "enabled" : "disabled"),
            g_Syslog);
    };
    reloadSwitch(KernelSettings::EnableTransTiming, statistic->IsTransTimingEnabled(),
                 &IClientStatistic::StoreTransTiming);
    reloadSwitch(KernelSettings::PrintTransDetail, statistic->IsPrintTransDetail(),
                 &IClientStatistic::StorePrintTransDetail);
    return true;
}
} // namespace TS
