#pragma once
// What a client of the simulator needs on loopback: the dispatcher's settings with the pass-through
// provider, the library started over the client library's table, and the records of a connection.

#include "tsim/Tsim.h"
#include "xw_proto/XwProto.h"
#include "zel/Catalog.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace xw_test
{
// Writes "providers.ini" into the folder, with the pass-through provider as the default cipher provider,
// and starts the library with it; 1 on success, else 0 with the reason in error.
inline int StartLibrary(const std::string& folder, const char* inertoModule, std::string& error)
{
    const std::string settings = folder + "/providers.ini";
    std::ofstream(settings) << "[CryptoProviders]\nInerto=1\n[Inerto]\nModule=" << inertoModule
                            << "\n[CryptoProvidersSettings]\nDefaultCipherCryptoProvider=Inerto\n";
    char text[512] = {};
    const int started = xw_init(settings.c_str(), _x_mtable, _x_wtable, 9, 1, 1, nullptr, nullptr, nullptr, nullptr,
                                nullptr, text, sizeof text);
    error = text;
    return started;
}

// The records of a connection to a simulator (server record version 5, the dispatcher's default provider).
// params points into server: the object stays where it is once set.
struct LoopbackRecords
{
    xw_caller_server_params server{};
    xw_connection_params params{};
    xw_crypto_params crypto{};

    void Set(const tsim::Server& simulator, uint16_t checkTmo, int32_t autoHeartbeat = 0)
    {
        server.version = 5;
        server.check_tmo = checkTmo;
        server.port = simulator.Port();
        server.auto_heartbeat = autoHeartbeat;
        server.packets_size = 8192;
        server.recv_queue_size = 250;
        std::snprintf(server.host_name, sizeof server.host_name, "%s", simulator.Host().c_str());
        params.mode = XW_CONNECT_MODE_RECORD;
        params.server = reinterpret_cast<xw_server_params*>(&server);
        crypto.version = 1;
        crypto.create_context = 1;
        crypto.provider_choice = 1;
        crypto.context_usage = 3;
    }
};
} // namespace xw_test
