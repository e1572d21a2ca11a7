#pragma once
// Settings section names of portals ("pt_connect_" and the portal name) and the end points of an open
// connection of the client library.

#include "foundation/IniFile/SettingsSections.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace TS
{
namespace Detail
{
// The settings file's "pt_connect" (Library::Ini::Sections::PortalConnect) followed by '_'.
struct PortalPrefixText
{
    char text[sizeof(Library::Ini::Sections::PortalConnect) + 1] = {};
};
constexpr PortalPrefixText MakePortalPrefix()
{
    PortalPrefixText prefix;
    constexpr std::size_t length = sizeof(Library::Ini::Sections::PortalConnect) - 1;
    for (std::size_t i = 0; i < length; ++i)
        prefix.text[i] = Library::Ini::Sections::PortalConnect[i];
    prefix.text[length] = '_';
    return prefix;
}
inline constexpr PortalPrefixText PortalPrefix = MakePortalPrefix();
} // namespace Detail

// "pt_connect_", the prefix of every portal's settings section.
inline constexpr const char* PortalSectionPrefix = Detail::PortalPrefix.text;
inline constexpr std::size_t PortalSectionPrefixLength = sizeof(Library::Ini::Sections::PortalConnect);

// Keys of a portal's section that the roll-out writes and the kernel's table lists (with their defaults
// and ranges, Containers/KernelSettings.h): the server's address and port, and the data sender's pause
// in milliseconds.
inline constexpr char ServerAddressKey[] = "server_ip_address";
inline constexpr char ServerPortKey[] = "Port";
inline constexpr char SenderSleepKey[] = "sender_sleep_tmo";

// "pt_connect_" followed by the portal name as written.
std::string MakePortalConnectSection(const std::string& portalName);
// The section name without its first 11 characters; std::out_of_range for a shorter name.
std::string PortalNameOfSection(const std::string& sectionName);

// A client-library address getter (zel_get_source_ip, zel_get_dest_ip): 0 on success.
using ConnectionAddressGetter = uint32_t (*)(uint32_t connection, char* address, uint32_t size, int* port);

// Reads one end point through the getter. True with the address and port filled in; false with the
// address empty and the port 0.
bool GetConnectionAddress(ConnectionAddressGetter getter, uint32_t connection, std::string& address,
                          uint32_t& port);
// The local end point of the connection.
bool GetConnectionSourceAddress(uint32_t connection, std::string& address, uint32_t& port);
// The trading server's end point of the connection.
bool GetConnectionDestAddress(uint32_t connection, std::string& address, uint32_t& port);
// Reads both end points and writes Info 48 ("[INFO] <kind> portal '<name>' connected: [a:p]->[a:p].");
// 1 when both were read, 0 (and nothing written) otherwise. The kind is "Data" or "Trans".
int LogPortalConnectionPoints(uint32_t connection, const std::string& portalKind,
                              const std::string& portalName);
} // namespace TS
