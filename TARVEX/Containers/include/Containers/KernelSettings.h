#pragma once
// The kernel-wide settings the registry reads from the gateway settings file: at construction (the
// securities' send interval, the system-information file, clearing time and mode, time shift, class and
// first shift, data-log level), at every reload (gate-initialisation time-out, cancel-order
// time-in-force values) and live on a change of the file (the statistics module's period and switches).
// The registry's own operations are defined in KernelSettings.cpp; this header holds the helpers.

#include "common/RangedValue.h"
#include "foundation/IniFile/SettingsSections.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace Library::Ini
{
class CIniFile;
}

namespace TS
{
// Section, key and default of every setting the registry reads.
struct KernelSetting
{
    const char* section;
    const char* key;
    const char* defaultText; // as the file would hold it
};

namespace KernelSettings
{
// The settings file's sections that other modules read too.
namespace Sections = Library::Ini::Sections;
// The section that names each class's parameter description file (class code = file); the gate reads
// its classes from it.
inline constexpr const char* ClassesSection = "Classes";
// The monitoring agent's section: the kernel reads its switch and the gate's start time-out there.
inline constexpr const char* MonitoringSection = "ZBX";

inline constexpr KernelSetting SWSleep{Sections::General, "SWSleep", "500"};
// Without the key the kernel reads data/systeminfo.xml.
inline constexpr KernelSetting SystemInfoFileName{Sections::Files, "SystemInfoFileName", ""};
inline constexpr KernelSetting ClearingTimeMode{Sections::General, "ClearingTimeMode", "0"};
inline constexpr KernelSetting ClearingTime{Sections::General, "ClearingTime", "30000"};
inline constexpr KernelSetting TimeShift{"System", "TimeShift", "0"};
inline constexpr KernelSetting ClassShift{Sections::Transaction, "ClassShift", "0"};
inline constexpr KernelSetting FirstShift{Sections::Transaction, "FirstShift", "0"};
inline constexpr KernelSetting DataLogLevel{Sections::Files, "DataLogLevel", "LOW"};
inline constexpr KernelSetting GateInitTimeout{MonitoringSection, "GateInitTimeout", "0"};
inline constexpr KernelSetting MonitoringEnabled{MonitoringSection, "Enabled", "0"};
inline constexpr KernelSetting ServiceName{"Service", "name", "Service"};
inline constexpr KernelSetting CancelOrders{"Order", "CancelOrders", ""};
inline constexpr KernelSetting SendTimeOut{"Statistic", "SendTimeOut", "10"};
inline constexpr KernelSetting EnableTransTiming{"Statistic", "EnableTransTiming", "1"};
inline constexpr KernelSetting PrintTransDetail{"Statistic", "PrintTransDetail", "1"};

// The ranges of the numeric ones: a pause between two passes of at most a minute (milliseconds), a
// time of day (hhmmss), a time-out or period of at most a day (seconds).
inline constexpr common::Range PassPauseRange{0, 60000};
inline constexpr common::Range TimeOfDayRange{0, 235959};
inline constexpr common::Range SecondsRange{0, 24 * 3600};
} // namespace KernelSettings

// The value of an enumerated setting: the text read (default: the default value in decimal) looked up in
// the table; a text outside it is reported (Warning 26) and gives the default.
uint32_t ReadEnumSetting(const Library::Ini::CIniFile& settings, const std::map<std::string, uint32_t>& table,
                         const std::string& section, const std::string& key, uint32_t defaultValue);
// [General] ClearingTimeMode: "0" by last working day, "1" by next working day; default 0.
uint32_t ReadClearingTimeMode(const Library::Ini::CIniFile& settings);

// The default of a numeric setting: its default text, a decimal number.
constexpr uint32_t DefaultNumber(const KernelSetting& setting)
{
    uint32_t number = 0;
    for (const char* c = setting.defaultText; *c >= '0' && *c <= '9'; ++c)
        number = number * 10 + static_cast<uint32_t>(*c - '0');
    return number;
}

// The values an integer setting of 32 bits may be written as: signed or unsigned.
inline constexpr common::Range WordRange{INT32_MIN, UINT32_MAX};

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

// The time-in-force value of a CancelOrders item, judged by its first character; none for an unknown one.
std::optional<uint16_t> CancelOrderTimeInForce(const std::string& item);
// The set of a CancelOrders text ("R|D" gives 4 and 5); unknown items are reported (Warning 7) and skipped.
std::set<uint16_t> ParseCancelOrders(const std::string& text);
} // namespace TS
