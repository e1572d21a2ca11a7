// A SOCKS5 proxy's replies, as a proxy may send them: the method choice, the answer to the user name
// and password (when the first byte asks for them) and the reply to CONNECT with its bound address.
// The tunnel is accepted or refused with a text; an accepted tunnel has read exactly the replies,
// every byte after them belongs to the tunnel and stays unread.
#include "ProxyReplyPeer.h"
#include "ProxyTunnel.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <string>

using namespace xw_link;

namespace
{
// The length of the replies a proxy that accepts sends, or 0 when these bytes do not accept.
size_t AcceptedLength(const std::string& replies, bool authenticate)
{
    std::string expected = authenticate ? std::string("\x05\x02\x01\x00", 4) : std::string("\x05\x00", 2);
    const size_t reply = expected.size();
    if (replies.compare(0, reply, expected) != 0 || replies.size() < reply + 4)
        return 0;
    if (replies[reply] != 5 || replies[reply + 1] != 0)
        return 0;
    const char type = replies[reply + 3];
    size_t bound = 0;
    if (type == 1)
        bound = 4 + 2;
    else if (type == 4)
        bound = 16 + 2;
    else if (type == 3 && replies.size() > reply + 4)
        bound = 1 + static_cast<uint8_t>(replies[reply + 4]) + 2;
    else
        return 0;
    return replies.size() >= reply + 4 + bound ? reply + 4 + bound : 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool authenticate = (data[0] & 1) != 0;
    const std::string replies(reinterpret_cast<const char*>(data + 1), size - 1);
    ProxyReplyPeer peer(data + 1, size - 1);

    TunnelTarget target;
    target.address = htonl(0x0A000001);
    target.port = 7001;
    const TunnelResult result =
        EstablishSocks5Tunnel(peer.ClientSocket(), authenticate ? XW_PROXY_SOCKS5_AUTH : XW_PROXY_SOCKS5,
                              "trader", "secret", target, "127.0.0.1:1080", 1);
    if (result.ok != result.error.empty() || (!result.ok && result.status != -3))
        std::abort();
    const size_t accepted = AcceptedLength(replies, authenticate);
    if (result.ok != (accepted != 0))
        std::abort();
    if (result.ok && peer.Unread() != replies.substr(accepted))
        std::abort();
    return 0;
}
