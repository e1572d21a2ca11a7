// The transport's sign, provider and proxy functions as libxw_proto.so exports them under xw_ names:
// every one is in the library's dynamic symbol table, the default pickers are not, and calls through the
// loaded library reach the transport with their arguments in place. Connections opened through the
// loaded library: the proxy description of a connection, and what unloading the library does to them.

#include "testsupport/ElfExports.h"
#include "testsupport/TempDir.h"
#include "xw_proto/XwProto.h"
#include "zel/Catalog.h"
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace
{
const std::vector<std::string> FORWARDED = {
    "check_data",
    "config_crypto_provider",
    "config_proxy_settings",
    "delete_crypto_sign_context",
    "get_cipher_crypto_provider",
    "get_crypto_provider_info",
    "get_default_cipher_crypto_provider",
    "get_default_sign_crypto_provider",
    "get_sign_crypto_provider",
    "init_crypto_sign_context",
    "is_crypto_provider_supported",
    "is_data_signed",
    "select_cipher_crypto_provider",
    "select_sign_crypto_provider",
    "set_cipher_crypto_provider",
    "set_sign_crypto_provider",
    "sign_data",
};

class XwProtoForwarders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_handle = dlopen(XW_PROTO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (m_handle != nullptr)
            dlclose(m_handle);
    }
    // A function of the loaded library or of the transport under it.
    template <typename Function> Function* Find(const std::string& name) const
    {
        return reinterpret_cast<Function*>(dlsym(m_handle, name.c_str()));
    }

    void* m_handle = nullptr;
    const testsupport::TempDir m_folder{"xwproto-forward"};
};

TEST_F(XwProtoForwarders, EveryForwardIsExportedAndTheDefaultPickersAreNot)
{
    const std::vector<std::string> exported = testsupport::ExportedSymbols(XW_PROTO_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty());
    auto has = [&](const std::string& name)
    { return std::find(exported.begin(), exported.end(), name) != exported.end(); };
    for (const std::string& name : FORWARDED)
    {
        EXPECT_TRUE(has("xw_" + name)) << name;
        // The transport's function stays the transport's: the protocol library does not define it again.
        EXPECT_FALSE(has("xw_tcp_" + name)) << name;
    }
    EXPECT_FALSE(has("xw_set_default_cipher_crypto_provider"));
    EXPECT_FALSE(has("xw_set_default_sign_crypto_provider"));
}

TEST_F(XwProtoForwarders, CallsReachTheTransportWithTheirArguments)
{
    using GetName = int32_t(char*, uint32_t, const char*);
    using SetName = int32_t(const char*, const char*);
    using IsSigned = int32_t(void*, const void*, uint32_t, void*, int32_t, void*, void*, char*, int32_t);
    using InitSign =
        void*(uint16_t, uint16_t, uint16_t, const void*, void*, void*, int32_t, void*, void*, char*, int32_t);
    using ConfigProxy = int32_t(void*, const char*, void*);
    auto* getSign = Find<GetName>("xw_get_sign_crypto_provider");
    auto* setSign = Find<SetName>("xw_set_sign_crypto_provider");
    auto* isSigned = Find<IsSigned>("xw_is_data_signed");
    auto* initSign = Find<InitSign>("xw_init_crypto_sign_context");
    auto* initSignTcp = Find<InitSign>("xw_tcp_init_crypto_sign_context");
    auto* configProxy = Find<ConfigProxy>("xw_config_proxy_settings");
    ASSERT_TRUE(getSign && setSign && isSigned && initSign && initSignTcp && configProxy);

    // A settings file without a sign provider: 0 and an empty name.
    const std::string file =
        m_folder.Write("client.ini", "[CryptoProvidersSettings]\nCipherCryptoProvider=Inerto\n");
    char name[64] = "stale";
    EXPECT_EQ(getSign(name, sizeof name, file.c_str()), 0);
    EXPECT_STREQ(name, "");

    // Storing one reaches the settings file; an empty name is not a choice.
    EXPECT_EQ(setSign("Inerto", file.c_str()), 1);
    const std::string text = testsupport::ReadFile(file);
    EXPECT_NE(text.find("SignCryptoProvider=Inerto"), std::string::npos) << text;
    EXPECT_EQ(setSign("", file.c_str()), 0);

    // The error buffer is where the transport writes its texts.
    char error[128] = {};
    EXPECT_EQ(isSigned(nullptr, "x", 1, nullptr, 0, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "Wrong sign context handle info was set, sign contexts list is empty.");

    // The same refusal as the transport's own function, text for text.
    char viaProto[256] = {};
    char viaLink[256] = {};
    EXPECT_EQ(initSign(9, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, viaProto, sizeof viaProto),
              nullptr);
    EXPECT_EQ(initSignTcp(9, 1, 1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, viaLink, sizeof viaLink),
              nullptr);
    EXPECT_NE(viaProto[0], '\0');
    EXPECT_STREQ(viaProto, viaLink);

    // Neither a record nor a settings file: nothing to show.
    EXPECT_EQ(configProxy(nullptr, nullptr, nullptr), 0);
}
// --- connections through the loaded library ------------------------------------------------------------

// A listening socket on loopback that accepts one client and never answers it.
class SilentPeer
{
public:
    SilentPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentPeer() { Close(); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    uint16_t Port() const { return m_port; }
    // Takes the client's connection; false when none came within the time.
    bool Accept(int milliseconds)
    {
        pollfd entry = {m_listener, POLLIN, 0};
        if (::poll(&entry, 1, milliseconds) != 1)
            return false;
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0;
    }
    // Waits for the client's first bytes and reads them; false when none came within the time.
    bool WaitForBytes(int milliseconds)
    {
        pollfd entry = {m_client, POLLIN, 0};
        char bytes[4096];
        return ::poll(&entry, 1, milliseconds) == 1 && ::recv(m_client, bytes, sizeof bytes, 0) > 0;
    }
    // Reads what the client sends until it closes its side; false when it is still open after the time.
    bool WaitForClose(int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        char bytes[4096];
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd entry = {m_client, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) != 1)
                return false;
            const ssize_t got = ::recv(m_client, bytes, sizeof bytes, 0);
            if (got <= 0)
                return true;
        }
    }
    void Close()
    {
        for (int* fd : {&m_client, &m_listener})
        {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

private:
    int m_listener = -1;
    int m_client = -1;
    uint16_t m_port = 0;
};

// Every event the application callback received; finOnConnected, when set, is called from the callback
// of event 1 (on the transport's connect thread).
struct EventLog
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int32_t> events;
    void (*finOnConnected)(void*, void*) = nullptr;

    static int32_t Callback(void* user, int32_t event, int32_t*, void*, uint32_t, void*, uint32_t)
    {
        auto* log = static_cast<EventLog*>(user);
        if (event == XW_CONNECTED && log->finOnConnected != nullptr)
            log->finOnConnected(nullptr, nullptr);
        {
            std::lock_guard lock(log->mutex);
            log->events.push_back(event);
        }
        log->changed.notify_all();
        return 0;
    }
    bool WaitFor(int32_t event)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&]
                                { return std::find(events.begin(), events.end(), event) != events.end(); });
    }
    std::vector<int32_t> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

// The loaded library started with the pass-through provider, and connections opened through it.
class XwProtoLoadedConnections : public XwProtoForwarders
{
protected:
    void SetUp() override
    {
        XwProtoForwarders::SetUp();
        if (HasFatalFailure())
            return;
        auto* init = Find<decltype(xw_init)>("xw_init");
        ASSERT_NE(init, nullptr);
        const std::string settings = m_files.Write(
            "providers.ini", std::string("[CryptoProviders]\nInerto=1\n[Inerto]\nModule=") + INERTO_MODULE +
                                 "\n[CryptoProvidersSettings]\nDefaultCipherCryptoProvider=Inerto\n");
        char text[512] = {};
        ASSERT_EQ(init(settings.c_str(), _x_mtable, _x_wtable, 9, 1, 1, nullptr, nullptr, nullptr, nullptr,
                       nullptr, text, sizeof text),
                  1)
            << text;
    }

    // Opens a connection to the port (through an HTTP proxy at proxyPort when it is not 0).
    xw_connection* Connect(uint16_t port, uint16_t proxyPort, EventLog& log, std::string& error)
    {
        auto* connect = Find<decltype(xw_connect_ex)>("xw_connect_ex");
        if (connect == nullptr)
            return nullptr;
        m_proxy = {};
        m_proxy.version = 29;
        m_proxy.use = 1;
        m_proxy.address = htonl(INADDR_LOOPBACK);
        m_proxy.port = proxyPort;
        m_proxy.kind = XW_PROXY_HTTP;
        m_server = {};
        m_server.version = 5;
        m_server.check_tmo = 30;
        m_server.address = htonl(INADDR_LOOPBACK);
        m_server.port = port;
        m_server.proxy = proxyPort != 0 ? &m_proxy : nullptr;
        m_server.packets_size = 8192;
        m_server.recv_queue_size = 250;
        m_params = {};
        m_params.mode = XW_CONNECT_MODE_RECORD;
        m_params.server = reinterpret_cast<xw_server_params*>(&m_server);
        m_crypto = {};
        m_crypto.version = 1;
        m_crypto.create_context = 1;
        m_crypto.provider_choice = 1;
        m_crypto.context_usage = 3;
        char text[512] = {};
        xw_connection* c =
            connect(nullptr, nullptr, "loaded", nullptr, &m_crypto, 9, 1, 1, nullptr, &m_params,
                    &EventLog::Callback, &log, nullptr, nullptr, nullptr, nullptr, text, sizeof text);
        error = text;
        return c;
    }

    // Unloads the library; true when it is gone from the process.
    bool Unload()
    {
        dlclose(m_handle);
        m_handle = nullptr;
        void* again = dlopen(XW_PROTO_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        if (again == nullptr)
            return true;
        dlclose(again);
        return false;
    }

    testsupport::TempDir m_files{"xwproto-loaded"};
    xw_proxy_settings m_proxy{};
    xw_caller_server_params m_server{};
    xw_connection_params m_params{};
    xw_crypto_params m_crypto{};
};

TEST_F(XwProtoLoadedConnections, ProxyDescriptionChecksTheHandleAndAsksTheTransport)
{
    const std::vector<std::string> exported = testsupport::ExportedSymbols(XW_PROTO_LIBRARY_PATH);
    EXPECT_NE(std::find(exported.begin(), exported.end(), "xw_get_proxy_settings_description"),
              exported.end());
    auto* describe = Find<decltype(xw_get_proxy_settings_description)>("xw_get_proxy_settings_description");
    auto* fin = Find<decltype(xw_fin)>("xw_fin");
    ASSERT_TRUE(describe && fin);

    char text[256] = "untouched";
    char error[128] = {};
    EXPECT_EQ(describe(nullptr, text, sizeof text, nullptr, 0, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(error, "4Wrong connection handle info was set.");
    EXPECT_STREQ(text, "untouched");

    // Two connections, one through a proxy that takes the connection and never answers, one direct to
    // a server that never answers: only the first has a description.
    SilentPeer proxy;
    SilentPeer server;
    ASSERT_NE(proxy.Port(), 0);
    ASSERT_NE(server.Port(), 0);
    EventLog viaProxyLog;
    EventLog directLog;
    std::string why;
    xw_connection* viaProxy = Connect(4242, proxy.Port(), viaProxyLog, why);
    ASSERT_NE(viaProxy, nullptr) << why;
    xw_connection* direct = Connect(server.Port(), 0, directLog, why);
    ASSERT_NE(direct, nullptr) << why;

    EXPECT_EQ(describe(viaProxy, text, sizeof text, nullptr, 0, nullptr, nullptr, error, sizeof error), 1)
        << error;
    EXPECT_EQ(std::string(text),
              "127.0.0.1:" + std::to_string(proxy.Port()) + ", protocol \"CONNECT through HTTP port\"");
    std::strcpy(text, "untouched");
    EXPECT_EQ(describe(direct, text, sizeof text, nullptr, 0, nullptr, nullptr, error, sizeof error), 0);
    EXPECT_STREQ(text, "untouched");
    // The proxy goes away, so that its connection attempt ends at once instead of waiting for an answer.
    proxy.Close();
    fin(nullptr, nullptr);
}

// xw_fin runs when the library is unloaded, also after it ran already: the connections go without an
// event, their transports close (the server sees the end), and no thread is left in the unloaded code.
// The server takes the connection and never answers, so the transport's connect thread is inside the
// negotiation (its first request sent, waiting for the answer) when the connection is taken away; the
// connection's statistics block, which that thread adds to, must outlive it.
struct UnloadCase
{
    const char* name;
    bool finFirst;       // xw_fin on the test's thread before the unload
    bool finOnConnected; // xw_fin from the application's callback of event 1, on the connect thread
};

class XwProtoUnload : public XwProtoLoadedConnections, public ::testing::WithParamInterface<UnloadCase>
{
};

TEST_P(XwProtoUnload, RunsFinOnceOrAgain)
{
    const UnloadCase& when = GetParam();
    SilentPeer server;
    ASSERT_NE(server.Port(), 0);
    EventLog log;
    if (when.finOnConnected)
        log.finOnConnected = Find<decltype(xw_fin)>("xw_fin");
    std::string why;
    ASSERT_NE(Connect(server.Port(), 0, log, why), nullptr) << why;
    ASSERT_TRUE(server.Accept(10000));
    ASSERT_TRUE(log.WaitFor(XW_CONNECTED));
    if (!when.finOnConnected)
    {
        ASSERT_TRUE(server.WaitForBytes(10000)) << "the transport did not start its negotiation";
    }
    if (when.finFirst)
    {
        Find<decltype(xw_fin)>("xw_fin")(nullptr, nullptr);
        EXPECT_TRUE(server.WaitForClose(10000)) << "xw_fin left the transport running";
    }
    // After xw_fin on the connect thread the close runs on a thread of its own, which the unload waits for.
    ASSERT_TRUE(Unload());
    EXPECT_TRUE(server.WaitForClose(10000)) << "the transport outlived the library";
    EXPECT_EQ(log.Events(), std::vector<int32_t>{XW_CONNECTED});
}

INSTANTIATE_TEST_SUITE_P(Unload, XwProtoUnload,
                         ::testing::Values(UnloadCase{"Alone", false, false},
                                           UnloadCase{"AfterFin", true, false},
                                           UnloadCase{"FinOnConnectThread", false, true}),
                         [](const ::testing::TestParamInfo<UnloadCase>& info)
                         { return std::string(info.param.name); });
} // namespace
