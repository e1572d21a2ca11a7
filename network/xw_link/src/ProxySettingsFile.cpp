/*
 * Moves proxy settings between the [proxy] section of a settings file and an xw_proxy_settings
 * record, and between the long record and the shorter form a caller may hold. The record's version
 * steers it all, so it must be set before a record is read into or copied to. Reading can also
 * write to the file, because older keys and clear passwords are migrated on the way. Sealing and
 * opening go through the ProxySecret functions, and the local password strings are wiped before
 * the section functions return.
 */
#include "ProxySettingsFile.h"

#include "ProxySecret.h"

#include "shlib/Profile.h"
#include "shlib/Search.h"

#include "common/RangedValue.h"

#include "platform/Socket.h"

#include <charconv>
#include <cstring>
#include <strings.h>

namespace xw_link
{
namespace
{
constexpr const char* SECTION = "proxy";

std::string GetString(const std::string& file, const char* key, const char* fallback = "")
{
    // A value has to fit these 1024 bytes. The buffer is wiped because the password is fetched
    // through here too.
    char buffer[1024];
    shlib::ProfileGetString(SECTION, key, fallback, buffer, sizeof(buffer), file.c_str());
    std::string value = buffer;
    WipeSecret(buffer, sizeof(buffer));
    return value;
}

bool KeyPresent(const std::string& file, const char* key)
{
    // A value that cannot be a default tells a missing key from an empty one.
    constexpr const char* ABSENT = "\x01\x02"
                                   "absent";
    return GetString(file, key, ABSENT) != ABSENT;
}

std::string UnsignedText(uint32_t value)
{
    // The longest value, 4294967295, has ten digits, so to_chars cannot run out of room. It writes
    // no NUL, hence the string is built from the end pointer.
    char text[16];
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    return std::string(text, end);
}
} // namespace

int ProxyAddressFamily(const std::string& ipVersion)
{
    // Case is ignored, so "ipv6" gives 23 as well.
    if (strcasecmp(ipVersion.c_str(), "IPv4") == 0)
        return 2;
    if (strcasecmp(ipVersion.c_str(), "IPv6") == 0)
        return 23;
    return 0;
}

size_t ProxyRecordSize(int32_t version)
{
    // 0 marks an unknown version; both copy functions test for it before they copy anything.
    return version == XW_PROXY_VERSION_1    ? PROXY_RECORD_SIZE_1
           : version == XW_PROXY_VERSION_29 ? sizeof(xw_proxy_settings)
                                            : 0;
}

bool CopyProxyRecordIn(const xw_proxy_settings* from, xw_proxy_settings& to)
{
    // Cleared before any check, so a refused record leaves the target all zero.
    std::memset(&to, 0, sizeof to);
    // The version is probed on its own first, because the size to check next depends on it.
    if (from == nullptr || !shlib::IsReadableMemory(from, sizeof from->version))
        return false;
    const size_t size = ProxyRecordSize(from->version);
    if (size == 0 || !shlib::IsReadableMemory(from, size))
        return false;
    std::memcpy(&to, from, size);
    return true;
}

void CopyProxyRecordOut(const xw_proxy_settings& from, xw_proxy_settings& to)
{
    // Saved first, because the memcpy overwrites it: a version-1 target filled from a version-29
    // source would otherwise claim to be version 29.
    const int32_t version = to.version;
    const size_t size = ProxyRecordSize(version);
    if (size == 0)
        return;
    std::memcpy(&to, &from, size);
    to.version = version;
}

bool ReadProxyPort(const std::string& file, int32_t& port, std::string& error)
{
    constexpr common::Range PORT_RANGE{0, 65535};
    // Cleared up front, so the absent and the failing cases both leave 0.
    port = 0;
    const std::string text = GetString(file, "proxy-port");
    const common::RangedText read = common::ReadRanged(text, PORT_RANGE);
    if (read.status == common::RangedStatus::Absent)
        return true;
    if (read.status == common::RangedStatus::Taken)
    {
        port = static_cast<int32_t>(read.value);
        return true;
    }
    error = common::RangeMessage(file, SECTION, "proxy-port", text, PORT_RANGE, read.status);
    return false;
}

bool ReadProxySection(const std::string& file, xw_proxy_settings& record)
{
    // Tested before any field is set, so an unsupported record stays as it was passed.
    if (record.version != XW_PROXY_VERSION_1 && record.version != XW_PROXY_VERSION_29)
        return false;
    const char* path = file.c_str();
    record.use = shlib::ProfileGetInt(SECTION, "use-proxy", 0, path);
    record.kind = shlib::ProfileGetInt(SECTION, "proxy-protocol", 2, path);
    std::string portError;
    // A bad port does not fail the whole read: result and text are dropped and the port stays 0.
    ReadProxyPort(file, record.port, portError);
    std::string server = GetString(file, "proxy-server-ip-address");
    if (server.size() > sizeof(record.host_name) - 1)
        server.resize(sizeof(record.host_name) - 1);

    if (KeyPresent(file, "take-name-password-from-ini-file"))
    {
        // The old value must be in the record before the writes below replace its key. Any
        // non-zero number counts as 1, so 5 is stored as "1".
        record.password_mode =
            shlib::ProfileGetInt(SECTION, "take-name-password-from-ini-file", 0, path) != 0 ? 1 : 0;
        shlib::ProfileWriteString(SECTION, "take-name-password-from-ini-file", nullptr, path);
        shlib::ProfileWriteString(SECTION, "get-password-mode", record.password_mode ? "1" : "0", path);
    }
    else
        record.password_mode = shlib::ProfileGetInt(SECTION, "get-password-mode", 0, path);

    CopyField(record.user_name, sizeof(record.user_name), GetString(file, "proxy-user-name"));
    std::string stored = GetString(file, "proxy-user-password");
    std::string password;
    bool wasSealed = false;
    // A failure does not stop the read: the empty password clears the record's field, the address
    // is still filled in, and the final return reports it.
    const bool opened = OpenProxyPassword(file, stored, password, wasSealed);
    CopyField(record.password, sizeof(record.password), password);
    if (opened && !wasSealed && !password.empty())
    {
        // A password left in clear by an earlier settings file is sealed at once.
        std::string sealed;
        std::string error;
        if (SealProxyPassword(file, password, sealed, error))
            shlib::ProfileWriteString(SECTION, "proxy-user-password", sealed.c_str(), path);
    }
    WipeSecret(stored);
    WipeSecret(password);

    record.address_family = ProxyAddressFamily(GetString(file, "ip-version", "both"));
    record.address = 0;
    // Cleared for version 1 too, so the caller must pass a full-size record whatever its version.
    std::memset(record.host_name, 0, sizeof(record.host_name));
    Platform::Ipv4Address dotted = 0;
    // A dotted address is stored as a number. Otherwise version 29 keeps the name for later, while
    // version 1 has no room for one and must resolve it now.
    if (Platform::ParseIpv4(server, dotted))
        record.address = dotted;
    else if (record.version == XW_PROXY_VERSION_29)
        CopyField(record.host_name, sizeof(record.host_name), server);
    else if (!server.empty())
        Platform::ResolveIpv4(server, record.address);
    return opened;
}

bool WriteProxySection(const std::string& file, const xw_proxy_settings& record, std::string& error)
{
    error.clear();
    const char* path = file.c_str();
    bool ok = shlib::ProfileWriteString(SECTION, "use-proxy", record.use ? "1" : "0", path);
    // The write stands before "&& ok" so that it runs even after an earlier one failed; the other
    // way round, one failure would skip the remaining keys.
    ok = shlib::ProfileWriteString(SECTION, "proxy-protocol",
                                   UnsignedText(static_cast<uint32_t>(record.kind)).c_str(), path) &&
         ok;
    ok = shlib::ProfileWriteString(SECTION, "proxy-port",
                                   UnsignedText(static_cast<uint32_t>(record.port)).c_str(), path) &&
         ok;
    std::string server;
    // A numeric address wins over a name. A version-1 record with address 0 writes an empty value.
    if (record.address != 0)
        server = Platform::Ipv4Text(record.address);
    else if (record.version == XW_PROXY_VERSION_29)
        server.assign(record.host_name, strnlen(record.host_name, sizeof(record.host_name)));
    ok = shlib::ProfileWriteString(SECTION, "proxy-server-ip-address", server.c_str(), path) && ok;
    ok = shlib::ProfileWriteString(SECTION, "get-password-mode",
                                   UnsignedText(static_cast<uint32_t>(record.password_mode)).c_str(), path) &&
         ok;
    // strnlen bounds the read, since a completely filled field may have no NUL.
    const std::string user(record.user_name, strnlen(record.user_name, sizeof(record.user_name)));
    ok = shlib::ProfileWriteString(SECTION, "proxy-user-name", user.c_str(), path) && ok;
    std::string password(record.password, strnlen(record.password, sizeof(record.password)));
    std::string sealed;
    // An empty password needs no key: sealing is skipped and the value is written empty.
    if (!password.empty() && !SealProxyPassword(file, password, sealed, error))
    {
        // Never stored in clear: without a key the password is left out.
        shlib::ProfileWriteString(SECTION, "proxy-user-password", "", path);
        ok = false;
    }
    else
        ok = shlib::ProfileWriteString(SECTION, "proxy-user-password", sealed.c_str(), path) && ok;
    WipeSecret(password);
    // A reason already given by sealing is kept; this text covers failed writes.
    if (!ok && error.empty())
        error = "The settings file \"" + file + "\" cannot be written";
    return ok;
}
} // namespace xw_link
