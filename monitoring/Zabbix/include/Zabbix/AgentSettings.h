#pragma once
// Section [ZBX] of the program's settings file as the agent reads it at each start, and the hosts that
// may open passive-check connections.

#include "Containers/KernelSettings.h"
#include "common/Setting.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zabbix
{
// The section of the agent's settings (and of its log's) in the program's settings file, where the kernel
// reads the monitoring switch.
inline constexpr const char* kSettingsSection = TS::KernelSettings::MonitoringSection;
// The address entries that stand for every address: "*" as BindAddress listens on all of them, and either
// in ServerAddresses allows every host.
inline constexpr std::string_view kEveryAddress = "*";
inline constexpr std::string_view kAnyAddress = "0.0.0.0";

// Peers allowed to connect: exact dotted-address texts, or every host once "*" or "0.0.0.0" is listed.
class CAllowedHosts
{
public:
    void Clear();
    // Clears, then keeps the entries in order up to the first "*" or "0.0.0.0", which allows every host.
    void Assign(const std::vector<std::string>& entries);
    // True for every host when allowed so; else when an entry equals the address byte for byte.
    bool IsAllowed(const std::string& address) const;

private:
    std::vector<std::string> m_hosts;
    bool m_anyHost = false;
};

// Largest number of passive workers (one thread each); a larger MaxConnections is cut to it.
inline constexpr uint32_t kMaxPassiveWorkers = 256;

// The agent's table of its settings in [ZBX] (the switch and the gate's start time-out there are the
// kernel's): the kinds of check (1 on), the servers allowed to ask (the first one takes the active
// checks; "*" or "0.0.0.0" allows every host), the server's port and the listener's address and port (0:
// not specified), the passive workers, a silent peer's time-out (seconds, at most an hour), the
// separator of listed values, the host name (default: the program's name) and the retry period of the
// active checks' list (seconds, at most a day).
namespace AgentSettingKeys
{
inline constexpr common::Setting ActiveEnabled{kSettingsSection, "ActiveEnabled", "1"};
inline constexpr common::Setting PassiveEnabled{kSettingsSection, "PassiveEnabled", "0"};
inline constexpr common::Setting ServerAddresses{kSettingsSection, "ServerAddresses", ""};
inline constexpr common::Setting ServerPort{kSettingsSection, "ServerPort", "10151", {0, 65535}};
inline constexpr common::Setting BindAddress{kSettingsSection, "BindAddress", "*"};
inline constexpr common::Setting BindPort{kSettingsSection, "BindPort", "10150", {0, 65535}};
inline constexpr common::Setting MaxConnections{kSettingsSection, "MaxConnections", "10", {0, INT32_MAX}};
inline constexpr common::Setting ConnectionTmo{kSettingsSection, "ConnectionTmo", "5", {0, 3600}};
inline constexpr common::Setting Separator{kSettingsSection, "Sep", ","};
inline constexpr common::Setting HostName{kSettingsSection, "Hostname", ""};
inline constexpr common::Setting ListRetry{
    kSettingsSection, "PeriodicDiagnosticsReceiveRetry", "120", {0, 86400}};
} // namespace AgentSettingKeys

// What the agent reads from [ZBX]; the values a default-made one holds are the defaults of its keys.
struct CAgentSettings
{
    bool activeEnabled = common::DefaultNumber(AgentSettingKeys::ActiveEnabled) == 1;
    bool passiveEnabled = common::DefaultNumber(AgentSettingKeys::PassiveEnabled) == 1;
    CAllowedHosts allowedHosts;
    std::string serverAddress; // first entry of ServerAddresses: the active checks' server
    int32_t serverPort = static_cast<int32_t>(common::DefaultNumber(AgentSettingKeys::ServerPort));
    std::string bindAddress{AgentSettingKeys::BindAddress.defaultText};
    uint16_t bindPort = static_cast<uint16_t>(common::DefaultNumber(AgentSettingKeys::BindPort));
    uint32_t maxConnections = static_cast<uint32_t>(common::DefaultNumber(AgentSettingKeys::MaxConnections));
    uint32_t connectionTimeout =
        static_cast<uint32_t>(common::DefaultNumber(AgentSettingKeys::ConnectionTmo));
    std::string separator = AgentSettingKeys::Separator.defaultText;
    std::string hostName;
    uint32_t listRetry = static_cast<uint32_t>(common::DefaultNumber(AgentSettingKeys::ListRetry)); // seconds
};

// Reads [ZBX] of the settings file into `settings` (host name defaulting to `programName`). The first
// failing check stores nothing and answers false with its text in `error`. Replaced values (a retry
// period or a time-out of 0, too many connections) are reported as Warning 22 in the main log.
bool ReadAgentSettings(const std::string& settingsPath, const std::string& programName,
                       CAgentSettings& settings, std::string& error);
} // namespace Zabbix
