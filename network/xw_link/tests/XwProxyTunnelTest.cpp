// The tunnels against scripted proxies on loopback: the answers a proxy may give and the texts they end in.
#include "ProxySecret.h"
#include "ProxyTunnel.h"
#include "XwProxyPeer.h"
#include "XwProxySources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <mutex>

using namespace xw_link;
using namespace proxy_test;

namespace
{
// Builds a record for a proxy on loopback. The address is in network byte order but the port in
// host order. The strings are copied without a length check, so they must fit the record's arrays.
xw_proxy_settings Proxy(int kind, uint16_t port, int passwordMode = XW_PROXY_PASSWORD_RECORD,
                        const char* user = "", const char* password = "")
{
    xw_proxy_settings proxy = {};
    proxy.version = XW_PROXY_VERSION_29;
    proxy.use = 1;
    proxy.address = htonl(INADDR_LOOPBACK);
    proxy.port = port;
    proxy.kind = kind;
    proxy.password_mode = passwordMode;
    std::strcpy(proxy.user_name, user);
    std::strcpy(proxy.password, password);
    return proxy;
}

TunnelTarget Server()
{
    TunnelTarget target;
    target.address = htonl(0x0A000001); // 10.0.0.1: only named in requests, never connected to
    // 7001 is 0x1B59, which is why the SOCKS requests below end in the bytes 1b 59.
    target.port = 7001;
    return target;
}

struct HttpRun
{
    TunnelResult result;
    std::string request; // what the proxy received
};

// Runs one HTTP exchange: the peer reads up to the blank line, keeps the request, sends the
// scripted answer and ends. The record is taken by value, because its port is known only once the
// peer exists and the tunnel code clears fields in the record it is given.
HttpRun RunHttp(xw_proxy_settings proxy, const std::string& answer, const ProxyCredentialsSource& source = {})
{
    HttpRun run;
    std::mutex mutex;
    Peer peer(
        [&](int fd)
        {
            std::string request = ReadUntil(fd, "\r\n\r\n");
            {
                // The peer's handler and the test share the run, so the request is stored under
                // the lock.
                std::lock_guard lock(mutex);
                run.request = request;
            }
            SendText(fd, answer);
        });
    proxy.port = peer.Port();
    const int fd = ConnectTo(peer.Port());
    run.result = EstablishProxyTunnel(fd, proxy, Server(), source, 5);
    // The socket remains the caller's to close, whether or not the tunnel was established.
    close(fd);
    return run;
}
} // namespace

TEST(XwProxyTunnelTest, HttpAnswers)
{
    // Longer than the 4096-byte limit on an answer, so the oversized cases must run into it.
    const std::string big(5000, 'x');
    struct Case
    {
        const char* name;
        std::string answer;
        bool ok;
        std::string error;
    };
    // Refusals quote the answer up to the first CR or <HTML>, so in the 401 case the lines ended
    // by a bare LF stay in the quote. The limit counts from the first byte: "HTTP/1.0 407 " is 13
    // characters, leaving 4096 - 13 = 4083 of the filler; the unfinished 200 has 20 before its
    // filler, leaving 4076, and its quote runs on past the CR. The NUL case needs an explicit
    // length of 20, as a plain literal would end at its first byte.
    const std::vector<Case> cases = {
        {"200", "HTTP/1.0 200 Connection established\r\n\r\n", true, ""},
        {"301 stands", "HTTP/1.1 301 Moved\r\nX: y\r\n\r\n", true, ""},
        {"407", "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", false,
         "User authentification required. Proxy answer was: \"HTTP/1.0 407 Proxy Authentication Required\""},
        {"401", "HTTP/1.0 401 Unauthorized\nX: y\n\r\n\r\n", false,
         "Wrong user name or password set. Proxy answer was: \"HTTP/1.0 401 Unauthorized\nX: y\n\""},
        {"403 cut at CR", "HTTP/1.0 403 Forbidden\r\n\r\n", false,
         "Error during connection to proxy. Proxy answer was: \"HTTP/1.0 403 Forbidden\""},
        {"500 cut before html", "HTTP/1.0 500 Oops <HTML>body</HTML>\r\n\r\n", false,
         "Error during connection to proxy. Proxy answer was: \"HTTP/1.0 500 Oops \""},
        {"no blank", "garbage\r\n\r\n", false, "Wrong proxy answer: \"garbage\""},
        {"short status", "HTTP/1.0 2", false, "Wrong proxy answer: \"HTTP/1.0 2\""},
        {"blank at the end", "HTTP/1.0 ", false, "Wrong proxy answer: \"HTTP/1.0 \""},
        // A refusal without any line end is quoted up to the limit, and no further.
        {"oversized 407 on one line", "HTTP/1.0 407 " + big, false,
         "User authentification required. Proxy answer was: \"HTTP/1.0 407 " + big.substr(0, 4096 - 13) +
             "\""},
        {"closed", "", false, "Can't get answer from proxy server 127.0.0.1:0, connection was closed"},
        {"nul", std::string("\0HTTP/1.0 200 OK\r\n\r\n", 20), false, "Wrong proxy answer: "},
        // A 200 whose header does not end within the limit is refused, never overflowing.
        {"oversized 200", "HTTP/1.0 200 OK\r\nX: " + big, false,
         "Error during connection to proxy. Proxy answer was: \"HTTP/1.0 200 OK\r\nX: " +
             big.substr(0, 4096 - 20) + "\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const HttpRun run = RunHttp(Proxy(XW_PROXY_HTTP, 0), c.answer);
        // The request does not depend on the answer, and this kind of proxy gets no authorization
        // header.
        EXPECT_EQ(run.request, "CONNECT 10.0.0.1:7001 HTTP/1.0\r\n\r\n");
        EXPECT_EQ(run.result.ok, c.ok);
        if (!c.ok)
        {
            std::string expected = c.error;
            const size_t port = expected.find("127.0.0.1:0");
            if (port != std::string::npos)
                expected.erase(port, 11); // the peer's port is not known beforehand
            std::string got = run.result.error;
            const size_t at = got.find("127.0.0.1:");
            if (port != std::string::npos && at != std::string::npos)
                got.erase(at, got.find(',', at) - at);
            EXPECT_EQ(got, expected);
            // Every refused or malformed answer here, and the early close, give status -3; the
            // timeout test expects -5.
            EXPECT_EQ(run.result.status, -3);
        }
    }
}

// A server may speak first, and its bytes can arrive together with the proxy's header. The tunnel
// code must stop reading right after the blank line, or the start of the server's data would be
// lost to the caller.
TEST(XwProxyTunnelTest, HttpLeavesTunnelBytesUnread)
{
    Peer peer(
        [](int fd)
        {
            ReadUntil(fd, "\r\n\r\n");
            // Header and server data go out in one send, so they can already be waiting together
            // when the client reads.
            SendText(fd, "HTTP/1.0 200 OK\r\n\r\nserver-first");
        });
    xw_proxy_settings proxy = Proxy(XW_PROXY_HTTP, peer.Port());
    const int fd = ConnectTo(peer.Port());
    EXPECT_TRUE(EstablishProxyTunnel(fd, proxy, Server(), {}, 5).ok);
    EXPECT_EQ(ReadExactly(fd, 12), "server-first");
    close(fd);
}

// The header carries user:password in base64. An empty password keeps the colon: "user:" becomes
// dXNlcjo=.
TEST(XwProxyTunnelTest, HttpBasicAuthorization)
{
    struct Case
    {
        const char* user;
        const char* password;
        int mode;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"user", "pass", XW_PROXY_PASSWORD_RECORD, "Basic dXNlcjpwYXNz\r\n"},
        {"user", "", XW_PROXY_PASSWORD_RECORD, "Basic dXNlcjo=\r\n"},
        {"", "", XW_PROXY_PASSWORD_ASK, "Basic YXNrZWQ6c2VjcmV0\r\n"}, // "asked:secret" from the source
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.user);
        bool asked = false;
        const HttpRun run =
            RunHttp(Proxy(XW_PROXY_HTTP_AUTH, 0, c.mode, c.user, c.password), "HTTP/1.0 200 OK\r\n\r\n",
                    [&](xw_proxy_settings& p)
                    {
                        asked = true;
                        std::strcpy(p.user_name, "asked");
                        std::strcpy(p.password, "secret");
                        return true;
                    });
        EXPECT_TRUE(run.result.ok);
        // The source is consulted only in the asking mode; credentials already in the record are
        // used without a question.
        EXPECT_EQ(asked, c.mode == XW_PROXY_PASSWORD_ASK);
        // The expected value brings the CRLF of its own header line, so the one added here is the
        // blank line that ends the request.
        EXPECT_EQ(run.request, std::string("CONNECT 10.0.0.1:7001 HTTP/1.0\r\nProxy-Authorization: ") +
                                   c.expected + "\r\n");
    }
}

// The record is passed by reference and comes back without user name, password and host name, even
// when the tunnel fails. A caller that wants to try again has to keep its own copy.
TEST(XwProxyTunnelTest, RecordLosesItsSecretsAfterTheTunnel)
{
    // Reads the request and ends without an answer, which makes the tunnel fail.
    Peer peer([](int fd) { ReadUntil(fd, "\r\n\r\n"); });
    xw_proxy_settings proxy =
        Proxy(XW_PROXY_HTTP_AUTH, peer.Port(), XW_PROXY_PASSWORD_RECORD, "user", "pass");
    // The connection is made through the port on loopback; the name is set only to see it cleared.
    std::strcpy(proxy.host_name, "proxy.example");
    const int fd = ConnectTo(peer.Port());
    EXPECT_FALSE(EstablishProxyTunnel(fd, proxy, Server(), {}, 5).ok);
    close(fd);
    EXPECT_EQ(proxy.user_name[0], '\0');
    EXPECT_EQ(proxy.password[0], '\0');
    EXPECT_EQ(proxy.host_name[0], '\0');
}

TEST(XwProxyTunnelTest, HttpAnswerTimeout)
{
    Peer peer(
        [](int fd)
        {
            ReadUntil(fd, "\r\n\r\n");
            ReadExactly(fd, 1); // holds the connection until the client gives up and closes
        });
    xw_proxy_settings proxy = Proxy(XW_PROXY_HTTP, peer.Port());
    const int fd = ConnectTo(peer.Port());
    timeval tv = {0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)); // a blocking socket without its own limit
    // With no limit on the socket, only the limit of 1 passed here can end the wait. If it were
    // ignored, both sides would wait for each other and the test would hang.
    const TunnelResult result = EstablishProxyTunnel(fd, proxy, Server(), {}, 1);
    close(fd);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, -5);
    // Only the end of the text is looked for, as the rest may vary with the peer's port.
    EXPECT_NE(result.error.find(". Timeout period has expired."), std::string::npos) << result.error;
}

namespace
{
// The answers of a scripted SOCKS5 server. The defaults describe a success, so a case changes only
// the step it is about.
struct SocksScript
{
    // Version 5, method 0: no authentication. The length is given because a plain literal would
    // end at the zero byte; the same holds for the strings below.
    std::string methodAnswer = std::string("\x05\x00", 2);
    std::string authAnswer = std::string("\x01\x00", 2);
    std::string reply = std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x1b\x59", 10);
    std::string after; // tunnel bytes sent after the reply
};

struct SocksRun
{
    TunnelResult result;
    std::string greeting, auth, request;
    std::string tail;
};

// Plays the server's side of a SOCKS5 negotiation in order: greeting, optional name and password,
// request, reply. Each message is read by its exact length and recorded. Where the script or the
// client breaks off, the handler returns early, so the client meets a closed connection instead of
// a further answer.
SocksRun RunSocks(int kind, const SocksScript& script, const std::string& user = "u",
                  const std::string& password = "p", TunnelTarget target = Server())
{
    SocksRun run;
    std::mutex mutex;
    Peer peer(
        [&](int fd)
        {
            std::lock_guard lock(mutex);
            // Version, number of methods, one method. A greeting that offered more would leave
            // bytes behind and shift the reads that follow.
            run.greeting = ReadExactly(fd, 3);
            if (!SendText(fd, script.methodAnswer) || script.methodAnswer.size() < 2)
                return;
            // Name and password follow only if the client is of the authenticating kind and the
            // script chose method 2.
            if (kind == XW_PROXY_SOCKS5_AUTH && script.methodAnswer == std::string("\x05\x02", 2))
            {
                std::string head = ReadExactly(fd, 2);
                if (head.size() < 2)
                    return;
                // Without the cast a length of 255 could be a negative char and turn into a huge
                // size.
                std::string name = ReadExactly(fd, static_cast<uint8_t>(head[1]));
                std::string length = ReadExactly(fd, 1);
                if (length.empty())
                    return;
                run.auth = head + name + length + ReadExactly(fd, static_cast<uint8_t>(length[0]));
                SendText(fd, script.authAnswer);
                // After a refusal the server expects no request, so the script ends here.
                if (script.authAnswer != std::string("\x01\x00", 2))
                    return;
            }
            std::string head = ReadExactly(fd, 4);
            if (head.size() < 4)
                return;
            // What is left after the four-byte head: an IPv4 address and port take 4 + 2 = 6
            // bytes, IPv6 takes 16 + 2 = 18. A name carries its own length and is handled below.
            size_t rest = head[3] == 1 ? 6 : head[3] == 4 ? 18 : 0;
            std::string more;
            if (head[3] == 3)
            {
                more = ReadExactly(fd, 1);
                // The name plus two bytes of port: a 20-character name leaves 22 bytes to read.
                rest = more.empty() ? 0 : static_cast<uint8_t>(more[0]) + 2u;
            }
            run.request = head + more + ReadExactly(fd, rest);
            // Reply and tunnel bytes go out together, so a client that read past the reply would
            // swallow the start of the tunnel.
            SendText(fd, script.reply + script.after);
        });
    const int fd = ConnectTo(peer.Port());
    // "P" is the description of the proxy that the error texts repeat.
    run.result = EstablishSocks5Tunnel(fd, kind, user, password, target, "P", 5);
    if (run.result.ok)
        run.tail = ReadExactly(fd, script.after.size());
    close(fd);
    return run;
}
} // namespace

TEST(XwProxyTunnelTest, SocksAnswers)
{
    // Copies the successful script and applies one change, so each case differs from a success in
    // a single point.
    auto with = [](auto change)
    {
        SocksScript s;
        change(s);
        return s;
    };
    const std::string negotiation = "Error during negotiations with SOCKS server P occur";
    const std::string noAnswer = "Can't get answer from SOCKS proxy server P";
    struct Case
    {
        const char* name;
        SocksScript script;
        std::string error; // empty: the tunnel stands
    };
    // Reply code 5 is reported as it stands, while 12 is reported as 255. The successful replies
    // cover the three address types, whose lengths differ: the client must work out the length
    // from the type even though the tests expect nothing of the address itself.
    const std::vector<Case> cases = {
        {"IPv4 reply", SocksScript{}, ""},
        {"IPv6 reply",
         with([](SocksScript& s) { s.reply = std::string("\x05\x00\x00\x04", 4) + std::string(18, '\1'); }),
         ""},
        {"domain reply",
         with(
             [](SocksScript& s)
             {
                 // The literal is split because a hex escape takes in every hex digit that
                 // follows, and "abc" would become part of \x03. The length is 4 + 1 + 3 + 2 = 10.
                 s.reply = std::string("\x05\x00\x00\x03\x03"
                                       "abc\x1b\x59",
                                       10);
             }),
         ""},
        {"reply code 5", with([](SocksScript& s) { s.reply[1] = 5; }),
         "Error 5 occur during negotiations with SOCKS server P"},
        {"reply code 12", with([](SocksScript& s) { s.reply[1] = 12; }),
         "Error 255 occur during negotiations with SOCKS server P"},
        {"reply version", with([](SocksScript& s) { s.reply[0] = 4; }), negotiation},
        {"reply address type", with([](SocksScript& s) { s.reply[3] = 7; }), negotiation},
        {"short reply", with([](SocksScript& s) { s.reply = std::string("\x05\x00\x00\x01\x7f", 5); }),
         noAnswer},
        {"short greeting answer", with([](SocksScript& s) { s.methodAnswer = "\x05"; }), noAnswer},
        {"greeting version", with([](SocksScript& s) { s.methodAnswer = std::string("\x04\x00", 2); }),
         "Error during connection to SOCKS server P occur"},
        {"no acceptable method", with([](SocksScript& s) { s.methodAnswer = "\x05\xff"; }), negotiation},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SocksScript script = c.script;
        // Tunnel bytes are added only where the tunnel is to stand, since the tail is read only
        // then.
        if (c.error.empty())
            script.after = "tunnel";
        const SocksRun run = RunSocks(XW_PROXY_SOCKS5, script);
        // One method is offered, number 0, so this kind never proposes a password.
        EXPECT_EQ(run.greeting, std::string("\x05\x01\x00", 3));
        EXPECT_EQ(run.result.ok, c.error.empty());
        EXPECT_EQ(run.result.error, c.error);
        if (c.error.empty())
        {
            EXPECT_EQ(run.request, std::string("\x05\x01\x00\x01\x0a\x00\x00\x01\x1b\x59", 10));
            EXPECT_EQ(run.tail, "tunnel"); // the reply was read exactly, nothing of the tunnel lost
        }
    }
}

TEST(XwProxyTunnelTest, SocksAuthentication)
{
    SocksScript accept;
    accept.methodAnswer = std::string("\x05\x02", 2);
    // Copied after the method was set, so the refusing server also asks for a password and only
    // then answers with a status other than 0.
    SocksScript refuse = accept;
    refuse.authAnswer = std::string("\x01\x01", 2);
    struct Case
    {
        const char* name;
        SocksScript script;
        std::string user, password, error;
    };
    const std::string tooLong = "User name or password exceed maximum available length for SOCKS protocol";
    // Each length is sent in a single byte, so 255 is the longest that fits; 256 must be refused,
    // since it would wrap to 0.
    const std::vector<Case> cases = {
        {"accepted", accept, "user", "pass", ""},
        {"255 characters", accept, std::string(255, 'n'), std::string(255, 'p'), ""},
        {"256-character name", accept, std::string(256, 'n'), "p", tooLong},
        {"256-character password", accept, "n", std::string(256, 'p'), tooLong},
        {"refused", refuse, "user", "bad", "Error during negotiations with SOCKS server P occur"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const SocksRun run = RunSocks(XW_PROXY_SOCKS5_AUTH, c.script, c.user, c.password);
        // The greeting arrives even when the name or password is too long: the lengths are checked
        // after it has been sent.
        EXPECT_EQ(run.greeting, std::string("\x05\x01\x02", 3));
        EXPECT_EQ(run.result.error, c.error);
        // An over-long name or password is not sent at all, so there is no message to compare in
        // those two cases.
        if (c.error.empty() || c.name == std::string("refused"))
        {
            // Version 1, then name and password, each behind its length byte.
            EXPECT_EQ(run.auth, std::string(1, '\1') + char(c.user.size()) + c.user +
                                    char(c.password.size()) + c.password);
        }
    }
}

TEST(XwProxyTunnelTest, SocksTargetByName)
{
    struct Case
    {
        std::string host;
        int family;
        std::string request; // after version, command, reserved
        std::string error;
    };
    // A host that yields an address is sent as one: type 1 with 4 bytes or type 4 with 16. The
    // .invalid domain is reserved and does not resolve, so that name goes to the proxy as type 3
    // with its length, 0x14 = 20. The over-long name has 256 + 8 = 264 characters, too many for
    // the length byte. An empty host ends in an error instead of a request.
    const std::vector<Case> cases = {
        {"127.0.0.1", 2, std::string("\x01\x7f\x00\x00\x01\x1b\x59", 7), ""},
        {"::1", 23, std::string("\x04", 1) + std::string(15, '\0') + "\x01\x1b\x59", ""},
        {"no-such-host.invalid", 0, "\x03\x14no-such-host.invalid\x1b\x59", ""},
        {std::string(256, 'h') + ".invalid", 0, "", "Server name length exceeds 255 symbols"},
        {"", 0, "", "Address resolution error during negotiations with SOCKS server P occur"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.host);
        TunnelTarget target;
        target.host = c.host;
        target.family = c.family;
        target.port = 7001;
        const SocksRun run = RunSocks(XW_PROXY_SOCKS5, SocksScript{}, "", "", target);
        EXPECT_EQ(run.result.error, c.error);
        if (c.error.empty())
        {
            EXPECT_EQ(run.request.substr(3), c.request);
        }
    }
}

TEST(XwProxyTunnelTest, Description)
{
    struct Case
    {
        int kind;
        uint32_t address;
        const char* host;
        const char* expected;
    };
    // Kind 2 and the unlisted kind 9 are both described as UNKNOWN. A numeric address is printed
    // when there is one, otherwise the host name. The brackets are not kept for IPv6: proxyhost,
    // which has no dot, gets them just like fe80::1, while proxy.local stays bare.
    const std::vector<Case> cases = {
        {1, htonl(0xC0A80001), "", "192.168.0.1:8080, protocol \"CONNECT through HTTP port\""},
        {2, htonl(0xC0A80001), "", "192.168.0.1:8080, protocol \"UNKNOWN\""},
        {3, 0, "proxy.local", "proxy.local:8080, protocol \"SOCKS5 with name and password identification\""},
        {4, 0, "fe80::1",
         "[fe80::1]:8080, protocol \"CONNECT through HTTP port with name and password identification\""},
        {9, 0, "proxyhost", "[proxyhost]:8080, protocol \"UNKNOWN\""},
    };
    for (const Case& c : cases)
    {
        xw_proxy_settings proxy = Proxy(c.kind, 8080);
        // Replaces the loopback address set by the helper; with 0 the description falls back to
        // the host name.
        proxy.address = c.address;
        std::strcpy(proxy.host_name, c.host);
        EXPECT_EQ(ProxyDescription(proxy), c.expected);
    }
}

TEST(XwProxyTunnelTest, Base64)
{
    // Lengths 0 to 5 cover each remainder of a division by three, and so two, one and no padding
    // characters.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}};
    for (const auto& [plain, encoded] : cases)
    {
        EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size()), encoded);
        std::string back;
        EXPECT_TRUE(Base64Decode(encoded, back));
        EXPECT_EQ(back, plain);
    }
    std::string out;
    // In turn: a length that is no multiple of four, too much padding, a character outside the
    // alphabet, padding at the front, and leftover bits that are not zero. In "Zh==" the h is 33,
    // or 100001, whose last four bits belong to no byte; ignoring them would give "f" a second
    // spelling beside "Zg==".
    for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "=Zg=", "Zh=="})
        EXPECT_FALSE(Base64Decode(bad, out)) << bad;
}
