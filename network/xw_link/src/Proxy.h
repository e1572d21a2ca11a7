#pragma once
// The proxy part of the transport as the connect thread sees it: whether a connection reaches its server
// through a proxy, and the tunnel built over the socket connected to the proxy (HTTP CONNECT or SOCKS5).

#include "Connection.h"

#include <string>

namespace xw_link
{
struct ProxyTarget
{
    std::string host;
    uint32_t address = 0; // IPv4 in network order; 0 uses host
    int32_t port = 0;
    int family = 0;
};

// True, with the proxy's address, when the connection uses a proxy.
bool ProxyInUse(const _vtcp_connection& connection, ProxyTarget& target);
// Builds the tunnel to the server over the connected socket; records its own error on failure.
IoResult BuildProxyTunnel(_vtcp_connection& connection, int socket);
// Wipes the user name and password of the connection's proxy record once no tunnel needs them. The
// proxy's address and host name stay for the description of the connection's proxy.
void ForgetProxySecrets(_vtcp_connection& connection);
// Wipes the whole proxy record (the connection is being destroyed).
void WipeProxyRecord(_vtcp_connection& connection);
} // namespace xw_link
