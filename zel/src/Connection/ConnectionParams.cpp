// The connection's own settings, read into the records handed to the network library.

#include "platform/Socket.h"

#include <string.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "Connection/EntryPoint.h"
#include "Settings/Ini.h"
#include "System/NetworkName.h"

namespace
{
constexpr uint16_t DEFAULT_CHECK_TMO = 60;
constexpr int32_t DEFAULT_PACKETS_SIZE = 8192;
constexpr int32_t DEFAULT_RECV_QUEUE_SIZE = 250;
constexpr int NAGLE_ATTEMPTS = 3;
constexpr std::chrono::milliseconds NAGLE_PAUSE{500};

// Copies at most room - 1 characters and terminates the field.
void CopyField(char* field, size_t room, const std::string& text)
{
    const size_t n = std::min(text.size(), room - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

constexpr common::Range PORT_RANGE{1, 65535};      // what a port can be; 0 written out is none
constexpr common::Range CHECK_TMO_RANGE{0, 65535}; // seconds; 0 takes the default
constexpr common::Range NON_NEGATIVE{0, INT32_MAX};
constexpr common::Range POSITIVE{1, INT32_MAX};

// The settings reader answers atoi's value as unsigned 32 bits; the signed value is what was written.
int32_t SignedInt(const libv::Ini& ini, const char* section, const char* key, int32_t defaultValue)
{
    return static_cast<int32_t>(ini.getInt(section, key, defaultValue));
}

// True for a text that is an IPv4 address in dotted form.
bool IsDottedAddress(const std::string& text)
{
    Platform::Ipv4Address parsed = 0;
    return Platform::ParseIpv4Classic(text, parsed);
}
} // namespace

void NetworkRecords::Build(const char* settingsFile)
{
    connection = xw_crypto_params{};
    transport = xw_connection_params{};
    connection.version = 1;
    connection.create_context = 1;
    connection.provider_choice = 2;
    strncpy2(connection.provider_settings_file, settingsFile != nullptr ? settingsFile : "");
    connection.context_usage = 4;
    connection.credential_source = 2;
    strncpy2(connection.context_settings_file, settingsFile != nullptr ? settingsFile : "");
    transport.reserved = 1;
    transport.mode = XW_CONNECT_MODE_RECORD;
    transport.server = reinterpret_cast<xw_server_params*>(&server);
}

bool cTCPEntryPoint::fill_connection_params(const char* info, const char* section,
                                            CONNECTION_PARAMS_INFO_EX2& record)
{
    const libv::Ini ini(info != nullptr ? info : "");
    const char* s = section != nullptr ? section : "";

    std::string address = ini.getString(s, "server_ip_address", "127.0.0.1");
    libv::NetworkName name = libv::NetworkName::CreateName(address);
    if (name.ConvertToIpAddress())
    {
        if (name.GetAsString() != address)
        {
            log("Address resolved: \"%s\" -> \"%s\".", address.c_str(), name.GetAsString().c_str());
            address = name.GetAsString().substr(0, 127);
        }
    }
    else if (!IsDottedAddress(address))
    {
        // Taken as it stands the text would become the all-ones address: refuse it by name instead.
        char text[256];
        std::snprintf(text, sizeof text, "Cannot resolve server address '%s'", address.c_str());
        set_last_error(text);
        log("%s", text);
        return false;
    }

    record.version = 3;
    // A time-out or size outside its range takes its default, with a line in the log naming it.
    const auto orDefault = [&](const char* key, int64_t defaultValue, common::Range range)
    {
        std::string message;
        if (const std::optional<int64_t> value = ini.getRanged(s, key, defaultValue, range, message))
            return static_cast<int32_t>(*value);
        warn(message + "; " + std::to_string(defaultValue) + " used");
        return static_cast<int32_t>(defaultValue);
    };
    const int32_t checkTmo = orDefault("check_tmo", DEFAULT_CHECK_TMO, CHECK_TMO_RANGE);
    record.check_tmo = checkTmo == 0 ? DEFAULT_CHECK_TMO : static_cast<uint16_t>(checkTmo);
    connect_timeout_ms_ = uint64_t{record.check_tmo} * 1000;

    record.address = Platform::Ipv4AddressOrNone(address);

    // A port outside its range names another server: refused, never cut to 16 bits.
    const std::optional<int32_t> port = read_port(ini, s);
    if (!port)
        return false;
    record.port = *port;
    if (record.port == 0)
    {
        // Missing, empty or 0: named by its key and file, as a port out of range is.
        set_last_error(
            ("Server port cannot be NULL ([" + std::string(s) + "] port of " + ini.getFile() + ")").c_str());
        return false;
    }

    record.proxy = nullptr;
    if (SignedInt(ini, s, "use_proxy", 0) == 1)
    {
        const std::string proxySection = ini.getString(s, "proxy_settings", s);
        record.proxy = new PROXY_SETTINGS_INFO{};
        if (!fill_proxy_settings(info, proxySection.c_str(), *record.proxy))
        {
            free_connection_params(record);
            return false;
        }
    }

    record.packets_tmo = orDefault("packets-tmo", 0, NON_NEGATIVE);
    record.packets_size = orDefault("packets-size", DEFAULT_PACKETS_SIZE, POSITIVE);
    const std::string interfaceIp = ini.getString(s, "InterfaceIP");
    if (!interfaceIp.empty())
        CopyField(record.InterfaceIP, sizeof record.InterfaceIP, interfaceIp);
    record.RecvQueueSize = orDefault("RecvQueueSize", DEFAULT_RECV_QUEUE_SIZE, NON_NEGATIVE);
    record.AutoHeartbeat = SignedInt(ini, s, "AutoHeartbeat", 0);
    return true;
}

std::optional<int32_t> cTCPEntryPoint::read_port(const libv::Ini& ini, const char* section)
{
    std::string message;
    const std::optional<int64_t> port = ini.getRanged(section, "port", 0, PORT_RANGE, message);
    if (!port)
    {
        // 0 written out names no port, as an absent value does: the caller says so in its own words.
        if (common::ReadRanged(ini.getString(section, "port"), {0, 0}).status == common::RangedStatus::Taken)
            return 0;
        set_last_error(message.c_str());
        log("%s", message.c_str());
        return std::nullopt;
    }
    return static_cast<int32_t>(*port);
}

bool cTCPEntryPoint::fill_proxy_settings(const char* info, const char* section, PROXY_SETTINGS_INFO& record)
{
    const libv::Ini ini(info != nullptr ? info : "");
    const char* s = section != nullptr ? section : "";
    record.version = 1;
    // The network library uses the proxy of a record only when this word says so; the record is made
    // only for a connection that asked for its proxy.
    record.use = 1;
    record.address = Platform::Ipv4AddressOrNone(ini.getString(s, "proxy_ip_address", "127.0.0.1"));
    const std::optional<int32_t> port = read_port(ini, s);
    if (!port)
        return false;
    record.port = *port;
    record.protocol = SignedInt(ini, s, "protocol", 0);
    record.get_password = SignedInt(ini, s, "get_password", 0);
    CopyField(record.user_name, sizeof record.user_name, ini.getString(s, "user_name"));
    std::string password = ini.getString(s, "user_password");
    CopyField(record.user_password, sizeof record.user_password, password);
    explicit_bzero(password.data(), password.size());
    return true;
}

void cTCPEntryPoint::free_connection_params(CONNECTION_PARAMS_INFO_EX2& record)
{
    if (record.proxy != nullptr)
    {
        explicit_bzero(record.proxy, sizeof *record.proxy);
        delete record.proxy;
        record.proxy = nullptr;
    }
}

void cTCPEntryPoint::DisableNagleAlgorithm(xw_connection* handle)
{
    for (int attempt = 1;; ++attempt)
    {
        log("Turning on TCP_NODELAY for connection 0x%08X...",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle) & 0xFFFFFFFFu));
        char text[100] = {};
        if (xw_set_connection_param(handle, XW_TCP_PARAM_TCP_NODELAY, 1, 0, 0, text, sizeof text) != 0)
        {
            log("TCP_NODELAY successfully set.");
            return;
        }
        log("Attempt to turn on TCP_NODELAY failed with error \"%s\".",
            text[0] != '\0' ? text : "unknown error");
        if (attempt == NAGLE_ATTEMPTS)
        {
            log("Failed to set TCP_NODELAY.");
            return;
        }
        std::this_thread::sleep_for(NAGLE_PAUSE);
    }
}
