#pragma once
// Section [ZBX] of the program's settings file as the agent reads it at each start, and the hosts that
// may open passive-check connections.

#include "Containers/KernelSettings.h"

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

// What the agent reads from [ZBX]; the values a default-made one holds are the defaults of its keys.
struct CAgentSettings
{
    bool activeEnabled = true;
    bool passiveEnabled = false;
    CAllowedHosts allowedHosts;
    std::string serverAddress; // first entry of ServerAddresses: the active checks' server
    int32_t serverPort = 10151;
    std::string bindAddress{kEveryAddress};
    uint16_t bindPort = 10150;
    uint32_t maxConnections = 10;
    uint32_t connectionTimeout = 5; // seconds
    std::string separator = ",";
    std::string hostName;
    uint32_t listRetry = 120; // seconds
};

// Reads [ZBX] of the settings file into `settings` (host name defaulting to `programName`). The first
// failing check stores nothing and answers false with its text in `error`. Replaced values (a retry
// period or a time-out of 0, too many connections) are reported as Warning 22 in the main log.
bool ReadAgentSettings(const std::string& settingsPath, const std::string& programName,
                       CAgentSettings& settings, std::string& error);
} // namespace Zabbix
