// An HTTP proxy's answer to CONNECT, as a proxy may send it. The first byte chooses plain or Basic
// authentication; the rest is what the proxy sends. The tunnel is accepted or refused with a text,
// and the client reads the answer's header only: every byte after its blank line belongs to the
// tunnel and stays unread, and no more than the answer limit is ever read.
#include "ProxyReplyPeer.h"
#include "ProxyTunnel.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace xw_link;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool basic = (data[0] & 1) != 0;
    const std::string answer(reinterpret_cast<const char*>(data + 1), size - 1);
    ProxyReplyPeer peer(data + 1, size - 1);

    xw_proxy_settings proxy = {};
    proxy.version = XW_PROXY_VERSION_1;
    proxy.use = 1;
    proxy.address = htonl(0x7F000001);
    proxy.port = 3128;
    proxy.kind = basic ? XW_PROXY_HTTP_AUTH : XW_PROXY_HTTP;
    proxy.password_mode = XW_PROXY_PASSWORD_RECORD;
    std::strcpy(proxy.user_name, "trader");
    std::strcpy(proxy.password, "secret");
    TunnelTarget target;
    target.address = htonl(0x0A000001);
    target.port = 7001;

    const TunnelResult result = EstablishProxyTunnel(peer.ClientSocket(), proxy, target, nullptr, 1);
    if (result.ok != result.error.empty())
        std::abort();
    if (!result.ok && result.status != -3 && result.status != -5)
        std::abort();

    // The header ends at the first blank line within the limit; without one, the limit (or the
    // whole answer, when shorter) was read.
    const size_t end = answer.find("\r\n\r\n");
    size_t header = std::min(answer.size(), HTTP_ANSWER_LIMIT);
    if (end != std::string::npos && end + 4 <= HTTP_ANSWER_LIMIT)
        header = end + 4;
    else if (result.ok)
        std::abort(); // accepted without a complete header
    if (peer.Unread() != answer.substr(header))
        std::abort();
    return 0;
}
