#pragma once
// The [proxy] section of a settings file: reading (with the migration of the older password-mode key
// and of passwords kept in clear) and writing (the password always sealed).

#include "xw_link/ProxySettings.h"

#include <cstddef>
#include <string>

namespace xw_link
{
// Fills the record (its version decides whether the host name is kept) from the file's [proxy]
// section. The older key take-name-password-from-ini-file becomes get-password-mode; a password found
// in clear is rewritten sealed. A proxy-port outside 0..65535 is never cut to 16 bits: the record then
// holds no port (0). False when a sealed password cannot be opened (the password is then
// empty) or the record's version is not 1 or 29.
bool ReadProxySection(const std::string& file, xw_proxy_settings& record);

// The [proxy] proxy-port as a port: 0..65535, 0 when it is absent or empty. False for any other value,
// with the text naming the file, section, key and range in error; the port is then 0.
bool ReadProxyPort(const std::string& file, int32_t& port, std::string& error);

// Writes the section from the record. The password is stored sealed; when it cannot be sealed it is
// not stored at all, and false is returned with the reason in error.
bool WriteProxySection(const std::string& file, const xw_proxy_settings& record, std::string& error);

// "IPv4" 2, "IPv6" 23, anything else ("both") 0.
int ProxyAddressFamily(const std::string& ipVersion);

// A version-1 record ends after the password: it has neither host name nor address family.
inline constexpr size_t PROXY_RECORD_SIZE_1 = offsetof(xw_proxy_settings, host_name);

// The bytes a caller's record of that version holds; 0 for a version that is not 1 or 29.
size_t ProxyRecordSize(int32_t version);

// Copies a caller's record into the long form, reading only what its version holds (the rest zero);
// false, with nothing read past the version, when the record is unreadable or of another version.
bool CopyProxyRecordIn(const xw_proxy_settings* from, xw_proxy_settings& to);

// Copies the long form back into a caller's record of version 1 or 29, writing only what that version
// holds and keeping its version.
void CopyProxyRecordOut(const xw_proxy_settings& from, xw_proxy_settings& to);
} // namespace xw_link
