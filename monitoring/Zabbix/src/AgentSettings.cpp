/*
 * Reads the agent's settings from an ini file and decides which peers may connect.
 * ReadAgentSettings fills a local object and hands it over only after the last check, so a refusal
 * leaves the caller's settings as they were and puts the reason in the error text. Addresses and
 * ports that cannot be used are refused, while most counts and times fall back to a usable value.
 * The one list of server addresses gives both the server to contact and the hosts allowed in.
 */
#include "Zabbix/AgentSettings.h"

#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Utils/NullableValue.h"

#include <algorithm>

namespace Zabbix
{
namespace
{
// Empty pieces are dropped, so "a,,b," gives a and b. Blanks beside a comma stay part of the
// piece.
std::vector<std::string> SplitAddresses(const std::string& text)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size())
    {
        // Without a further comma the end of the text stands in. Using npos itself would wrap to 0
        // at the increment below and the loop would never end.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
            pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

namespace Keys = AgentSettingKeys;

// A count or time of [ZBX] through its validator; outside the range (or beyond 32 bits, where the
// plain read would wrap) the default, with a warning naming the file, key and range.
uint32_t ReadCheckedInRange(const Library::Ini::CIniFile& ini, const common::Setting& setting,
                            const Library::Ini::CIniFile::Validator& validator)
{
    // Only tells whether the value is in range; the text is not passed on, because this path falls
    // back instead of refusing.
    std::string outOfRange;
    if (!Library::Ini::ReadRanged(ini, setting, outOfRange))
        return static_cast<uint32_t>(Library::Ini::ReadRangedOrDefault(ini, setting));
    return ini.GetIntChecked(setting.section, setting.key, static_cast<int>(common::DefaultNumber(setting)),
                             validator, true);
}

// " ([ZBX] <key> of <file>).", which a refusal ends with.
std::string Named(const Library::Ini::CIniFile& ini, const common::Setting& setting)
{
    return std::string(" ([") + setting.section + "] " + setting.key + " of " + ini.Path() + ").";
}

// A validator that replaces 0 with `replacement`.
Library::Ini::CIniFile::Validator NonZero(uint32_t replacement)
{
    // The replacement is captured by value, since the validator runs after this function has
    // returned.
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

// Replaces the earlier list. One wildcard entry opens the list to every address, so the entries
// after it are not stored.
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

// Compares whole texts, so an entry matches only an address written in exactly the same way. An
// empty list without a wildcard allows nobody.
bool CAllowedHosts::IsAllowed(const std::string& address) const
{
    return m_anyHost || std::find(m_hosts.begin(), m_hosts.end(), address) != m_hosts.end();
}

bool ReadAgentSettings(const std::string& settingsPath, const std::string& programName,
                       CAgentSettings& settings, std::string& error)
{
    const Library::Ini::CIniFile ini(settingsPath);
    CAgentSettings read;
    // Only 1 switches a mode on; any other number leaves it off.
    read.activeEnabled = Library::Ini::ReadProfileInt(ini, Keys::ActiveEnabled) == 1;
    read.passiveEnabled = Library::Ini::ReadProfileInt(ini, Keys::PassiveEnabled) == 1;
    const std::vector<std::string> servers =
        SplitAddresses(Library::Ini::ReadText(ini, Keys::ServerAddresses));
    // A text made only of commas ends here too.
    if (servers.empty())
    {
        error = "Zabbix server addresses were not specified" + Named(ini, Keys::ServerAddresses);
        return false;
    }
    read.allowedHosts.Assign(servers);
    // The first address in the list is the server to contact; the others only widen the list of
    // allowed hosts.
    read.serverAddress = servers.front();
    // A port outside its range would name another one: refused, naming the file, key and range.
    const std::optional<int64_t> serverPort = Library::Ini::ReadRanged(ini, Keys::ServerPort, error);
    if (!serverPort)
        return false;
    if (*serverPort == 0)
    {
        error = "Zabbix server port is not specified" + Named(ini, Keys::ServerPort);
        return false;
    }
    read.serverPort = static_cast<int32_t>(*serverPort);
    read.bindAddress = Library::Ini::ReadText(ini, Keys::BindAddress);
    if (read.bindAddress.empty())
    {
        error = "Zabbix agent listen address is not specified" + Named(ini, Keys::BindAddress);
        return false;
    }
    const std::optional<int64_t> bindPort = Library::Ini::ReadRanged(ini, Keys::BindPort, error);
    if (!bindPort)
        return false;
    if (*bindPort == 0)
    {
        error = "Zabbix agent listen port is not specified" + Named(ini, Keys::BindPort);
        return false;
    }
    // The cast keeps the port whole only while the range of this setting stays within 16 bits.
    read.bindPort = static_cast<uint16_t>(*bindPort);
    // A count above kMaxPassiveWorkers is cut to that limit, but 0 passes the validator and is
    // refused below.
    read.maxConnections =
        ReadCheckedInRange(ini, Keys::MaxConnections,
                           [](uint32_t value)
                           {
                               return value > kMaxPassiveWorkers
                                          ? Library::Utils::CNullableValue<uint32_t>(kMaxPassiveWorkers)
                                          : Library::Utils::CNullableValue<uint32_t>();
                           });
    if (read.maxConnections == 0)
    {
        error = "Zabbix agent got MaxConnections=0" + Named(ini, Keys::MaxConnections);
        return false;
    }
    // Without a time limit one silent peer would hold a worker for ever (0 is replaced); beyond an hour
    // the limit takes its default.
    const CAgentSettings defaults;
    read.connectionTimeout =
        ReadCheckedInRange(ini, Keys::ConnectionTmo, NonZero(defaults.connectionTimeout));
    read.separator = Library::Ini::ReadText(ini, Keys::Separator);
    // The program's name is the default host name.
    read.hostName = Library::Ini::ReadText(ini, Keys::HostName, programName);
    read.listRetry = ReadCheckedInRange(ini, Keys::ListRetry, NonZero(defaults.listRetry));
    settings = std::move(read);
    return true;
}
} // namespace Zabbix
