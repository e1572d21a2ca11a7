/*
 * Reads the connection's proxy record to tell where the proxy is, builds the tunnel through it and
 * wipes the record's secrets. The record may be absent, which means no proxy; BuildProxyTunnel
 * needs it present, so ProxyInUse has to be asked first. ForgetProxySecrets must wait until no
 * further tunnel is to be built, since each one copies the credentials from the record.
 */
#include "Proxy.h"
#include "ProxyTunnel.h"
#include "xw_link/ProxySettings.h"

#include "platform/Socket.h"

#include <cstring>
#include <string.h>

namespace xw_link
{
namespace
{
// Address families of the records (Windows numbering) against the socket layer's.
int SocketFamily(int32_t recordFamily)
{
    return recordFamily == 2    ? Platform::Ipv4Family
           : recordFamily == 23 ? Platform::Ipv6Family
                                : Platform::AnyFamily;
}

int RecordFamily(int socketFamily)
{
    return socketFamily == Platform::Ipv4Family ? 2 : socketFamily == Platform::Ipv6Family ? 23 : 0;
}
} // namespace

bool ProxyInUse(const _vtcp_connection& connection, ProxyTarget& target)
{
    const xw_proxy_settings* proxy = connection.settings.proxyRecord.get();
    if (proxy == nullptr || proxy->use == 0)
        return false;
    target.address = proxy->address;
    // Records before version 29 are taken as IPv4 without a host name. The length is bounded
    // because the name may fill its field without a terminator.
    target.host = proxy->version >= 29
                      ? std::string(proxy->host_name, strnlen(proxy->host_name, sizeof proxy->host_name))
                      : std::string();
    // Only the low 16 bits count: 65616 gives port 80.
    target.port = proxy->port & 0xFFFF;
    target.family = proxy->version >= 29 ? SocketFamily(proxy->address_family) : Platform::Ipv4Family;
    return true;
}

void ForgetProxySecrets(_vtcp_connection& connection)
{
    if (xw_proxy_settings* proxy = connection.settings.proxyRecord.get())
    {
        // explicit_bzero is used because a plain memset may be optimised away.
        explicit_bzero(proxy->user_name, sizeof proxy->user_name);
        explicit_bzero(proxy->password, sizeof proxy->password);
    }
}

void WipeProxyRecord(_vtcp_connection& connection)
{
    if (xw_proxy_settings* proxy = connection.settings.proxyRecord.get())
        explicit_bzero(proxy, sizeof *proxy);
}

IoResult BuildProxyTunnel(_vtcp_connection& connection, int socket)
{
    const ServerSettings& settings = connection.settings;
    // The tunnel wipes the secrets of the record it uses, so it gets a copy; the copy is wiped after.
    xw_proxy_settings record = *settings.proxyRecord;
    const TunnelTarget target{settings.address, settings.host, static_cast<uint16_t>(settings.port),
                              RecordFamily(settings.family)};
    const TunnelResult result =
        EstablishConnectionTunnel(socket, record, target, settings.credentials, connection.parentWindow,
                                  connection.language.languageId, settings.checkTmo);
    // Wiped before the result is looked at, so success and failure both leave no copy behind.
    explicit_bzero(&record, sizeof record);
    if (result.ok)
        return IoResult::Success();
    connection.SetError(result.status, 0, "%s", result.error.c_str());
    return IoResult::Of(result.status);
}
} // namespace xw_link
