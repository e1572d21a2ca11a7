#include "Proxy.h"

namespace xw_link
{
bool ProxyInUse(const _vtcp_connection&, ProxyTarget&)
{
    // No proxy protocol is linked into the transport yet: every connection goes straight to its server.
    return false;
}

IoResult BuildProxyTunnel(_vtcp_connection&, int) { return IoResult::Success(); }
} // namespace xw_link
