// Reading a connection's server settings: section [connect] of a settings file (mode 2), a server record
// given by the caller (mode 4) or returned by the caller's supplier (mode 5).

#include "Settings.h"
#include "ProxySettingsFile.h"
#include "xw_link/ProxySettings.h"

#include "shlib/Cp1251Literal.h"
#include "shlib/Profile.h"
#include "shlib/Search.h"
#include "shlib/Text.h"

#include "common/RangedValue.h"

#include "platform/Socket.h"

#include <cstring>
#include <strings.h>

namespace xw_link
{
namespace
{
using shlib::Cp1251;

constexpr const char* CONNECT_SECTION = "connect";

// The record versions the transport takes, all laid out like version 29.
bool KnownVersion(int32_t version)
{
    return version == 1 || version == 26 || version == 27 || version == 28 || version == 29;
}

std::string FieldText(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size - 1));
}

int FamilyOfRecord(int32_t family)
{
    if (family == 2)
        return Platform::Ipv4Family;
    if (family == 23)
        return Platform::Ipv6Family;
    return Platform::AnyFamily;
}

// Only versions 28 and 29 take a proxy record; the connection keeps its own copy of it, read as far as
// the record's version goes. False for a proxy record that is not version 1 or 29.
bool TakeProxyRecord(const xw_server_params& record, ServerSettings& settings)
{
    if (record.version < 28 || record.proxy == nullptr)
        return true;
    auto copy = std::make_shared<xw_proxy_settings>();
    if (!CopyProxyRecordIn(record.proxy, *copy))
        return false;
    settings.proxy = record.proxy;
    settings.proxyRecord = std::move(copy);
    return true;
}

void FromRecord(const xw_server_params& record, ServerSettings& settings)
{
    settings.checkTmo = static_cast<uint16_t>(record.check_tmo);
    settings.address = record.address;
    settings.port = record.port;
    if (record.version >= 26)
        settings.host = FieldText(record.host_name, sizeof record.host_name);
    if (record.version >= 27)
    {
        settings.packetsSize = record.packets_size;
        settings.packetsTmo = record.packets_tmo < 0 ? 0 : record.packets_tmo;
    }
    if (record.version >= 28)
    {
        settings.interfaceIp = FieldText(record.interface_ip, sizeof record.interface_ip);
        settings.recvQueueSize = record.recv_queue_size;
        settings.autoHeartbeat = record.auto_heartbeat;
    }
    if (record.version >= 29)
    {
        settings.family = FamilyOfRecord(record.address_family);
        settings.credentials = record.credentials;
    }
}

bool ReadRecord(const xw_server_params* record, ServerSettings& settings, std::string& error)
{
    // The version decides how much of the record is read; all versions have version 29's size.
    if (record == nullptr || !shlib::IsReadableMemory(record, sizeof *record) ||
        !KnownVersion(record->version) || !TakeProxyRecord(*record, settings))
    {
        error = Cp1251<"Неверно указаны параметры соединения">;
        return false;
    }
    // Cut to 16 bits a port outside its range would name another server.
    if (record->port < 0 || record->port > 65535)
    {
        error = Format("The server port %d is outside 0..65535", record->port);
        return false;
    }
    FromRecord(*record, settings);
    return true;
}

// The value of the key within the range, the default when it is absent; false with the text naming the
// file, section, key and range for a value outside it.
bool ReadRanged(const char* file, const char* section, const char* key, int64_t defaultValue,
                common::Range range, int64_t& value, std::string& error)
{
    char text[256] = {};
    shlib::ProfileGetString(section, key, "", text, sizeof text, file);
    const common::RangedText read = common::ReadRanged(text, range);
    if (read.status == common::RangedStatus::Absent)
        value = defaultValue;
    else if (read.status == common::RangedStatus::Taken)
        value = read.value;
    else
    {
        error = common::RangeMessage(file, section, key, text, range, read.status);
        return false;
    }
    return true;
}

int FamilyOfText(const char* text)
{
    if (strncasecmp(text, "IPv4", 4) == 0)
        return Platform::Ipv4Family;
    if (strncasecmp(text, "IPv6", 4) == 0)
        return Platform::Ipv6Family;
    return Platform::AnyFamily;
}
} // namespace

bool ReadConnectSection(const char* file, ServerSettings& settings, std::string& error)
{
    // A file too big to read is named as such, not as one without a port.
    if (std::string refusal = shlib::ProfileFileError(file); !refusal.empty())
    {
        error = std::move(refusal);
        return false;
    }
    int64_t port = 0;
    // A port outside 1..65535 names another server or none: refused with the range a port can have. 0
    // written out is no port, as an absent one.
    char portText[256] = {};
    shlib::ProfileGetString(CONNECT_SECTION, "port", "", portText, sizeof portText, file);
    if (common::ReadRanged(portText, {0, 0}).status != common::RangedStatus::Taken &&
        !ReadRanged(file, CONNECT_SECTION, "port", 0, {1, 65535}, port, error))
        return false;
    if (port == 0)
    {
        error = Format("INI-file \"%s\". Can't read trade server port", file);
        return false;
    }
    char host[128] = {};
    shlib::ProfileGetString(CONNECT_SECTION, "trade-server-ip-address", "", host, sizeof host, file);
    if (host[0] == '\0')
    {
        error = Format("INI-file \"%s\". Can't read trade server IP address", file);
        return false;
    }
    settings.port = static_cast<int32_t>(port);
    settings.host = host;
    settings.address = 0;

    // Time-outs and sizes outside their ranges are refused by name; 0 is a size's default, as always.
    int64_t packetsTmo = 0;
    int64_t packetsSize = 0;
    int64_t checkTmo = 0;
    int64_t recvQueueSize = 0;
    if (!ReadRanged(file, CONNECT_SECTION, "packets-tmo", 0, {0, INT32_MAX}, packetsTmo, error) ||
        !ReadRanged(file, CONNECT_SECTION, "packets-size", DEFAULT_PACKETS_SIZE, {0, INT32_MAX}, packetsSize,
                    error) ||
        !ReadRanged(file, CONNECT_SECTION, "check-tmo", DEFAULT_CHECK_TMO, {0, 65535}, checkTmo, error) ||
        !ReadRanged(file, CONNECT_SECTION, "RecvQueueSize", DEFAULT_RECV_QUEUE_SIZE, {0, INT32_MAX},
                    recvQueueSize, error))
        return false;
    settings.packetsTmo = static_cast<int32_t>(packetsTmo);
    settings.packetsSize = packetsSize == 0 ? DEFAULT_PACKETS_SIZE : static_cast<int32_t>(packetsSize);
    settings.checkTmo = static_cast<uint16_t>(checkTmo);
    settings.cryptoMode = shlib::ProfileGetInt(CONNECT_SECTION, "crypto-mode", 0, file) == 1 ? 1 : 0;

    char interfaceIp[128] = {};
    shlib::ProfileGetString(CONNECT_SECTION, "InterfaceIP", "", interfaceIp, sizeof interfaceIp, file);
    settings.interfaceIp = interfaceIp;
    settings.recvQueueSize = static_cast<int32_t>(recvQueueSize);
    settings.autoHeartbeat = shlib::ProfileGetInt(CONNECT_SECTION, "AutoHeartbeat", 0, file);

    char family[16] = {};
    shlib::ProfileGetString(CONNECT_SECTION, "ip-version", "both", family, sizeof family, file);
    settings.family = FamilyOfText(family);
    return true;
}

SettingsResult ReadServerSettings(const xw_connection_params* params, ServerSettings& settings,
                                  char (&settingsFile)[SETTINGS_FILE_SIZE], std::string& error)
{
    settingsFile[0] = '\0';
    if (params == nullptr || !shlib::IsReadableMemory(params, sizeof *params))
    {
        error = Cp1251<"Неверно указаны параметры соединения">;
        return SettingsResult::Failed;
    }
    switch (params->mode)
    {
    case XW_CONNECT_MODE_SETTINGS_FILE:
    {
        const size_t length = strnlen(params->settings_file, sizeof params->settings_file);
        if (length == 0)
        {
            error = Cp1251<"Не указан INI-файл с настройками">;
            return SettingsResult::Failed;
        }
        if (length >= sizeof params->settings_file)
        {
            error = Cp1251<"Имя указанного INI-файла с настройками превышает допустимый размер">;
            return SettingsResult::Failed;
        }
        std::memcpy(settingsFile, params->settings_file, length);
        settingsFile[length] = '\0';
        if (!ReadConnectSection(settingsFile, settings, error))
            return SettingsResult::ConnectSectionFailed;
        if (int32_t proxyPort = 0; !ReadProxyPort(settingsFile, proxyPort, error))
            return SettingsResult::ConnectSectionFailed;
        // The proxy of a settings-file connection comes from the same file's [proxy] section. A sealed
        // password that cannot be opened is left empty: the proxy then refuses the credentials itself.
        auto proxy = std::make_shared<xw_proxy_settings>();
        proxy->version = XW_PROXY_VERSION_29;
        ReadProxySection(settingsFile, *proxy);
        settings.proxyRecord = std::move(proxy);
        return SettingsResult::Read;
    }
    case XW_CONNECT_MODE_RECORD:
        return ReadRecord(params->server, settings, error) ? SettingsResult::Read : SettingsResult::Failed;
    case XW_CONNECT_MODE_SUPPLIER:
    {
        if (params->supplier == nullptr)
        {
            error = Cp1251<"Не указан адрес функции обратного вызова для получения параметров соединения">;
            return SettingsResult::Failed;
        }
        xw_server_params* record = nullptr;
        if (params->supplier(params->supplier_user_data, &record) == 0 || record == nullptr)
        {
            error = Cp1251<"Не указаны параметры соединения">;
            return SettingsResult::Failed;
        }
        return ReadRecord(record, settings, error) ? SettingsResult::Read : SettingsResult::Failed;
    }
    default:
        error = Format(Cp1251<"Способ установления соединения %ld не поддерживается">,
                       static_cast<long>(params->mode));
        return SettingsResult::Failed;
    }
}
} // namespace xw_link
