#pragma once
// The trading-server simulator on loopback and what a client library needs to reach it: the crypto
// dispatcher's settings with the pass-through provider, the library started with them in a folder of its
// own, and a simulator listening on an ephemeral port with the records of a connection pointed at it.
//
//   static testsupport::StartedLibrary library("xwproto", {testsupport::PassThrough(INERTO_MODULE)},
//                                              testsupport::StartProtocol(_x_mtable, _x_wtable));
//   testsupport::SimulatorLink<xw_caller_server_params> link;
//   link.Listen(options, 5, 30);
//   handle = xw_connect_ex(..., &link.records.crypto, ..., &link.records.params, ...);
//   link.Accept(timeout); // link.session and link.peer: the simulator's side
//
// Header only: a test that starts a library links that library and tsim.

#include "testsupport/ProviderRegistry.h"
#include "testsupport/TempDir.h"
#include "tsim/Tsim.h"
#include "xw_link/XwLink.h"
#include "xw_proto/XwProto.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
// The pass-through provider as the dispatcher registers it.
inline Provider PassThrough(const std::string& module)
{
    return Provider{"Inerto", module};
}

// Writes "providers.ini" into the folder: the providers registered, the first of them the default
// cipher provider. Returns its full name.
inline std::string WriteProviderSettings(const TempDir& dir, const std::vector<Provider>& providers)
{
    IniText text = ProviderRegistry(providers);
    if (!providers.empty())
        text.Section("CryptoProvidersSettings").Key("DefaultCipherCryptoProvider", providers.front().name);
    return text.WriteTo(dir, "providers.ini");
}

// A crypto record choosing the dispatcher's default cipher provider, its context made at once for
// sending and receiving.
inline xw_crypto_params DefaultProviderCrypto()
{
    xw_crypto_params crypto{};
    crypto.version = 1;
    crypto.create_context = 1;
    crypto.provider_choice = 1;
    crypto.context_usage = 3;
    return crypto;
}

// Points a server record (the transport's or the protocol layer's form) at host and port with the check
// interval; frames coalesced up to 8192 bytes, a receive queue of 250.
template <typename ServerRecord>
void AimAt(ServerRecord& record, int32_t version, const std::string& host, uint16_t port, int32_t checkTmo)
{
    record.version = version;
    record.check_tmo = static_cast<decltype(record.check_tmo)>(checkTmo);
    record.port = port;
    std::snprintf(record.host_name, sizeof record.host_name, "%s", host.c_str());
    record.packets_size = 8192;
    record.recv_queue_size = 250;
}

// The records of one connection by server record (mode 4). params points into server: the object stays
// where it is made.
template <typename ServerRecord> struct ConnectionRecords
{
    ServerRecord server{};
    xw_connection_params params{};
    xw_crypto_params crypto = DefaultProviderCrypto();

    ConnectionRecords() = default;
    ConnectionRecords(const ConnectionRecords&) = delete;
    ConnectionRecords& operator=(const ConnectionRecords&) = delete;

    // Points the records at the simulator.
    void Set(const tsim::Server& simulator, int32_t version, int32_t checkTmo, int32_t autoHeartbeat = 0)
    {
        AimAt(server, version, simulator.Host(), simulator.Port(), checkTmo);
        server.auto_heartbeat = autoHeartbeat;
        params.mode = XW_CONNECT_MODE_RECORD;
        params.server = reinterpret_cast<xw_server_params*>(&server);
    }
};

// A simulator listening on an ephemeral loopback port, the records of a connection to it, and the
// simulator's side of that connection once it is accepted.
template <typename ServerRecord> struct SimulatorLink
{
    std::unique_ptr<tsim::Server> server;
    ConnectionRecords<ServerRecord> records;
    std::shared_ptr<tsim::Session> session;
    tsim::ProtocolPeer* peer = nullptr;

    // Starts the simulator and points the records at it; false when it does not listen.
    bool Listen(tsim::Options options, int32_t version, int32_t checkTmo, int32_t autoHeartbeat = 0)
    {
        server = std::make_unique<tsim::Server>(std::move(options));
        if (!server->Listening())
            return false;
        records.Set(*server, version, checkTmo, autoHeartbeat);
        return true;
    }
    // Waits for the simulator's side of the connection made meanwhile and its protocol peer (null when the
    // simulator plays the transport only); false after the time-out.
    bool Accept(tsim::Milliseconds timeout)
    {
        session = server ? server->WaitSession(timeout) : nullptr;
        peer = session ? session->Protocol() : nullptr;
        return session != nullptr;
    }
    // Ends the session and the simulator.
    void Stop()
    {
        peer = nullptr;
        session.reset();
        server.reset();
    }
};

// Starts a library with the dispatcher's settings file; false with the reason in error.
using LibraryStart = std::function<bool(const std::string& settingsFile, std::string& error)>;

// libxw_link.so's start (English).
inline LibraryStart StartTransport()
{
    return [](const std::string& settingsFile, std::string& error)
    {
        char text[512] = {};
        const bool started = xw_tcp_init(settingsFile.c_str(), 9, 1, 1, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, text, sizeof text) == 1;
        error = text;
        return started;
    };
}

// libxw_proto.so's start over the layout table and handlers (English).
inline LibraryStart StartProtocol(X_MTABLE_TYPE* layouts, X_WTABLE_TYPE* handlers)
{
    return [layouts, handlers](const std::string& settingsFile, std::string& error)
    {
        char text[512] = {};
        const bool started = xw_init(settingsFile.c_str(), layouts, handlers, 9, 1, 1, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, text, sizeof text) == 1;
        error = text;
        return started;
    };
}

// A library started with the dispatcher's settings ("providers.ini") in a temporary folder of its own;
// the stop given runs when this goes, before the folder is removed.
class StartedLibrary
{
public:
    StartedLibrary(const std::string& tag, const std::vector<Provider>& providers, const LibraryStart& start,
                   std::function<void()> stop = {})
        : m_folder(tag), m_settingsFile(WriteProviderSettings(m_folder, providers)),
          m_started(start(m_settingsFile, m_error)), m_stop(std::move(stop))
    {
        if (!m_started && m_error.empty())
            m_error = "the library did not start with " + m_settingsFile;
    }
    ~StartedLibrary()
    {
        if (m_stop)
            m_stop();
    }
    StartedLibrary(const StartedLibrary&) = delete;
    StartedLibrary& operator=(const StartedLibrary&) = delete;

    // True when the start answered success; otherwise Error() says why.
    bool Started() const { return m_started; }
    const std::string& Error() const { return m_error; }
    // The folder, for more files beside the settings.
    const TempDir& Folder() const { return m_folder; }
    const std::string& SettingsFile() const { return m_settingsFile; }

private:
    TempDir m_folder;
    std::string m_settingsFile;
    std::string m_error;
    bool m_started;
    std::function<void()> m_stop;
};
} // namespace testsupport
