/*
 * Converts portal names to connection section names and back, and logs the two end points of a
 * portal's connection. Both address readers go through one helper that takes the library's getter
 * as a parameter, and the log message is built once both have succeeded.
 */
#include "NameTables/PortalSections.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Syslog/SyslogData.h"

#include "zel/Connection.h"

#include <cstring>
#include <stdexcept>

namespace TS
{
std::string MakePortalConnectSection(const std::string& portalName)
{
    return PortalSectionPrefix + portalName;
}

std::string PortalNameOfSection(const std::string& sectionName)
{
    // Without this check a short name would make substr throw with a less telling message. A name
    // of exactly the prefix length gives an empty portal name.
    if (sectionName.size() < PortalSectionPrefixLength)
        throw std::out_of_range("portal section name shorter than \"" + std::string(PortalSectionPrefix) +
                                "\": \"" + sectionName + "\"");
    return sectionName.substr(PortalSectionPrefixLength);
}

bool GetConnectionAddress(ConnectionAddressGetter getter, uint32_t connection, std::string& address,
                          uint32_t& port)
{
    constexpr uint32_t BufferSize = 32;
    // The outputs are reset before the getter runs, so a failed call leaves an empty address and
    // port 0 instead of old values.
    address.clear();
    port = 0;
    char buffer[BufferSize] = {};
    int localPort = 0;
    if (getter(connection, buffer, BufferSize, &localPort) != 0)
        return false;
    // The getter may fill the whole buffer: never read past it.
    address.assign(buffer, strnlen(buffer, BufferSize));
    port = static_cast<uint32_t>(localPort);
    return true;
}

bool GetConnectionSourceAddress(uint32_t connection, std::string& address, uint32_t& port)
{
    return GetConnectionAddress(zel_get_source_ip, connection, address, port);
}

bool GetConnectionDestAddress(uint32_t connection, std::string& address, uint32_t& port)
{
    return GetConnectionAddress(zel_get_dest_ip, connection, address, port);
}

int LogPortalConnectionPoints(uint32_t connection, const std::string& portalKind,
                              const std::string& portalName)
{
    std::string sourceAddress;
    std::string destAddress;
    uint32_t sourcePort = 0;
    uint32_t destPort = 0;
    // If the source address cannot be read, the destination is not asked for. Either failure
    // returns 0 with nothing logged.
    if (!GetConnectionSourceAddress(connection, sourceAddress, sourcePort) ||
        !GetConnectionDestAddress(connection, destAddress, destPort))
        return 0;
    auto message = NewSyslogInfo(Syslog::Info::InfoPortalConnectionPoints, g_Syslog);
    // Each append takes ownership of the message and hands it back, so the result must be assigned
    // again before the next step.
    message = AppendSyslogParam(std::move(message), portalKind);
    message = AppendSyslogParam(std::move(message), portalName);
    message = AppendSyslogParam(std::move(message), sourceAddress);
    message = AppendSyslogParam(std::move(message), sourcePort);
    message = AppendSyslogParam(std::move(message), destAddress);
    message = AppendSyslogParam(std::move(message), destPort);
    CSyslog::Submit(std::move(message), g_Syslog);
    return 1;
}
} // namespace TS
