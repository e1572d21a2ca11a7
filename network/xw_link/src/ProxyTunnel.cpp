/*
 * Opens a tunnel to a target through a proxy, speaking HTTP CONNECT or SOCKS5 on a socket that is
 * already connected. EstablishProxyTunnel picks the protocol from proxy.kind, has the credentials
 * source asked where the record calls for it, and finally wipes name, password and host name from
 * the record. Both protocols share SendAll and ReceiveSome, where the time-out bounds each single
 * wait and not the whole exchange. Neither takes bytes beyond the proxy's answer from the socket,
 * since those already belong to the tunnel. The socket stays open on failure, so closing it is up
 * to the caller.
 */
#include "ProxyTunnel.h"

#include "ProxySecret.h"

#include "platform/Poll.h"
#include "platform/Socket.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace xw_link
{
namespace
{
// Seconds, used when the caller gives zero or less.
constexpr int DEFAULT_ANSWER_TIMEOUT = 150;
constexpr int STATUS_FAILED = -3;
// Used for the HTTP answer only; the SOCKS5 path reports an expired wait as STATUS_FAILED.
constexpr int STATUS_TIMEOUT = -5;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Longer texts are cut to 1023 characters and a NUL.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

TunnelResult Fail(std::string text, int status = STATUS_FAILED)
{
    TunnelResult result;
    result.status = status;
    result.error = std::move(text);
    return result;
}

std::string DottedAddress(uint32_t networkOrder, unsigned port)
{
    // The value is in network order, so its bytes in memory are the dotted parts from left to
    // right, whatever the byte order of the machine.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    return Format("%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], port);
}

// The settings name families 2 and 23; the socket layer's own AF_INET6 is taken as well.
int AiFamily(int family)
{
    // Family 0, like any other unknown number, lets the resolver return either kind.
    return family == Platform::Ipv4Family                   ? Platform::Ipv4Family
           : family == 23 || family == Platform::Ipv6Family ? Platform::Ipv6Family
                                                            : Platform::AnyFamily;
}

// The first address a name resolves to for the family; false when it does not resolve.
bool Resolve(const std::string& host, int family, Platform::SocketAddress& address)
{
    if (host.empty())
        return false;
    std::vector<Platform::ResolvedAddress> list;
    if (Platform::ResolveStream(host, std::string(), AiFamily(family), false, list) != 0)
        return false;
    // The resolver's order is kept; entries without an address or of another family are passed
    // over.
    for (const Platform::ResolvedAddress& entry : list)
        if (entry.address.length != 0 &&
            (entry.family == Platform::Ipv4Family || entry.family == Platform::Ipv6Family))
        {
            address = entry.address;
            return true;
        }
    return false;
}

// Waits until the socket can be read (or written); 1 ready, 0 time-out, -1 failure.
int Wait(int fd, short events, int timeoutSeconds)
{
    // Poll counts in milliseconds. After EINTR the wait starts again with the full time-out. The
    // returned events are not looked at, so an error on the socket shows up in the send or receive
    // that follows.
    Platform::PollEntry entry = {fd, events, 0};
    for (;;)
    {
        const int ready = Platform::Poll(&entry, 1, timeoutSeconds * 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready;
        return 1;
    }
}

bool SendAll(int fd, const void* data, size_t size, int timeoutSeconds)
{
    // A send may take only part of the data, so pointer and remaining size move on by what went
    // out. A full non-blocking socket is waited for; a time-out or another error gives false,
    // possibly with some bytes already sent.
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const long sent = Platform::SendSocket(fd, bytes, size);
        if (sent > 0)
        {
            bytes += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            Wait(fd, Platform::PollWritable, timeoutSeconds) == 1)
            continue;
        return false;
    }
    return true;
}

// How a receive ended. Closed is kept apart from Failed because ReadHttpAnswer can still use what
// arrived before the proxy closed the connection.
enum class ReadOutcome
{
    Done,
    Closed,
    Timeout,
    Failed,
};

// One receive (optionally peeking) of at most size bytes. Waits for readability first, so that a
// blocking socket is bounded by the time-out as well.
ReadOutcome ReceiveSome(int fd, char* buffer, size_t size, unsigned flags, int timeoutSeconds, size_t& got)
{
    for (;;)
    {
        const int ready = Wait(fd, Platform::PollReadable, timeoutSeconds);
        if (ready == 0)
            return ReadOutcome::Timeout;
        if (ready < 0)
            return ReadOutcome::Failed;
        // ReceiveDontWait keeps the call from blocking when the socket was reported readable but
        // has nothing to give; EAGAIN then leads back to the bounded wait. got is set only
        // together with Done.
        const long n = Platform::ReceiveSocket(fd, buffer, size, flags | Platform::ReceiveDontWait);
        if (n > 0)
        {
            got = static_cast<size_t>(n);
            return ReadOutcome::Done;
        }
        if (n == 0)
            return ReadOutcome::Closed;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return ReadOutcome::Failed;
    }
}

// Exactly size bytes.
bool ReceiveExactly(int fd, uint8_t* buffer, size_t size, int timeoutSeconds)
{
    // Each round may wait the full time-out again. False does not tell a close from a time-out or
    // an error, and part of the bytes may already be taken, so the exchange cannot be resumed
    // afterwards.
    size_t done = 0;
    while (done < size)
    {
        size_t got = 0;
        if (ReceiveSome(fd, reinterpret_cast<char*>(buffer) + done, size - done, 0, timeoutSeconds, got) !=
            ReadOutcome::Done)
            return false;
        done += got;
    }
    return true;
}

// Reads the proxy's answer up to and including the blank line that ends its header, never past it
// (the bytes after belong to the tunnel) and never more than the limit. Peeks first, then takes what
// belongs to the header.
ReadOutcome ReadHttpAnswer(int fd, int timeoutSeconds, std::string& answer, bool& complete)
{
    char buffer[HTTP_ANSWER_LIMIT + 1];
    complete = false;
    answer.clear();
    // Each peek asks only for the room left, so the answer cannot outgrow the limit. Reaching it
    // without a blank line ends as Done with complete false, which HttpTunnel does not take as
    // success.
    while (answer.size() < HTTP_ANSWER_LIMIT)
    {
        size_t got = 0;
        const ReadOutcome outcome = ReceiveSome(fd, buffer, HTTP_ANSWER_LIMIT - answer.size(),
                                                Platform::ReceivePeek, timeoutSeconds, got);
        // A close after some bytes counts as Done with complete still false, so that the caller
        // can quote the partial answer; a close before the first byte stays Closed.
        if (outcome != ReadOutcome::Done)
            return answer.empty() || outcome != ReadOutcome::Closed ? outcome : ReadOutcome::Done;
        const size_t before = answer.size();
        answer.append(buffer, got);
        // Search from a little before the new bytes: the end mark may straddle two reads.
        const size_t from = before >= 3 ? before - 3 : 0;
        const size_t end = answer.find("\r\n\r\n", from);
        size_t take = got;
        if (end != std::string::npos)
        {
            // Only the header's share of the new bytes is taken. With before = 10 and the mark
            // found at 12, end + 4 is 16 and take is 6; with the mark at 8, straddling two reads,
            // take is 2.
            take = end + 4 - before;
            answer.resize(end + 4);
            complete = true;
        }
        size_t taken = 0;
        // The peeked bytes are still queued in the socket and must be received for real, or the
        // next peek would deliver them again. Overwriting buffer does no harm, as answer already
        // has its copy.
        while (taken < take)
        {
            size_t n = 0;
            if (ReceiveSome(fd, buffer, take - taken, 0, timeoutSeconds, n) != ReadOutcome::Done)
                return ReadOutcome::Failed;
            taken += n;
        }
        if (complete)
            return ReadOutcome::Done;
    }
    return ReadOutcome::Done;
}

// Shortens an answer for an error text: to its first line when clientError is set, else to what
// precedes an "<HTML>" tag in upper or lower case. Without such a mark the whole answer is
// returned.
std::string CutAnswer(const std::string& answer, bool clientError)
{
    size_t cut = std::string::npos;
    if (clientError)
    {
        cut = answer.find('\r');
        if (cut == std::string::npos)
            cut = answer.find('\n');
    }
    else
    {
        // Writing the bound as i + 6 avoids an unsigned wrap for answers shorter than six
        // characters.
        for (size_t i = 0; i + 6 <= answer.size() && cut == std::string::npos; ++i)
            if (strncasecmp(answer.c_str() + i, "<HTML>", 6) == 0)
                cut = i;
    }
    return cut == std::string::npos ? answer : answer.substr(0, cut);
}

std::string AddressWithPort(const Platform::SocketAddress& address, unsigned port)
{
    // The port comes from the caller, because Resolve looks names up without a service. IPv6 text
    // is put in brackets to keep its colons apart from the one before the port.
    if (address.Family() == Platform::Ipv4Family)
    {
        const unsigned char* bytes = nullptr;
        std::size_t size = 0;
        int ignored = 0;
        Platform::SocketAddressParts(address, bytes, size, ignored);
        uint32_t networkOrder = 0;
        std::memcpy(&networkOrder, bytes, sizeof networkOrder);
        return DottedAddress(networkOrder, port);
    }
    std::string text;
    int ignored = 0;
    Platform::SocketAddressText(address, text, ignored);
    return Format("[%s]:%u", text.c_str(), port);
}

std::string ConnectLine(const TunnelTarget& target)
{
    // Tries the numeric address, then the name resolved here, and last the bare name, which leaves
    // the lookup to the proxy. The blank line that ends the header is not included; HttpTunnel
    // appends it, after the authorization line if there is one.
    if (target.address != 0)
        return DottedAddress(target.address, target.port).insert(0, "CONNECT ") + " HTTP/1.0\r\n";
    Platform::SocketAddress address;
    if (Resolve(target.host, target.family, address))
        return "CONNECT " + AddressWithPort(address, target.port) + " HTTP/1.0\r\n";
    return Format("CONNECT %s:%u HTTP/1.0\r\n", target.host.c_str(), unsigned{target.port});
}

TunnelResult HttpTunnel(int fd, xw_proxy_settings& proxy, const TunnelTarget& target,
                        const ProxyCredentialsSource& credentials, int timeout, const std::string& proxyText)
{
    std::string request = ConnectLine(target);
    if (proxy.kind == XW_PROXY_HTTP_AUTH)
    {
        // In ask mode the source gets the record to fill in. Without a source, or when it
        // declines, the function ends before anything is sent.
        if (proxy.password_mode == XW_PROXY_PASSWORD_ASK && (!credentials || !credentials(proxy)))
            return Fail("User authentification required. Proxy answer was: \"\"");
        // The appends below read up to a NUL, so a completely filled field would otherwise be read
        // past its end.
        proxy.user_name[sizeof(proxy.user_name) - 1] = '\0';
        proxy.password[sizeof(proxy.password) - 1] = '\0';
        // Sized once, so that no copy of the credentials is left behind in memory a growing string freed.
        std::string pair;
        pair.reserve(sizeof(proxy.user_name) + sizeof(proxy.password));
        pair.append(proxy.user_name).append(":").append(proxy.password);
        // Basic authentication is Base64 of "name:password": "a" and "b" give "YTpi". Anyone can
        // decode that, so encoded is wiped just like pair.
        std::string encoded = Base64Encode(reinterpret_cast<const uint8_t*>(pair.data()), pair.size());
        // The fixed text added here is 27 + 4 = 31 characters, so 64 spare bytes keep the request
        // from being reallocated while it holds credentials.
        request.reserve(request.size() + encoded.size() + 64);
        request.append("Proxy-Authorization: Basic ").append(encoded).append("\r\n\r\n");
        WipeSecret(pair);
        WipeSecret(encoded);
    }
    else
        request += "\r\n";
    const bool sent = SendAll(fd, request.data(), request.size(), timeout);
    // Wiped before the result is tested, so that the failure path leaves no credentials behind
    // either.
    WipeSecret(request);
    if (!sent)
        return Fail("Can't get answer from proxy server " + proxyText);

    std::string answer;
    bool complete = false;
    switch (ReadHttpAnswer(fd, timeout, answer, complete))
    {
    case ReadOutcome::Done:
        break;
    case ReadOutcome::Closed:
        return Fail("Can't get answer from proxy server " + proxyText + ", connection was closed");
    case ReadOutcome::Timeout:
        return Fail("Can't get answer from proxy server " + proxyText + ". Timeout period has expired.",
                    STATUS_TIMEOUT);
    case ReadOutcome::Failed:
        return Fail("Can't get answer from proxy server " + proxyText, STATUS_TIMEOUT);
    }
    // The answer is text up to its first NUL.
    answer.resize(std::strlen(answer.c_str()));
    if (answer.empty())
        return Fail("Wrong proxy answer: ");
    const size_t blank = answer.find(' ');
    // Three characters must follow the blank. "HTTP/1.0 200" has its blank at 8 and a length of
    // 12, so 8 + 4 just passes.
    if (blank == std::string::npos || blank + 4 > answer.size())
        return Fail("Wrong proxy answer: \"" + CutAnswer(answer, true) + "\"");
    const std::string status = answer.substr(blank + 1, 3);
    // A good status alone is not enough: if the header was cut off, the tunnel's first byte cannot
    // be located, and the answer is reported as an error below.
    if ((status[0] == '2' || status[0] == '3') && complete)
    {
        TunnelResult result;
        result.ok = true;
        return result;
    }
    // A 4xx answer is quoted by its first line only, others up to their HTML part.
    const std::string quoted = CutAnswer(answer, status[0] == '4');
    if (status == "401")
        return Fail("Wrong user name or password set. Proxy answer was: \"" + quoted + "\"");
    if (status == "407")
        return Fail("User authentification required. Proxy answer was: \"" + quoted + "\"");
    return Fail("Error during connection to proxy. Proxy answer was: \"" + quoted + "\"");
}
} // namespace

std::string ProxyAddressText(const xw_proxy_settings& proxy)
{
    const unsigned port = static_cast<uint16_t>(proxy.port);
    // Only version 29 has a host name, so a version-1 record prints its address even when that is
    // 0.
    if (proxy.address != 0 || proxy.version != XW_PROXY_VERSION_29)
        return DottedAddress(proxy.address, port);
    const std::string host(proxy.host_name, strnlen(proxy.host_name, sizeof(proxy.host_name)));
    // A colon inside the host means IPv6 text, which needs brackets before a port is added.
    return host.find(':') != std::string::npos ? "[" + host + "]:" + std::to_string(port)
                                               : host + ":" + std::to_string(port);
}

std::string ProxyDescription(const xw_proxy_settings& proxy)
{
    const char* protocol =
        proxy.kind == XW_PROXY_HTTP          ? "CONNECT through HTTP port"
        : proxy.kind == XW_PROXY_SOCKS5_AUTH ? "SOCKS5 with name and password identification"
        : proxy.kind == XW_PROXY_HTTP_AUTH ? "CONNECT through HTTP port with name and password identification"
                                           : "UNKNOWN";
    const unsigned port = static_cast<uint16_t>(proxy.port);
    // The same choice as in ProxyAddressText: host_name is read only for version 29 without a
    // numeric address.
    if (proxy.address != 0 || proxy.version != XW_PROXY_VERSION_29)
        return DottedAddress(proxy.address, port) + ", protocol \"" + protocol + "\"";
    const std::string host(proxy.host_name, strnlen(proxy.host_name, sizeof(proxy.host_name)));
    if (host.find('.') != std::string::npos)
        return host + ":" + std::to_string(port) + ", protocol \"" + protocol + "\"";
    return "[" + host + "]:" + std::to_string(port) + ", protocol \"" + protocol + "\"";
}

TunnelResult EstablishSocks5Tunnel(int fd, int kind, const std::string& userName, const std::string& password,
                                   const TunnelTarget& target, const std::string& proxyText, int timeout)
{
    // EstablishProxyTunnel already passes a positive time-out, but this function can also be
    // called directly.
    if (timeout <= 0)
        timeout = DEFAULT_ANSWER_TIMEOUT;
    const std::string negotiationError =
        "Error during negotiations with SOCKS server " + proxyText + " occur";
    const std::string noAnswer = "Can't get answer from SOCKS proxy server " + proxyText;
    const uint8_t method = kind == XW_PROXY_SOCKS5_AUTH ? 2 : 0;
    // Protocol version 5, one method on offer, and that method: 2 for name and password, 0 for no
    // authentication. There is no fallback from one to the other.
    const uint8_t greeting[3] = {5, 1, method};
    if (!SendAll(fd, greeting, sizeof(greeting), timeout))
        return Fail("Can't start negotiations with SOCKS proxy server " + proxyText);
    uint8_t answer[2];
    if (!ReceiveExactly(fd, answer, 2, timeout))
        return Fail(noAnswer);
    if (answer[0] != 5)
        return Fail("Error during connection to SOCKS server " + proxyText + " occur");
    // The proxy must accept the one method offered (0xFF: none acceptable).
    if (answer[1] != method)
        return Fail(negotiationError);

    if (kind == XW_PROXY_SOCKS5_AUTH)
    {
        // Each length travels in a single byte, so this check must come before the casts below,
        // which would silently wrap a longer size.
        if (userName.size() > SOCKS_NAME_LIMIT || password.size() > SOCKS_NAME_LIMIT)
            return Fail("User name or password exceed maximum available length for SOCKS protocol");
        std::string request;
        request.reserve(3 + userName.size() + password.size()); // one buffer: no stray copies of the secret
        request += '\1';
        request += static_cast<char>(userName.size());
        request += userName;
        request += static_cast<char>(password.size());
        request += password;
        const bool sent = SendAll(fd, request.data(), request.size(), timeout);
        WipeSecret(request);
        if (!sent)
            return Fail(negotiationError);
        if (!ReceiveExactly(fd, answer, 2, timeout))
            return Fail(noAnswer);
        // This answer carries the version of the name and password exchange, 1 and not 5; 0 in the
        // second byte means accepted.
        if (answer[0] != 1 || answer[1] != 0)
            return Fail(negotiationError);
    }

    // Version 5, command 1 (connect) and a reserved zero; address type, address and port follow.
    std::string request = {5, 1, 0};
    const std::string resolveError =
        "Address resolution error during negotiations with SOCKS server " + proxyText + " occur";
    if (target.address != 0)
    {
        // Type 1 is IPv4. The four bytes are appended as they lie in memory, being in network
        // order already.
        request += '\1';
        request.append(reinterpret_cast<const char*>(&target.address), 4);
    }
    else
    {
        if (target.host.empty())
            return Fail(resolveError);
        Platform::SocketAddress address;
        const unsigned char* bytes = nullptr;
        std::size_t size = 0;
        int ignored = 0;
        // A name that resolves here is sent as an address; only one that does not goes out as
        // text, for the proxy to resolve.
        if (Resolve(target.host, target.family, address))
        {
            if (Platform::SocketAddressParts(address, bytes, size, ignored))
            {
                // Resolve accepts only IPv4 and IPv6 results, so any size other than 4 means IPv6,
                // type 4.
                request += size == 4 ? '\1' : '\4';
                request.append(reinterpret_cast<const char*>(bytes), size);
            }
            else
                return Fail(resolveError);
        }
        else
        {
            // The name's length is sent in one byte as well, so it is checked before the cast.
            if (target.host.size() > SOCKS_NAME_LIMIT)
                return Fail("Server name length exceeds 255 symbols");
            request += '\3';
            request += static_cast<char>(target.host.size());
            request += target.host;
        }
    }
    // The high byte goes first: port 8080 is 0x1F90 and is sent as 1F 90.
    request += static_cast<char>(target.port >> 8);
    request += static_cast<char>(target.port & 0xFF);
    if (!SendAll(fd, request.data(), request.size(), timeout))
        return Fail(negotiationError);

    // Version, result, a reserved byte and the type of the bound address. Only these four are read
    // at first, because the length of the rest depends on the type.
    uint8_t reply[4];
    if (!ReceiveExactly(fd, reply, 4, timeout))
        return Fail(noAnswer);
    if (reply[0] != 5)
        return Fail(negotiationError);
    // Codes 1 to 8 are shown as they are, higher ones as 255.
    if (reply[1] != 0)
        return Fail(Format("Error %d occur during negotiations with SOCKS server %s",
                           reply[1] > 8 ? 255 : reply[1], proxyText.c_str()));
    // The bound address that follows has the size its type says; a domain name has a length byte.
    size_t rest = 0;
    if (reply[3] == 1)
        rest = 4 + 2;
    else if (reply[3] == 4)
        rest = 16 + 2;
    else if (reply[3] == 3)
    {
        uint8_t length = 0;
        if (!ReceiveExactly(fd, &length, 1, timeout))
            return Fail(noAnswer);
        rest = size_t{length} + 2;
    }
    else
        return Fail(negotiationError);
    // The longest rest is a domain name of 255 bytes plus 2 for the port, 257 in all, so it fits.
    // The content is not used, but it must be taken off the socket, or the tunnel's data would
    // begin with it.
    uint8_t bound[258];
    if (!ReceiveExactly(fd, bound, rest, timeout))
        return Fail(noAnswer);
    TunnelResult result;
    result.ok = true;
    return result;
}

TunnelResult EstablishProxyTunnel(int fd, xw_proxy_settings& proxy, const TunnelTarget& target,
                                  const ProxyCredentialsSource& credentials, int checkTimeoutSeconds)
{
    const int timeout = checkTimeoutSeconds > 0 ? checkTimeoutSeconds : DEFAULT_ANSWER_TIMEOUT;
    const std::string proxyText = ProxyAddressText(proxy);
    TunnelResult result;
    if (proxy.kind == XW_PROXY_HTTP || proxy.kind == XW_PROXY_HTTP_AUTH)
        result = HttpTunnel(fd, proxy, target, credentials, timeout, proxyText);
    else if (proxy.kind == XW_PROXY_SOCKS5 || proxy.kind == XW_PROXY_SOCKS5_AUTH)
    {
        std::string name;
        std::string password;
        bool have = true;
        if (proxy.kind == XW_PROXY_SOCKS5_AUTH)
        {
            // Without a source, or when it declines, have turns false and nothing is sent to the
            // proxy.
            if (proxy.password_mode == XW_PROXY_PASSWORD_ASK)
                have = credentials && credentials(proxy);
            name.assign(proxy.user_name, strnlen(proxy.user_name, sizeof(proxy.user_name)));
            password.assign(proxy.password, strnlen(proxy.password, sizeof(proxy.password)));
        }
        result = have ? EstablishSocks5Tunnel(fd, proxy.kind, name, password, target, proxyText, timeout)
                      : Fail("Error during negotiations with SOCKS server " + proxyText + " occur");
        WipeSecret(name);
        WipeSecret(password);
    }
    else
        result = Fail("Wrong input params for proxy-server was set");
    // The secrets of the record serve one tunnel only.
    WipeSecret(proxy.user_name, sizeof(proxy.user_name));
    WipeSecret(proxy.password, sizeof(proxy.password));
    // This writes to host_name whatever the version is, so the record must be full-size even for
    // version 1. Another tunnel with the same record needs these fields filled in again.
    WipeSecret(proxy.host_name, sizeof(proxy.host_name));
    return result;
}
} // namespace xw_link
