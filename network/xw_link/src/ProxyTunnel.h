#pragma once
// The tunnels through a proxy, built over a socket already connected to the proxy: HTTP CONNECT
// (optionally with Basic authentication) and SOCKS5 (RFC 1928, with RFC 1929 user name and password).

#include "xw_link/ProxySettings.h"

#include <functional>
#include <string>

namespace xw_link
{
// Where the tunnel leads: the trading server.
struct TunnelTarget
{
    uint32_t address = 0; // IPv4 in network order; 0 uses host
    std::string host;
    uint16_t port = 0;
    int family = 0; // 0 any, 2 IPv4, 23 IPv6
};

// Fills the user name and password of the record (kinds 3 and 4); false refuses.
using ProxyCredentialsSource = std::function<bool(xw_proxy_settings&)>;

struct TunnelResult
{
    bool ok = false;
    int status = 0; // -5 for answer time-outs and read failures of the HTTP proxy, else -3 on failure
    std::string error;
};

// Limits of what is read from a proxy.
inline constexpr size_t HTTP_ANSWER_LIMIT = 4096;
inline constexpr size_t SOCKS_NAME_LIMIT = 255;

// Builds the tunnel of proxy.kind over fd (blocking or not). Credentials are asked from the source
// when the kind needs them and the record's password mode is 0. checkTimeoutSeconds bounds each wait
// for an answer (0: 150 seconds). The proxy's user name, password and host name are wiped from the
// record afterwards, whatever the outcome.
TunnelResult EstablishProxyTunnel(int fd, xw_proxy_settings& proxy, const TunnelTarget& target,
                                  const ProxyCredentialsSource& credentials, int checkTimeoutSeconds);

// The tunnel of a connection on its connect thread: EstablishProxyTunnel with the credentials asked
// through the server record's callback or, without one, the user login dialog on the library's UI host.
TunnelResult EstablishConnectionTunnel(int fd, xw_proxy_settings& proxy, const TunnelTarget& target,
                                       xw_proxy_credentials_callback callback, void* parentWindow,
                                       uint16_t languageId, int checkTimeoutSeconds);

// The SOCKS5 exchange alone, with the credentials already known (kind 3) or none (kind 2).
TunnelResult EstablishSocks5Tunnel(int fd, int kind, const std::string& userName, const std::string& password,
                                   const TunnelTarget& target, const std::string& proxyText,
                                   int checkTimeoutSeconds);

// The proxy's address as the texts name it: "a.b.c.d:port", or the host name and port.
std::string ProxyAddressText(const xw_proxy_settings& proxy);

// The one-line description of a connection's proxy.
std::string ProxyDescription(const xw_proxy_settings& proxy);
} // namespace xw_link
