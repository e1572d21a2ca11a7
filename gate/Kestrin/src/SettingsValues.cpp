#include "Kestrin/SettingsValues.h"

#include "Kestrin/GateLog.h"
#include "common/RangedValue.h"

#include <cstdint>

namespace TS::Kestrin
{
namespace
{
bool IsNumberText(const std::string& text)
{
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}
} // namespace

bool CheckNumberText(const Library::Ini::CIniFile& ini, const std::string& section, const std::string& key,
                     const std::string& text, const std::string& meaning)
{
    if (IsNumberText(text))
        return true;
    Log::Warning(Syslog::Warning::WarningFreeText,
                 ini.Path() + ": [" + section + "] " + key + " = '" + text + "' is not a number; " + meaning);
    return false;
}

int32_t ReadIntSetting(const Library::Ini::CIniFile& ini, const std::string& section, const std::string& key,
                       int32_t defaultValue)
{
    const int32_t value = static_cast<int32_t>(ini.GetInt(section, key, defaultValue));
    if (!ini.HasKey(section, key))
        return value;
    const std::string text = ini.GetString(section, key, "");
    if (text.empty() || !CheckNumberText(ini, section, key, text, "using " + std::to_string(value)))
        return value;
    // A number beyond 32 bits is not cut into another one: the default, with a warning.
    constexpr common::Range whole{INT32_MIN, INT32_MAX};
    if (common::ReadRanged(text, whole).status == common::RangedStatus::OutOfRange)
    {
        Log::Warning(Syslog::Warning::WarningFreeText,
                     common::RangeFallbackMessage(ini.Path(), section, key, text, whole,
                                                  common::RangedStatus::OutOfRange, defaultValue));
        return defaultValue;
    }
    return value;
}

int32_t ReadIntSetting(const Library::Ini::CIniFile& ini, const common::Setting& setting)
{
    return ReadIntSetting(ini, setting.section, setting.key,
                          static_cast<int32_t>(common::DefaultNumber(setting)));
}
} // namespace TS::Kestrin
