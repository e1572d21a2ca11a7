// The tunnels through real proxies (tinyproxy, microsocks) started on loopback, carrying bytes to an
// echo listener. Skipped when the proxy program is not installed.
#include "ProxyTunnel.h"
#include "XwProxyPeer.h"
#include "XwProxySources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <vector>

using namespace xw_link;
using namespace proxy_test;

namespace
{

void CarryThrough(int kind, uint16_t proxyPort, const char* user, const char* password)
{
    Peer echo(Echo);
    xw_proxy_settings proxy = {};
    proxy.version = XW_PROXY_VERSION_29;
    proxy.use = 1;
    proxy.address = htonl(INADDR_LOOPBACK);
    proxy.port = proxyPort;
    proxy.kind = kind;
    proxy.password_mode = XW_PROXY_PASSWORD_RECORD;
    std::strcpy(proxy.user_name, user);
    std::strcpy(proxy.password, password);
    TunnelTarget target;
    target.address = htonl(INADDR_LOOPBACK);
    target.port = echo.Port();
    const int fd = ConnectTo(proxyPort);
    ASSERT_GE(fd, 0);
    const TunnelResult result = EstablishProxyTunnel(fd, proxy, target, {}, 5);
    ASSERT_TRUE(result.ok) << result.error;
    const std::string payload = "end-to-end \x01\x02\xff bytes";
    ASSERT_TRUE(SendText(fd, payload));
    EXPECT_EQ(ReadExactly(fd, payload.size()), payload);
    close(fd);
}

TEST(XwProxyRealTest, Microsocks)
{
    const std::string program = "/usr/bin/microsocks";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "microsocks is not installed (scripts/install-deps installs it)";
    {
        const uint16_t port = FreePort();
        ProxyProcess proxy(program, {"-i", "127.0.0.1", "-p", std::to_string(port)}, port);
        ASSERT_TRUE(proxy.Ready());
        CarryThrough(XW_PROXY_SOCKS5, port, "", "");
    }
    {
        const uint16_t port = FreePort();
        ProxyProcess proxy(
            program, {"-i", "127.0.0.1", "-p", std::to_string(port), "-u", "alice", "-P", "s3cret"}, port);
        ASSERT_TRUE(proxy.Ready());
        CarryThrough(XW_PROXY_SOCKS5_AUTH, port, "alice", "s3cret");
        // A wrong password is refused by the proxy.
        const int fd = ConnectTo(port);
        const TunnelResult result =
            EstablishSocks5Tunnel(fd, XW_PROXY_SOCKS5_AUTH, "alice", "wrong",
                                  TunnelTarget{htonl(INADDR_LOOPBACK), "", 9, 0}, "P", 5);
        close(fd);
        EXPECT_FALSE(result.ok);
    }
}

TEST(XwProxyRealTest, Tinyproxy)
{
    const std::string program = "/usr/bin/tinyproxy";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "tinyproxy is not installed (scripts/install-deps installs it)";
    char pattern[] = "/tmp/xwtinyproxy-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    for (const bool auth : {false, true})
    {
        SCOPED_TRACE(auth ? "basic auth" : "open");
        const uint16_t port = FreePort();
        const std::string config = folder + (auth ? "/auth.conf" : "/open.conf");
        std::ofstream(config) << "Port " << port
                              << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n"
                              << "LogLevel Critical\n"
                              << (auth ? "BasicAuth bob pa55\n" : "");
        ProxyProcess proxy(program, {"-d", "-c", config}, port);
        ASSERT_TRUE(proxy.Ready());
        CarryThrough(auth ? XW_PROXY_HTTP_AUTH : XW_PROXY_HTTP, port, auth ? "bob" : "", auth ? "pa55" : "");
        if (auth)
        {
            xw_proxy_settings proxyRecord = {};
            proxyRecord.version = XW_PROXY_VERSION_1;
            proxyRecord.address = htonl(INADDR_LOOPBACK);
            proxyRecord.port = port;
            proxyRecord.kind = XW_PROXY_HTTP;
            const int fd = ConnectTo(port);
            const TunnelResult result =
                EstablishProxyTunnel(fd, proxyRecord, TunnelTarget{htonl(INADDR_LOOPBACK), "", 9, 0}, {}, 5);
            close(fd);
            EXPECT_NE(result.error.find("User authentification required. Proxy answer was: \"HTTP/1."),
                      std::string::npos)
                << result.error;
        }
    }
    std::filesystem::remove_all(folder);
}
} // namespace
