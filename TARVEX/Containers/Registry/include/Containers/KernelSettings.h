#pragma once
// The kernel's table of the settings it reads from the gateway settings file (section, key, default,
// range), and the readers they share. The registry reads its own at construction (the securities' send
// interval, the system-information file, clearing time and mode, time shift, class and first shift,
// data-log level), at every reload (gate-initialisation time-out, cancel-order time-in-force values) and
// live on a change of the file (the statistics module's period and switches); the registry's operations
// are defined in KernelSettings.cpp.

#include "NameTables/PortalSections.h"
#include "common/Setting.h"
#include "foundation/IniFile/SettingsSections.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
// Section, key, default and range of a setting the kernel reads (common/Setting.h).
using KernelSetting = common::Setting;
using common::WordRange;

// The kernel's table of settings: every setting of the program's settings file that the kernel's floors
// (the registry, the scheme creators, the portals and the kernel manager) read.
namespace KernelSettings
{
// The settings file's sections that other modules read too.
namespace Sections = Library::Ini::Sections;
// The section that names each class's parameter description file (class code = file); the gate reads
// its classes from it.
inline constexpr const char* ClassesSection = "Classes";
// The monitoring agent's section: the kernel reads its switch and the gate's start time-out there.
inline constexpr const char* MonitoringSection = "ZBX";

// The ranges of the numeric ones: a pause between two passes of at most a minute (milliseconds), a
// time of day (hhmmss), a time-out or period of at most a day (seconds).
inline constexpr common::Range PassPauseRange{0, 60000};
inline constexpr common::Range TimeOfDayRange{0, 235959};
inline constexpr common::Range SecondsRange{0, 24 * 3600};

// The registry's, at construction, at every reload and live.
inline constexpr KernelSetting SWSleep{Sections::General, "SWSleep", "500", PassPauseRange};
// Without the key the kernel reads data/systeminfo.xml.
inline constexpr KernelSetting SystemInfoFileName{Sections::Files, "SystemInfoFileName", ""};
inline constexpr KernelSetting ClearingTimeMode{Sections::General, "ClearingTimeMode", "0"};
inline constexpr KernelSetting ClearingTime{Sections::General, "ClearingTime", "30000", TimeOfDayRange};
inline constexpr KernelSetting TimeShift{"System", "TimeShift", "0"};
inline constexpr KernelSetting ClassShift{Sections::Transaction, "ClassShift", "0"};
inline constexpr KernelSetting FirstShift{Sections::Transaction, "FirstShift", "0"};
inline constexpr KernelSetting DataLogLevel{Sections::Files, "DataLogLevel", "LOW"};
inline constexpr KernelSetting GateInitTimeout{MonitoringSection, "GateInitTimeout", "0", SecondsRange};
inline constexpr KernelSetting MonitoringEnabled{MonitoringSection, "Enabled", "0"};
inline constexpr KernelSetting ServiceName{"Service", "name", "Service"};
inline constexpr KernelSetting CancelOrders{"Order", "CancelOrders", ""};
inline constexpr KernelSetting SendTimeOut{"Statistic", "SendTimeOut", "10", SecondsRange};
inline constexpr KernelSetting EnableTransTiming{"Statistic", "EnableTransTiming", "1"};
inline constexpr KernelSetting PrintTransDetail{"Statistic", "PrintTransDetail", "1"};
// The favourite instruments' file; none without the key.
inline constexpr KernelSetting FavoriteInstruments{Sections::Files, "FavoriteInstruments", ""};

// The scheme creators': the client-specific parameter scheme (without the key, the one beside the
// program).
inline constexpr KernelSetting ClientParSchemeFileName{Sections::Files, "ClientParSchemeFileName", ""};

// The transaction portals': the transaction fields never written to a log.
inline constexpr KernelSetting HiddenFields{Sections::Transaction, "HiddenFields", ""};

// The kernel manager's: the pause between two starts of the kernel (seconds, at most a day), how many
// starts it tries (0: no limit), the data and transaction logs, the period of the memory report (seconds)
// and the dictionary of securities made while the gateway runs.
inline constexpr KernelSetting KernelRestartTimeout{Sections::General, "KernelRestartTimeout", "10",
                                                    SecondsRange};
inline constexpr KernelSetting MaxKernelStartAttempts{
    Sections::General, "MaxKernelStartAttempts", "0", {0, INT32_MAX}};
inline constexpr KernelSetting DataLogFileName{Sections::Files, "DataLogFileName", "logs/data.mte"};
inline constexpr KernelSetting TransLogFileName{Sections::Files, "TransLogFileName", "logs/trans.mte"};
inline constexpr KernelSetting Memory{Sections::General, "Memory", "60", SecondsRange};
inline constexpr KernelSetting UseDynamicSecurityTranslation{Sections::General,
                                                             "UseDynamicSecurityTranslation", "0"};

// The keys of a portal's section ("pt_connect_<portal>", PortalSections.h), which the portal manager,
// its data and transaction portals and the kernel manager read.
namespace PortalKeys
{
// The server's address and port (an absent port reads as none, 0), and the data portals' pause between
// two passes (milliseconds; 0 takes the default).
inline constexpr common::SettingKey ServerAddress{ServerAddressKey, "localhost"};
inline constexpr common::SettingKey ServerPort{ServerPortKey, "0", {1, 65535}};
inline constexpr common::SettingKey SenderSleep{SenderSleepKey, "15", PassPauseRange};
// Transaction connections, their time-out, the data portals' time-out for their first data and the
// pause before a new connection (seconds).
inline constexpr common::SettingKey TransConnectionCount{"trans_connection_count", "1", {0, INT32_MAX}};
inline constexpr common::SettingKey TransConnectionTimeout{"trans_connection_timeout", "0", SecondsRange};
inline constexpr common::SettingKey DataInitTimeout{"data_init_timeout", "0", SecondsRange};
inline constexpr common::SettingKey ReconnectTimeout{"reconnect_timeout", "15", SecondsRange};
// A yyyymmdd date; whether it is a calendar date is judged where it is used.
inline constexpr common::SettingKey TradeSessionDate{"trade_session_date", "0", {0, 99991231}};
// 0 makes the portal a slave portal.
inline constexpr common::SettingKey Main{"Main", "1"};
// The class filter: the classes sent, or those not sent ("|" lists).
inline constexpr common::SettingKey Classes{"classes", ""};
inline constexpr common::SettingKey ExcludedClasses{"ExcludedClasses", ""};
// The working window, hhmmss.
inline constexpr common::SettingKey StartTime{"StartTime", "000000"};
inline constexpr common::SettingKey StopTime{"StopTime", "000000"};
// The section of the slave portals' filters, whose keys are the prefix and a number from 1.
inline constexpr common::SettingKey DataConnectionSettings{"data_connection_settings", ""};
inline constexpr std::string_view SlaveFilterKeyPrefix = "slave_data_filter_";
} // namespace PortalKeys
} // namespace KernelSettings

// The value of an enumerated setting: the text read (default: the default value in decimal) looked up in
// the table; a text outside it is reported (Warning 26) and gives the default.
uint32_t ReadEnumSetting(const Library::Ini::CIniFile& settings, const std::map<std::string, uint32_t>& table,
                         const std::string& section, const std::string& key, uint32_t defaultValue);
// [General] ClearingTimeMode: "0" by last working day, "1" by next working day; default 0.
uint32_t ReadClearingTimeMode(const Library::Ini::CIniFile& settings);

// An integer setting of 32 bits (a negative number wraps, as the ini reader's integers do), its default
// when the key is missing or empty, and also, with a warning naming the file, section, key and value,
// when the value is no whole number ("3h", "1e3", "0x10") or its digits go beyond 32 bits.
uint32_t ReadIntSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting);
// The same with a default of the caller's, for settings whose default text is not read from here.
uint32_t ReadIntSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting,
                        uint32_t defaultValue);
// A numeric setting within its range (Library::Ini::CIniFile::GetRangedOrDefault): `defaultValue` when the
// key is missing or empty, and also, with a warning naming the file, section, key and range, when the
// value is outside the range or no whole number.
uint32_t ReadRangedSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting,
                           uint32_t defaultValue, common::Range range);
// The same with the setting's own default.
uint32_t ReadRangedSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting,
                           common::Range range);
// The same with the setting's own default and range.
uint32_t ReadRangedSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting);

// The full path of the file a setting names (its default when the key is missing): a relative one lies
// beside the program.
std::string ReadFilePathSetting(const Library::Ini::CIniFile& settings, const KernelSetting& setting);

// The time-in-force value of a CancelOrders item, judged by its first character; none for an unknown one.
std::optional<uint16_t> CancelOrderTimeInForce(const std::string& item);
// The set of a CancelOrders text ("R|D" gives 4 and 5); unknown items are reported (Warning 7) and skipped.
std::set<uint16_t> ParseCancelOrders(const std::string& text);
} // namespace TS
