#pragma once
// A client of libzel.so on loopback: the simulator with its protocol level over the library's own layout
// table, and the settings file that points zel_connect at it (the pass-through provider as cipher
// provider, the connection's keys in section [conn]). Shared by the end-to-end tests and the benchmarks.

#include <cstdint>
#include <memory>
#include <string>

#include "testsupport/TempDir.h"
#include "tsim/TransactionDesk.h"
#include "tsim/Tsim.h"
#include "zel/Catalog.h"
#include "zel/Connection.h"

namespace zel_loopback
{
// One folder for the whole process: the network library keeps the first settings file it was started with.
inline testsupport::TempDir& Folder()
{
    static testsupport::TempDir dir("zel-loopback");
    return dir;
}

// A settings file for a connection to the port; `more` adds lines to the connection's section (`section`,
// [conn] by default); without `logs` the connection keeps no connection log. Its path.
inline std::string WriteSettings(const std::string& name, uint16_t port, const char* inertoModule,
                                 const std::string& more = "", bool logs = true,
                                 const std::string& section = "conn")
{
    testsupport::TempDir& dir = Folder();
    return dir.Write(
        name,
        std::string("[CryptoProviders]\nInerto=1\n[Inerto]\nModule=") + inertoModule +
            "\n[CryptoProvidersSettings]\nDefaultCipherCryptoProvider=Inerto\n"
            "CipherCryptoProvider=Inerto\n[" +
            section + "]\nserver_ip_address=127.0.0.1\nport=" +
            std::to_string(port) + "\ncheck_tmo=5\nlog_path=" + dir.Path() + "\n" +
            (logs ? "data_connection_log_prefix=data.log\ntrans_connection_log_prefix=trans.log\n" : "") +
            more + "\n");
}

// A simulator playing the server's protocol over the library's table.
inline std::unique_ptr<tsim::Server> StartSimulator(tsim::Options options = {})
{
    options.protocolTable = _x_mtable;
    return std::make_unique<tsim::Server>(std::move(options));
}
} // namespace zel_loopback
