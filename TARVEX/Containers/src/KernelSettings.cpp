// The registry's kernel settings: construction-time settings, LoadSettings, the schedule's cancellation
// rule, the live statistics settings, and the readers they share.

#include "Containers/KernelSettings.h"

#include "Containers/ClientStatistic.h"
#include "Containers/DataLogFields.h"
#include "Containers/GlobalData.h"
#include "Containers/Order.h"
#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/Format.h"

#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace TS
{
namespace
{
void Warn26(const std::string& text)
{
    CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog), text),
                    g_Syslog);
}

// The result is cut at 2047 characters, as snprintf keeps the last byte for the terminator. The
// arguments go through C varargs, so a std::string must be passed as c_str().
std::string FormatText(const char* format, auto... arguments)
{
    std::array<char, 2048> buffer{};
    std::snprintf(buffer.data(), buffer.size(), format, arguments...);
    return buffer.data();
}

// Whether the whole text is a number as the ini reader reads one: a sign, then decimal digits or
// "0x", "0o", "0b" and digits of that base.
bool IsWholeNumber(std::string_view text)
{
    // One sign at most is dropped. A second one, as in "--5", fails below, because from_chars
    // takes no sign for an unsigned type.
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    int base = 10;
    // A prefix counts only with something after it: "0x1F" leaves "1F" in base 16, while a bare
    // "0x" stays decimal and fails at the 'x'. A leading zero alone, as in "012", stays decimal
    // too.
    if (text.size() > 2 && text[0] == '0')
    {
        const char mark = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
        base = mark == 'x' ? 16 : mark == 'o' ? 8 : mark == 'b' ? 2 : 10;
        if (base != 10)
            text.remove_prefix(2);
    }
    // A lone sign ends up here as empty text.
    if (text.empty())
        return false;
    uint64_t value = 0;
    // `end` is where the digits stop, so "30000ms" halts at the 'm' and is not a whole number.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Too large a number still reads (it wraps); only other characters make it malformed.
    return end == text.data() + text.size() &&
           (error == std::errc() || error == std::errc::result_out_of_range);
}

// The CancelOrders letters and their time-in-force values.
struct CancelLetter
{
    char letter;
    uint16_t timeInForce;
};
// Both the space and '\0' give 2; the '\0' row serves empty items, which CancelOrderTimeInForce
// turns into that character.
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

// Reports a malformed settings file; true when it is one.
bool ReportIfMalformed(const std::string& path, const char* what)
{
    // No value means that the file has no problem or does not exist, so a missing file is not
    // reported as malformed.
    const std::optional<std::string> problem = FindSettingsFileProblem(path);
    if (!problem)
        return false;
    Warn26(FormatText("Settings file is malformed: %s. %s", problem->c_str(), what));
    return true;
}
} // namespace

// Matches the setting's text exactly against the table's keys, so "01" does not match "1". The
// default travels as text through the same lookup, so the table must hold its decimal form, or a
// missing key would bring the warning as well.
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

// Accepts just "0" and "1"; other text is warned about and read as 0.
uint32_t ReadClearingTimeMode(const Library::Ini::CIniFile& settings)
{
    static const std::map<std::string, uint32_t> modes{{"0", 0}, {"1", 1}};
    return ReadEnumSetting(settings, modes, KernelSettings::ClearingTimeMode.section,
                           KernelSettings::ClearingTimeMode.key, 0);
}

// A missing or empty setting goes to GetInt with `defaultValue`, and `kept` plays no part in it.
// Only malformed text falls back to `kept`, or to the default when there is none. With a default
// of 10 and 25 kept, "abc" gives 25, while an absent key is read with 10.
uint32_t ReadIntSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting,
                        uint32_t defaultValue, std::optional<uint32_t> kept)
{
    const std::string text = settings.GetString(setting.section, setting.key, std::string());
    if (text.empty() || IsWholeNumber(text))
        return settings.GetInt(setting.section, setting.key, static_cast<int>(defaultValue));
    const uint32_t fallback = kept.value_or(defaultValue);
    Warn26(FormatText("Malformed value '%s' of setting [%s].%s in file '%s'. Value kept at '%u'.",
                      text.c_str(), setting.section, setting.key, settings.Path().c_str(), fallback));
    return fallback;
}

// Only the first character decides, and case matters: "Day" is read as 'D' and gives 5, while
// "day" gives no value.
std::optional<uint16_t> CancelOrderTimeInForce(const std::string& item)
{
    const char first = item.empty() ? '\0' : item.front();
    for (const CancelLetter& letter : CancelLetters)
        if (letter.letter == first)
            return letter.timeInForce;
    return std::nullopt;
}

// Turns a '|'-separated list into a set of time-in-force values, so repeated items count once.
// "N|D|Q" gives {1, 5} and a warning for "Q".
std::set<uint16_t> ParseCancelOrders(const std::string& text)
{
    std::set<uint16_t> values;
    // Empty text must leave before the split: an empty item would be read as '\0' and put 2 into
    // the set, whereas IsCancelledBySchedule gives an empty set a meaning of its own.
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

// Checks the form of the lines only, not which sections or keys they name, and returns the first
// problem found.
std::optional<std::string> FindSettingsFileProblem(const std::string& path)
{
    if (!Library::FileUtils::FileExists(path))
        return std::nullopt;
    Library::Buffer buffer;
    try
    {
        // A file that exists but cannot be read counts as a problem, so the exception becomes the
        // returned text and does not reach the caller.
        buffer = Library::BinaryFile::GetFileBuffer(path);
    }
    catch (const std::exception& error)
    {
        return std::string(error.what());
    }
    // The view points into `buffer` and copies nothing, so the buffer has to outlive the scan.
    const std::string_view text(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
    uint32_t lineNumber = 0;
    for (std::size_t pos = 0; pos < text.size();)
    {
        ++lineNumber;
        // A last line without '\n' makes find return npos, which min cuts to the text's size;
        // `pos` then lands past the end and the loop stops.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
            line.remove_prefix(1);
        // This also removes the '\r' of Windows line ends.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.remove_suffix(1);
        // A UTF-8 byte order mark would otherwise stand before the '[' of a first section line,
        // and the line would be taken for a broken key.
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        // Only ';' opens a comment line; a line starting with '#' must contain '=' to pass.
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[')
        {
            if (line.find(']') == std::string_view::npos)
                return FormatText("%s, line %u: section name without ']'", path.c_str(), lineNumber);
            continue;
        }
        if (line.find('=') == std::string_view::npos)
            return FormatText("%s, line %u: neither a section nor key=value", path.c_str(), lineNumber);
    }
    return std::nullopt;
}

// Construction-time settings --------------------------------------------------------------------------

void CGlobalData::ReadConstructionSettings(Library::Ini::CIniFile& settings)
{
    // The result is not used: at construction there are no earlier values to fall back on, so
    // reading goes on. LoadSettings, in contrast, stops on a malformed file.
    ReportIfMalformed(settings.Path(), "Its well-formed lines are used.");

    const std::string infoFile =
        settings.GetString(KernelSettings::SystemInfoFileName.section, KernelSettings::SystemInfoFileName.key,
                           Library::FileUtils::MakeFilePath("data", "systeminfo.xml"));
    // Stored as a full path, so that a later change of the working directory does not alter which
    // file is meant.
    m_systemInfoFileName = Library::FileUtils::GetFullPath(infoFile);

    const uint32_t mode = ReadClearingTimeMode(settings);
    const uint32_t clearingTime = ReadIntSetting(settings, KernelSettings::ClearingTime, 30000);
    m_timeShift = ReadIntSetting(settings, KernelSettings::TimeShift, 0);
    // m_timeShift keeps the number as written in the file, and it is what the log line below
    // shows. The date and time shifts use the converted seconds.
    m_timeShiftSeconds =
        static_cast<uint32_t>(Library::Utils::HhmmssToSeconds(static_cast<int32_t>(m_timeShift)));

    // The current date moved by the shift; on it, the clearing time moved by the same shift.
    uint32_t today = 0;
    uint32_t now = 0;
    Library::Utils::CurrentDateTimeInts(today, now);
    const int32_t shift = static_cast<int32_t>(m_timeShiftSeconds);
    uint32_t shiftedDate = today;
    // Only the date that comes back in `shiftedDate` is needed here, so the returned time is
    // dropped. The next call is the reverse: its returned time is used, and `clearingDate` merely
    // receives the date.
    Library::Utils::ShiftDateTimeInts(today, now, shift, shiftedDate);
    uint32_t clearingDate = shiftedDate;
    const uint32_t shiftedClearingTime =
        Library::Utils::ShiftDateTimeInts(shiftedDate, clearingTime, shift, clearingDate);
    const auto clearingMode = static_cast<Library::Utils::ClearingMode>(mode);
    // The settings go to the CDateTime class, not to an object of this registry.
    // IsCancelledBySchedule later asks the same class for the shifted trade date.
    Library::Utils::CDateTime::SetTimeSettings(shift, clearingTime, shiftedClearingTime, clearingMode);

    m_classShift = ReadIntSetting(settings, KernelSettings::ClassShift, 0);
    m_firstShift = ReadIntSetting(settings, KernelSettings::FirstShift, 0);

    LogInfoFormatted(Syslog::Info::InfoFreeText, "TimeShift is '%d'.", static_cast<int32_t>(m_timeShift));
    LogInfoFormatted(Syslog::Info::InfoFreeText, "Clearing time and mode are '%d:%s'.",
                     static_cast<int32_t>(clearingTime),
                     Library::Utils::ClearingModeName(clearingMode).c_str());

    SetDataLogLevel(ParseDataLogLevel(settings.GetString(KernelSettings::DataLogLevel.section,
                                                         KernelSettings::DataLogLevel.key,
                                                         KernelSettings::DataLogLevel.defaultText)));
}

void CGlobalData::WatchStatisticSettings()
{
    // The updater is made once and reused by later calls, while the watcher below is replaced each
    // time. Its callback captures `this`, so it must not run after the registry is gone.
    if (!m_statisticReload)
        m_statisticReload = std::make_shared<TS::FilesWatcher::Updater>(
            [this](const std::string& path) { return ReloadStatisticSettings(path); });
    m_filesWatcher = std::make_unique<TS::FilesWatcher::CFilesModifyWatcher>();
    m_filesWatcher->AddFile(Library::FileUtils::GetFullPath(m_settingsPath), m_statisticReload);
}

// Reloads ---------------------------------------------------------------------------------------------------

bool CGlobalData::LoadSettings(Library::Ini::CIniFile* settings)
{
    // Every path returns true, so the result does not tell the caller whether any setting was
    // taken over.
    if (settings == nullptr)
        return true;
    // The whole file is checked before a value is read, so a malformed one changes neither the
    // timeout nor the cancellation set.
    if (ReportIfMalformed(settings->Path(), "The settings loaded before are kept."))
        return true;
    // The stored timeout is the setting times 1000, so the current one is divided by 1000 before
    // it serves as the kept value: a stored 30000 is kept as 30 and stored as 30000 again. A
    // missing key is read with 0, not with the current value.
    const uint32_t timeout =
        ReadIntSetting(*settings, KernelSettings::GateInitTimeout, 0, GetGateInitTimeout() / 1000);
    m_gateInitTimeout.store(timeout * 1000, std::memory_order_release);

    // Each reload gives the whole set, so that a value taken out of the setting stops counting.
    std::set<uint16_t> values = ParseCancelOrders(
        settings->GetString(KernelSettings::CancelOrders.section, KernelSettings::CancelOrders.key, ""));
    // Parsing and its warnings are done before the lock is taken, which then covers just the swap.
    // The old set, now in `values`, is destroyed after the guard, as `values` was declared first.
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

// GTC orders are not cancelled, GTD orders go by their expiry date, and the other orders go by the
// CancelOrders set.
bool CGlobalData::IsCancelledBySchedule(const COrder& order) const
{
    if (order.IsGTCOrGTD())
    {
        if (order.IsGTC())
            return false;
        // With >= the order is already cancelled on its expiry date, not on the day after.
        if (order.IsGTD())
            return Library::Utils::CDateTime::TradeDateNowShifted() >= order.expiry_date_time.DateAsInt();
        // An order that claims to be one of the two kinds but is neither is reported; if the
        // report returns, the set below decides.
        Library::Thread::ReportAssertion("UnknownInterdayOrderType", __FILE__, __LINE__);
    }
    const std::lock_guard<std::mutex> guard(m_cancelOrdersLock);
    // An empty set means that all the remaining orders are cancelled, not none. Emptying
    // CancelOrders therefore widens the cancellation.
    if (m_cancelOrders.empty())
        return true;
    // The sign is tested before the cast, since -1 would turn into 65535 and be looked up as a
    // real value.
    return order.time_in_force >= 0 && m_cancelOrders.count(static_cast<uint16_t>(order.time_in_force)) != 0;
}

// Run by the updater made in WatchStatisticSettings. It applies the file to the live statistics
// object and logs only what changed; every path returns true.
bool CGlobalData::ReloadStatisticSettings(const std::string& path)
{
    // Without a statistics object there is nothing to update, so the file is not even opened.
    IClientStatistic* statistic = GetStatistic();
    if (statistic == nullptr)
        return true;
    if (ReportIfMalformed(path, "The statistics settings are kept."))
        return true;
    const Library::Ini::CIniFile settings(path);

    // Malformed text keeps the period in use, but a key removed from the file is read with 10,
    // whatever the current period is.
    const uint32_t period =
        ReadIntSetting(settings, KernelSettings::SendTimeOut, 10, statistic->GetSendTimeOut());
    // An unchanged period is neither stored nor logged, so saving the file without touching this
    // setting leaves no trace in the log.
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

    // Shared by both switches: `store` is the member function that writes the one being read, and
    // `current` is its value before the reload.
    auto reloadSwitch = [&](const KernelSetting& setting, bool current, void (IClientStatistic::*store)(bool))
    {
        // Only 1 means on, so 0 and 2 both switch it off. A missing key is read with 1, and
        // malformed text keeps the current state.
        const bool on = ReadIntSetting(settings, setting, 1, current ? 1 : 0) == 1;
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
