#pragma once
// The records through which a connection's settings reach the network library: the connection
// parameters record (the network library's crypto parameters, pointing it at the settings file), the
// transport parameters record (settings given as a record) and the two records filled from the
// connection's settings section. Their bytes cross into xw_proto and on to its transport, so every
// offset is fixed. All of them are records of xw_proto's interface (xw_proto/XwProto.h).

#include <cstddef>
#include <cstdint>

#include "xw_proto/XwProto.h"

#pragma GCC visibility push(hidden)

// The proxy of a connection (version 1 of the network library's proxy record).
struct PROXY_SETTINGS_INFO
{
    int32_t version;  // 1
    int32_t use;      // 1: the record describes a proxy to use
    uint32_t address; // IPv4 in network byte order
    int32_t port;
    int32_t protocol;
    int32_t get_password;
    char user_name[64];
    char user_password[64];
};

// The server record of a connection (version 3 of the network library's caller record).
struct CONNECTION_PARAMS_INFO_EX2
{
    int32_t version; // 3
    uint16_t check_tmo;
    uint32_t address; // IPv4 in network byte order
    int32_t port;
    PROXY_SETTINGS_INFO* proxy;
    int32_t packets_size;
    int32_t packets_tmo;
    char InterfaceIP[128];
    int32_t RecvQueueSize;
    int32_t AutoHeartbeat;
};

static_assert(sizeof(PROXY_SETTINGS_INFO) == 152 && offsetof(PROXY_SETTINGS_INFO, user_name) == 24 &&
              offsetof(PROXY_SETTINGS_INFO, user_password) == 88);
static_assert(offsetof(PROXY_SETTINGS_INFO, use) == offsetof(xw_proxy_settings, use) &&
              offsetof(PROXY_SETTINGS_INFO, get_password) == offsetof(xw_proxy_settings, password_mode) &&
              offsetof(PROXY_SETTINGS_INFO, user_password) == offsetof(xw_proxy_settings, password));
static_assert(sizeof(CONNECTION_PARAMS_INFO_EX2) == 168 &&
              offsetof(CONNECTION_PARAMS_INFO_EX2, proxy) == 16 &&
              offsetof(CONNECTION_PARAMS_INFO_EX2, InterfaceIP) == 32 &&
              offsetof(CONNECTION_PARAMS_INFO_EX2, RecvQueueSize) == 160);
static_assert(offsetof(CONNECTION_PARAMS_INFO_EX2, address) == offsetof(xw_caller_server_params, address) &&
              offsetof(CONNECTION_PARAMS_INFO_EX2, packets_size) ==
                  offsetof(xw_caller_server_params, packets_size) &&
              offsetof(CONNECTION_PARAMS_INFO_EX2, AutoHeartbeat) ==
                  offsetof(xw_caller_server_params, auto_heartbeat));
static_assert(offsetof(xw_crypto_params, provider_settings_file) == 12 &&
              offsetof(xw_crypto_params, context_usage) == 560 &&
              offsetof(xw_crypto_params, context_settings_file) == 584 && sizeof(xw_crypto_params) == 1112);
static_assert(offsetof(xw_connection_params, server) == 536 && sizeof(xw_connection_params) == 544);

// The two records connect hands to xw_connect_ex around one server record: the connection parameters
// record names the settings file twice (provider choice from the file, context settings from the file),
// the transport parameters record carries the server record (mode 4).
struct NetworkRecords
{
    xw_crypto_params connection{};
    xw_connection_params transport{};
    CONNECTION_PARAMS_INFO_EX2 server{};

    // Fills both records for the settings file (at most 511 characters of it are kept).
    void Build(const char* settingsFile);
};

#pragma GCC visibility pop
