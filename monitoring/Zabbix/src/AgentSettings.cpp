#include "Zabbix/AgentSettings.h"

#include "foundation/IniFile/IniFile.h"
#include "foundation/Utils/NullableValue.h"

#include <algorithm>

namespace Zabbix
{
namespace
{
std::vector<std::string> SplitAddresses(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size())
    {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

constexpr common::Range kPortRange{0, 65535}; // 0: not specified
// Seconds a silent peer may hold a worker, at most an hour.
constexpr common::Range kTimeoutRange{0, 3600};

// A count or time of [ZBX] through its validator; outside the range (or beyond 32 bits, where the
// plain read would wrap) the default, with a warning naming the file, key and range.
uint32_t ReadCheckedInRange(const Library::Ini::CIniFile& ini, const char* key, uint32_t defaultValue,
                            common::Range range, const Library::Ini::CIniFile::Validator& validator)
{
    std::string outOfRange;
    if (!ini.GetRanged(kSettingsSection, key, defaultValue, range, outOfRange))
        return static_cast<uint32_t>(ini.GetRangedOrDefault(kSettingsSection, key, defaultValue, range));
    return ini.GetIntChecked(kSettingsSection, key, static_cast<int>(defaultValue), validator, true);
}

// " ([ZBX] <key> of <file>).", which a refusal ends with.
std::string Named(const Library::Ini::CIniFile& ini, const char* key)
{
    return std::string(" ([") + kSettingsSection + "] " + key + " of " + ini.Path() + ").";
}

// A validator that replaces 0 with `replacement`.
Library::Ini::CIniFile::Validator NonZero(uint32_t replacement)
{
    return [replacement](uint32_t value)
    {
        return value == 0 ? Library::Utils::CNullableValue<uint32_t>(replacement)
                          : Library::Utils::CNullableValue<uint32_t>();
    };
}
} // namespace

void CAllowedHosts::Clear()
{
    m_hosts.clear();
    m_anyHost = false;
}

void CAllowedHosts::Assign(const std::vector<std::string>& entries)
{
    Clear();
    for (const std::string& entry : entries)
    {
        if (entry == kEveryAddress || entry == kAnyAddress)
        {
            m_anyHost = true;
            return;
        }
        m_hosts.push_back(entry);
    }
}

bool CAllowedHosts::IsAllowed(const std::string& address) const
{
    return m_anyHost || std::find(m_hosts.begin(), m_hosts.end(), address) != m_hosts.end();
}

bool ReadAgentSettings(const std::string& settingsPath, const std::string& programName,
                       CAgentSettings& settings, std::string& error)
{
    const Library::Ini::CIniFile ini(settingsPath);
    const CAgentSettings defaults;
    CAgentSettings read;
    read.activeEnabled = ini.GetInt(kSettingsSection, "ActiveEnabled", defaults.activeEnabled ? 1 : 0) == 1;
    read.passiveEnabled =
        ini.GetInt(kSettingsSection, "PassiveEnabled", defaults.passiveEnabled ? 1 : 0) == 1;
    const std::vector<std::string> servers =
        SplitAddresses(ini.GetString(kSettingsSection, "ServerAddresses", ""));
    if (servers.empty())
    {
        error = "Zabbix server addresses were not specified" + Named(ini, "ServerAddresses");
        return false;
    }
    read.allowedHosts.Assign(servers);
    read.serverAddress = servers.front();
    // A port outside its range would name another one: refused, naming the file, key and range.
    const std::optional<int64_t> serverPort =
        ini.GetRanged(kSettingsSection, "ServerPort", defaults.serverPort, kPortRange, error);
    if (!serverPort)
        return false;
    if (*serverPort == 0)
    {
        error = "Zabbix server port is not specified" + Named(ini, "ServerPort");
        return false;
    }
    read.serverPort = static_cast<int32_t>(*serverPort);
    read.bindAddress = ini.GetString(kSettingsSection, "BindAddress", defaults.bindAddress);
    if (read.bindAddress.empty())
    {
        error = "Zabbix agent listen address is not specified" + Named(ini, "BindAddress");
        return false;
    }
    const std::optional<int64_t> bindPort =
        ini.GetRanged(kSettingsSection, "BindPort", defaults.bindPort, kPortRange, error);
    if (!bindPort)
        return false;
    if (*bindPort == 0)
    {
        error = "Zabbix agent listen port is not specified" + Named(ini, "BindPort");
        return false;
    }
    read.bindPort = static_cast<uint16_t>(*bindPort);
    read.maxConnections =
        ReadCheckedInRange(ini, "MaxConnections", defaults.maxConnections, {0, INT32_MAX},
                           [](uint32_t value)
                           {
                               return value > kMaxPassiveWorkers
                                          ? Library::Utils::CNullableValue<uint32_t>(kMaxPassiveWorkers)
                                          : Library::Utils::CNullableValue<uint32_t>();
                           });
    if (read.maxConnections == 0)
    {
        error = "Zabbix agent got MaxConnections=0" + Named(ini, "MaxConnections");
        return false;
    }
    // Without a time limit one silent peer would hold a worker for ever (0 is replaced); beyond an hour
    // the limit takes its default.
    read.connectionTimeout = ReadCheckedInRange(ini, "ConnectionTmo", defaults.connectionTimeout,
                                                kTimeoutRange, NonZero(defaults.connectionTimeout));
    read.separator = ini.GetString(kSettingsSection, "Sep", defaults.separator);
    read.hostName = ini.GetString(kSettingsSection, "Hostname", programName);
    read.listRetry = ReadCheckedInRange(ini, "PeriodicDiagnosticsReceiveRetry", defaults.listRetry,
                                        {0, 86400}, NonZero(defaults.listRetry));
    settings = std::move(read);
    return true;
}
} // namespace Zabbix
