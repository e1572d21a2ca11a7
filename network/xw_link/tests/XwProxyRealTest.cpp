// Real proxies (tinyproxy for HTTP CONNECT, microsocks for SOCKS5) started on loopback: the tunnels alone
// carrying bytes to an echo listener, and full transport connections to the simulator through them, with
// the proxy taken from the server record, from the credentials callback or from the settings file's
// [proxy] section. Skipped when the proxy program is not installed.
#include "ProxyTunnel.h"
#include "XwGuardedBlock.h"
#include "XwLinkTestSupport.h"
#include "XwProxyPeer.h"
#include "XwProxySources.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"
#include "xw_link/ProxySettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <vector>

using namespace xw_link;
using namespace proxy_test;

namespace
{

// Opens a tunnel through the proxy to an echo listener and checks that a payload comes back
// unchanged. A failed ASSERT leaves only this function, and the calling test goes on. Name and
// password are copied without a length check, so callers must pass short texts.
void CarryThrough(int kind, uint16_t proxyPort, const char* user, const char* password)
{
    // Declared before the socket is opened and destroyed after it is closed, so the echo script
    // sees the end of the connection and the join can finish.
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
    // Address in network byte order, port in host order, as in the proxy record above.
    target.address = htonl(INADDR_LOOPBACK);
    target.port = echo.Port();
    // The tunnel is negotiated on a socket that is already connected to the proxy; the caller
    // opens it and closes it.
    const int fd = ConnectTo(proxyPort);
    ASSERT_GE(fd, 0);
    const TunnelResult result = EstablishProxyTunnel(fd, proxy, target, {}, 5);
    ASSERT_TRUE(result.ok) << result.error;
    // Control bytes and 0xFF show that the tunnel carries more than text. The space after \xff is
    // needed, because the b of "bytes" would otherwise be read as another hex digit.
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
        // Each block has its own port and process, so the open proxy is stopped and reaped before
        // the one with a password starts.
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
        // The right password goes first. That shows the proxy works, so the refusal that follows
        // comes from the password.
        CarryThrough(XW_PROXY_SOCKS5_AUTH, port, "alice", "s3cret");
        // A wrong password is refused by the proxy.
        const int fd = ConnectTo(port);
        // In SOCKS5 the password is checked before the destination is sent, so nothing has to
        // listen on the target port 9.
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
    const testsupport::TempDir folder("xwtinyproxy");
    // The open proxy runs first, then the one with basic authentication. Both the file name and
    // the kind follow from auth, so the two rounds share no configuration.
    for (const bool auth : {false, true})
    {
        SCOPED_TRACE(auth ? "basic auth" : "open");
        const uint16_t port = FreePort();
        const std::string config = folder / (auth ? "auth.conf" : "open.conf");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the proxy reads it.
        std::ofstream(config) << "Port " << port
                              << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 4\nAllow 127.0.0.1\n"
                              << "LogLevel Critical\n"
                              << (auth ? "BasicAuth bob pa55\n" : "");
        // -d keeps tinyproxy in the foreground. If it went to the background, the child known to
        // ProxyProcess would not be the running proxy and could not stop it.
        ProxyProcess proxy(program, {"-d", "-c", config}, port);
        ASSERT_TRUE(proxy.Ready());
        CarryThrough(auth ? XW_PROXY_HTTP_AUTH : XW_PROXY_HTTP, port, auth ? "bob" : "", auth ? "pa55" : "");
        if (auth)
        {
            // Uses the kind without authentication against a proxy that demands it. The short
            // version-1 layout also gets exercised here, with name and password left empty.
            xw_proxy_settings proxyRecord = {};
            proxyRecord.version = XW_PROXY_VERSION_1;
            proxyRecord.address = htonl(INADDR_LOOPBACK);
            proxyRecord.port = port;
            proxyRecord.kind = XW_PROXY_HTTP;
            const int fd = ConnectTo(port);
            const TunnelResult result =
                EstablishProxyTunnel(fd, proxyRecord, TunnelTarget{htonl(INADDR_LOOPBACK), "", 9, 0}, {}, 5);
            close(fd);
            // The expected text stops at "HTTP/1." so that the minor version and the rest of the
            // status line stay open.
            EXPECT_NE(result.error.find("User authentification required. Proxy answer was: \"HTTP/1."),
                      std::string::npos)
                << result.error;
        }
    }
}
} // namespace

namespace
{
using xwlink_test::Client;
using xwlink_test::ClientOptions;
using xwlink_test::LONG_WAIT;
using xwlink_test::ToBytes;
using xwlink_test::ToText;

constexpr const char* PROXY_USER = "bob";
constexpr const char* PROXY_PASSWORD = "pa55w0rd"; // tinyproxy's configuration takes no ":" in it

enum class Program
{
    Tinyproxy,
    Microsocks,
};

const char* ProgramPath(Program program)
{
    return program == Program::Tinyproxy ? "/usr/bin/tinyproxy" : "/usr/bin/microsocks";
}

// Decides both whether the proxy is started with a password and whether the callback is expected
// to be asked, so the two cannot disagree within a case.
bool NeedsCredentials(int kind)
{
    return kind == XW_PROXY_SOCKS5_AUTH || kind == XW_PROXY_HTTP_AUTH;
}

// Where the connection takes its proxy from.
enum class Source
{
    Record,       // the server record's proxy record, name and password in it (mode 4)
    Callback,     // the server record's proxy record without them, the credentials callback fills them
    SettingsFile, // the [proxy] section of the connection's settings file (mode 2)
};

// A proxy program on a free loopback port of its own; with credentials it accepts PROXY_USER and
// PROXY_PASSWORD only. extraConfig goes into tinyproxy's configuration.
struct RealProxy
{
    // The port is declared before the process and so is chosen first; the configuration or the
    // arguments are then built around it. The process starts last, when the file is complete. The
    // constructor does not report a proxy that fails to start, so callers must check Ready.
    RealProxy(Program program, bool credentials, const std::string& folder,
              const std::string& extraConfig = "")
        : port(FreePort())
    {
        std::vector<std::string> args;
        if (program == Program::Tinyproxy)
        {
            // The name is fixed, so two tinyproxy instances need different folders. The fixture
            // gives each test its own.
            const std::string config = folder + "/tinyproxy.conf";
            std::ofstream(config) << "Port " << port
                                  << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\nAllow 127.0.0.1\n"
                                  << "LogLevel Critical\n"
                                  << (credentials ? std::string("BasicAuth ") + PROXY_USER + " " +
                                                        PROXY_PASSWORD + "\n"
                                                  : std::string())
                                  << extraConfig;
            args = {"-d", "-c", config};
        }
        else
        {
            args = {"-i", "127.0.0.1", "-p", std::to_string(port)};
            if (credentials)
                args.insert(args.end(), {"-u", PROXY_USER, "-P", PROXY_PASSWORD});
        }
        process = std::make_unique<ProxyProcess>(ProgramPath(program), args, port);
    }

    uint16_t port;
    // Held by pointer because the process can only be created once the arguments exist, at the end
    // of the constructor body.
    std::unique_ptr<ProxyProcess> process;
};

// The callback is a plain function with no object to count in, hence a global. It is not reset
// between tests, so a test compares it with the value it read beforehand. Being atomic, it allows
// the callback to run on another thread than the test.
std::atomic<int> g_credentialsAsked{0};

int32_t FillCredentials(void*, xw_proxy_settings* proxy)
{
    g_credentialsAsked.fetch_add(1);
    // snprintf cuts text that is too long and still terminates it, so the record's fields cannot
    // overflow.
    std::snprintf(proxy->user_name, sizeof proxy->user_name, "%s", PROXY_USER);
    std::snprintf(proxy->password, sizeof proxy->password, "%s", PROXY_PASSWORD);
    return 1;
}

class XwProxyFullConnection : public ::testing::Test
{
protected:
    static std::string FileText(const std::string& file) { return testsupport::ReadFile(file); }

    // Starts a connection to the simulator through the proxy on proxyPort, with the proxy's settings
    // from the source. proxyHost empty: the proxy is given by its IPv4 address.
    bool StartThrough(Client& client, const tsim::Server& server, Source source, int kind, uint16_t proxyPort,
                      const std::string& proxyHost, const char* password)
    {
        // Starts zeroed, so a field that the chosen source does not fill reaches the connection as
        // empty or 0.
        xw_proxy_settings proxy{};
        proxy.version = XW_PROXY_VERSION_29;
        proxy.use = 1;
        proxy.port = proxyPort;
        proxy.kind = kind;
        proxy.address_family = 2;
        // Exactly one of address and name is filled. With a name the address stays 0, so the proxy
        // can be reached only if the connection resolves the name.
        if (proxyHost.empty())
            proxy.address = htonl(INADDR_LOOPBACK);
        else
            std::snprintf(proxy.host_name, sizeof proxy.host_name, "%s", proxyHost.c_str());
        // In ask mode the record carries no name or password, which leaves the callback as their
        // only supplier. For the settings file this value has no effect, as the record is not
        // passed on in that case.
        proxy.password_mode = source == Source::Callback ? XW_PROXY_PASSWORD_ASK : XW_PROXY_PASSWORD_RECORD;
        if (source == Source::Record)
        {
            std::snprintf(proxy.user_name, sizeof proxy.user_name, "%s", PROXY_USER);
            std::snprintf(proxy.password, sizeof proxy.password, "%s", password);
        }
        // A copy of the client's own record, changed to point to the local proxy record. Both are
        // locals of this function and end with it.
        xw_server_params record = client.Record();
        record.proxy = &proxy;
        if (source == Source::Callback)
            record.credentials = &FillCredentials;
        xw_connection_params params{};
        if (source == Source::SettingsFile)
        {
            // The path is kept in a member because a test reads the file again after the
            // connection has used it. Name and password are written for kinds without
            // authentication as well, so the check for a sealed password holds for each settings
            // file case.
            m_settingsFile = testsupport::IniText()
                                 .Section("connect")
                                 .Key("port", server.Port())
                                 .Key("trade-server-ip-address", server.Host())
                                 .Key("check-tmo", 5)
                                 .Section("proxy")
                                 .Key("use-proxy", 1)
                                 .Key("proxy-protocol", kind)
                                 .Key("proxy-port", proxyPort)
                                 .Key("proxy-server-ip-address", proxyHost.empty() ? "127.0.0.1" : proxyHost)
                                 .Key("get-password-mode", 1)
                                 .Key("proxy-user-name", PROXY_USER)
                                 // Written in clear as earlier settings files did.
                                 .Key("proxy-user-password", password)
                                 .WriteTo(m_dir, "client.ini");
            // In this mode params.server stays null, so the proxy can come from the file alone.
            params.mode = XW_CONNECT_MODE_SETTINGS_FILE;
            std::snprintf(params.settings_file, sizeof params.settings_file, "%s", m_settingsFile.c_str());
        }
        else
        {
            params.mode = XW_CONNECT_MODE_RECORD;
            params.server = &record;
        }
        // The connection keeps its own copy of both records: they may go at once.
        const bool started = client.Start(params, Client::Crypto(false, 0));
        // explicit_bzero is used because the compiler may drop a plain memset on a variable about
        // to go out of scope. The wipe also tests the copying: a connection still reading this
        // record would find zeros in place of the proxy.
        explicit_bzero(&proxy, sizeof proxy);
        return started;
    }

    // Must stay declared before m_folder, which is initialised from it. The folder is removed when
    // the fixture is destroyed, after the test's own proxy and client are gone.
    const testsupport::TempDir m_dir{"xwproxy-full"};
    const std::string m_folder = m_dir.Path();
    std::string m_settingsFile;
};

// A version-1 proxy record ends after the password: the connection copies only that much of it and
// still reaches the simulator through the proxy it names.
TEST_F(XwProxyFullConnection, AShortProxyRecordIsReadOnlyAsFarAsItGoes)
{
    if (access(ProgramPath(Program::Microsocks), X_OK) != 0)
        GTEST_SKIP() << "microsocks is not installed (scripts/install-deps installs it)";
    // Started without credentials to match the plain SOCKS5 kind set below.
    RealProxy proxy(Program::Microsocks, false, m_folder);
    ASSERT_TRUE(proxy.process->Ready());
    // Declared before the client and so destroyed after it: the short record stays in place for
    // the client's whole life. The test writes only fields that a version-1 record has.
    guarded_test::GuardedBlock block(PROXY_RECORD_SIZE_1);
    auto* record = block.As<xw_proxy_settings>();
    ASSERT_NE(record, nullptr);
    record->version = XW_PROXY_VERSION_1;
    record->use = 1;
    record->address = htonl(INADDR_LOOPBACK);
    record->port = proxy.port;
    record->kind = XW_PROXY_SOCKS5;

    tsim::Server server{tsim::Options{}};
    ClientOptions options;
    options.port = server.Port();
    options.host = server.Host();
    // The client gets a pointer to the short block, not a full-size copy, so the length limit is
    // tested on the connection's own reading.
    options.proxy = record;
    Client client(options);
    ASSERT_TRUE(client.Connect()) << client.StartError() << client.LostError();
    int32_t peerPort = 0;
    char peer[64] = {};
    // The remote port being the proxy's shows that the client did not connect to the simulator
    // directly.
    ASSERT_EQ(xw_tcp_get_remote_address(client.Handle(), peer, sizeof peer, &peerPort, nullptr, 0), 1);
    EXPECT_EQ(peerPort, proxy.port);
}

struct FullCase
{
    const char* name;
    Program program;
    int kind;
    Source source;
    bool proxyByName; // "localhost" instead of 127.0.0.1
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it, it
// would print the raw bytes of the struct.
void PrintTo(const FullCase& c, std::ostream* out)
{
    *out << c.name;
}

class XwProxyFullConnectionCases : public XwProxyFullConnection,
                                   public ::testing::WithParamInterface<FullCase>
{
};

// A whole connection through the proxy: the transport negotiation and provider handshake with the
// simulator, then frames both ways through the tunnel, and the description of the connection's proxy.
TEST_P(XwProxyFullConnectionCases, ReachesTheSimulatorThroughTheProxy)
{
    const FullCase& c = GetParam();
    if (access(ProgramPath(c.program), X_OK) != 0)
        GTEST_SKIP() << ProgramPath(c.program) << " is not installed (scripts/install-deps installs it)";
    const bool credentials = NeedsCredentials(c.kind);
    // The proxy demands a password only where the kind can give one, so the plain kinds meet an
    // open proxy.
    RealProxy proxy(c.program, credentials, m_folder);
    ASSERT_TRUE(proxy.process->Ready());

    tsim::Server server{tsim::Options{}};
    ClientOptions options;
    options.port = server.Port();
    options.host = server.Host();
    Client client(options);
    // Read before the start, because the callback may run at any time after it.
    const int askedBefore = g_credentialsAsked.load();
    ASSERT_TRUE(StartThrough(client, server, c.source, c.kind, proxy.port, c.proxyByName ? "localhost" : "",
                             PROXY_PASSWORD))
        << client.StartError();
    // The waits follow the connection as it grows: the simulator sees a session, the session
    // becomes ready, then the client reports its negotiation done. The first wait that fails tells
    // how far the tunnel got.
    const std::shared_ptr<tsim::Session> session = server.WaitSession(LONG_WAIT);
    ASSERT_NE(session, nullptr) << client.LostError();
    ASSERT_TRUE(session->WaitReady(LONG_WAIT)) << client.LostError();
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_NEGOTIATED, LONG_WAIT));
    EXPECT_EQ(client.HandshakeError(), "");
    // HttpBasicCallback expects a difference of 1, so the credentials are asked for once and not
    // again during the attempt. HttpBasicRecord expects 0, as its credentials are in the record.
    EXPECT_EQ(g_credentialsAsked.load() - askedBefore, c.source == Source::Callback && credentials ? 1 : 0);

    char error[512] = {};
    // 17 is the length of the text without its terminator, so the frame compares equal to the bare
    // text.
    ASSERT_EQ(xw_tcp_send(client.Handle(), "through the proxy", 17, error, sizeof error), 1) << error;
    const auto frame = session->NextFrame(LONG_WAIT);
    ASSERT_TRUE(frame);
    EXPECT_EQ(ToText(*frame), "through the proxy");
    ASSERT_TRUE(session->SendFrame(ToBytes("and back")));
    // Waits until the incoming frame has been stored; a receive called earlier could find nothing.
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_STORED, LONG_WAIT));
    void* bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(xw_tcp_recv(client.Handle(), &bytes, &length, error, sizeof error), 1) << error;
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(bytes), length), "and back");
    // The buffer was handed out by the library and has to go back through its own release
    // function, after the text was copied for the comparison.
    xw_tcp_free_mem(bytes);

    // The socket's peer is the proxy, not the simulator.
    char peer[64] = {};
    int32_t peerPort = 0;
    ASSERT_EQ(xw_tcp_get_remote_address(client.Handle(), peer, sizeof peer, &peerPort, error, sizeof error),
              1);
    EXPECT_STREQ(peer, "127.0.0.1");
    EXPECT_EQ(peerPort, proxy.port);

    // A name without a dot is written in brackets, as an IPv6 address would be.
    const std::string address = (c.proxyByName ? std::string("[localhost]:") : std::string("127.0.0.1:")) +
                                std::to_string(proxy.port);
    // Plain SOCKS5 has no branch here, so SocksSettingsFile expects the address followed by the
    // protocol text "UNKNOWN".
    const char* protocol = c.kind == XW_PROXY_HTTP          ? "CONNECT through HTTP port"
                           : c.kind == XW_PROXY_SOCKS5_AUTH ? "SOCKS5 with name and password identification"
                           : c.kind == XW_PROXY_HTTP_AUTH
                               ? "CONNECT through HTTP port with name and password identification"
                               : "UNKNOWN";
    char description[256] = {};
    EXPECT_EQ(xw_tcp_get_proxy_settings_description(client.Handle(), description, sizeof description, nullptr,
                                                    0, nullptr, nullptr, error, sizeof error),
              1);
    EXPECT_EQ(std::string(description), address + ", protocol \"" + protocol + "\"");

    if (c.source == Source::SettingsFile)
    {
        // The password found in clear was sealed when the connection read it.
        const std::string text = FileText(m_settingsFile);
        // Both checks are needed: the first shows that the clear password is gone, the second that
        // a sealed one took its place and the key was not just dropped.
        EXPECT_EQ(text.find(PROXY_PASSWORD), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("proxy-user-password=") + SEALED_PREFIX), std::string::npos) << text;
    }
}

// Pairs the kinds with the sources a proxy can come from; the two rows that use a name take it
// from the settings file. The lambda makes each name part of the test's name, so names must be
// unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    ProxyKinds, XwProxyFullConnectionCases,
    ::testing::Values(
        FullCase{"HttpRecord", Program::Tinyproxy, XW_PROXY_HTTP, Source::Record, false},
        FullCase{"HttpBasicRecord", Program::Tinyproxy, XW_PROXY_HTTP_AUTH, Source::Record, false},
        FullCase{"HttpBasicCallback", Program::Tinyproxy, XW_PROXY_HTTP_AUTH, Source::Callback, false},
        FullCase{"HttpBasicSettingsFileByName", Program::Tinyproxy, XW_PROXY_HTTP_AUTH, Source::SettingsFile,
                 true},
        FullCase{"HttpSettingsFile", Program::Tinyproxy, XW_PROXY_HTTP, Source::SettingsFile, false},
        FullCase{"SocksAuthRecord", Program::Microsocks, XW_PROXY_SOCKS5_AUTH, Source::Record, false},
        FullCase{"SocksAuthCallback", Program::Microsocks, XW_PROXY_SOCKS5_AUTH, Source::Callback, false},
        FullCase{"SocksAuthSettingsFileByName", Program::Microsocks, XW_PROXY_SOCKS5_AUTH,
                 Source::SettingsFile, true},
        FullCase{"SocksSettingsFile", Program::Microsocks, XW_PROXY_SOCKS5, Source::SettingsFile, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase
{
    const char* name;
    Program program;
    int kind;
    Source source;
    const char* tinyproxyConfig; // more configuration of tinyproxy
    // Selects which password StartThrough gets. The proxy itself accepts PROXY_PASSWORD in each
    // row.
    bool wrongPassword;
    std::string error; // "{proxy}" stands for the proxy's address text
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class XwProxyRefusalCases : public XwProxyFullConnection, public ::testing::WithParamInterface<RefusalCase>
{
};

// A proxy that refuses ends the connection attempt: the connection is lost with the tunnel's text as its
// last error, and that text never holds the password.
TEST_P(XwProxyRefusalCases, EndsTheConnectionWithTheTunnelsText)
{
    const RefusalCase& c = GetParam();
    if (access(ProgramPath(c.program), X_OK) != 0)
        GTEST_SKIP() << ProgramPath(c.program) << " is not installed (scripts/install-deps installs it)";
    // Credentials are demanded whatever the kind, which is what makes the rows with a plain kind
    // fail.
    RealProxy proxy(c.program, true, m_folder, c.tinyproxyConfig);
    ASSERT_TRUE(proxy.process->Ready());

    tsim::Server server{tsim::Options{}};
    ClientOptions options;
    options.port = server.Port();
    options.host = server.Host();
    Client client(options);
    const char* wrong = "not-the-password";
    // The start is expected to succeed even though the proxy will refuse: the refusal arrives
    // later, through events.
    ASSERT_TRUE(StartThrough(client, server, c.source, c.kind, proxy.port, "",
                             c.wrongPassword ? wrong : PROXY_PASSWORD))
        << client.StartError();
    // Waiting for the end of the connection first makes the counts below cover the whole attempt:
    // one loss and no connect.
    ASSERT_TRUE(client.WaitEvent(XW_TCP_EVENT_DESTROYED, LONG_WAIT));
    EXPECT_EQ(client.Count(XW_TCP_EVENT_LOST), 1u);
    EXPECT_EQ(client.Count(XW_TCP_EVENT_CONNECTED), 0u);
    std::string expected = c.error;
    if (const size_t at = expected.find("{proxy}"); at != std::string::npos)
        expected.replace(at, 7, "127.0.0.1:" + std::to_string(proxy.port));
    const std::string lost = client.LostError();
    // The last error reads the category's text, then the tunnel's.
    const size_t text = lost.find(": ");
    ASSERT_NE(text, std::string::npos) << lost;
    EXPECT_EQ(lost.substr(text + 2), expected);
    // Looks for both passwords, so the check covers the one that was sent in either kind of row.
    EXPECT_EQ(lost.find(wrong), std::string::npos);
    EXPECT_EQ(lost.find(PROXY_PASSWORD), std::string::npos);
    // A wait of zero is enough here: the connection is already destroyed, so a session would have
    // appeared by now. It shows that the client did not go round the proxy to the simulator.
    EXPECT_EQ(server.WaitSession(std::chrono::milliseconds(0)), nullptr);
}

// The HTTP rows compare whole status lines, so they depend on tinyproxy's wording: 401 for a wrong
// password, 407 when none is sent, 403 for a forbidden port. StartThrough fills in name and
// password for the WithoutCredentials rows too, yet the plain kind is expected to be refused. Both
// SOCKS rows end in the same text, which names the proxy and not the cause.
INSTANTIATE_TEST_SUITE_P(
    Refusals, XwProxyRefusalCases,
    ::testing::Values(
        RefusalCase{"HttpWrongPassword", Program::Tinyproxy, XW_PROXY_HTTP_AUTH, Source::Record, "", true,
                    "Wrong user name or password set. Proxy answer was: \"HTTP/1.0 401 Unauthorized\""},
        RefusalCase{"HttpWithoutCredentials", Program::Tinyproxy, XW_PROXY_HTTP, Source::Record, "", false,
                    "User authentification required. Proxy answer was: \"HTTP/1.0 407 Proxy Authentication "
                    "Required\""},
        // Only port 9 may be tunnelled to: the simulator's port is forbidden.
        RefusalCase{"HttpForbiddenPort", Program::Tinyproxy, XW_PROXY_HTTP_AUTH, Source::SettingsFile,
                    "ConnectPort 9\n", false,
                    "Error during connection to proxy. Proxy answer was: \"HTTP/1.0 403 Access violation\""},
        RefusalCase{"SocksWrongPassword", Program::Microsocks, XW_PROXY_SOCKS5_AUTH, Source::Record, "", true,
                    "Error during negotiations with SOCKS server {proxy} occur"},
        RefusalCase{"SocksWithoutCredentials", Program::Microsocks, XW_PROXY_SOCKS5, Source::Record, "",
                    false, "Error during negotiations with SOCKS server {proxy} occur"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
