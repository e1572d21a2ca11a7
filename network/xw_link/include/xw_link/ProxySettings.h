#pragma once
// The proxy record of a transport connection and the exported proxy functions of libxw_link.so.

#include "xw_link/XwLink.h"

#include <stdint.h>

extern "C"
{

    enum
    {
        XW_PROXY_VERSION_1 = 1,
        XW_PROXY_VERSION_29 = 29, // adds host_name

        XW_PROXY_HTTP = 1,        // CONNECT through an HTTP proxy
        XW_PROXY_SOCKS5 = 2,      // SOCKS5 without authentication
        XW_PROXY_SOCKS5_AUTH = 3, // SOCKS5 with user name and password
        XW_PROXY_HTTP_AUTH = 4,   // CONNECT with Basic authentication

        XW_PROXY_PASSWORD_ASK = 0,    // ask for name and password when needed
        XW_PROXY_PASSWORD_RECORD = 1, // take them from the record (read from the settings file)
    };

    struct xw_proxy_settings
    {
        int32_t version;       // 1 or 29
        int32_t use;           // 0 or 1
        uint32_t address;      // IPv4 address in network order; 0 uses host_name
        int32_t port;          // 16 bits used
        int32_t kind;          // XW_PROXY_HTTP ... XW_PROXY_HTTP_AUTH
        int32_t password_mode; // XW_PROXY_PASSWORD_ASK or XW_PROXY_PASSWORD_RECORD
        char user_name[64];
        char password[64];
        char host_name[128];    // version 29
        int32_t address_family; // 0 any, 2 IPv4, 23 IPv6
    };

    // Shows the proxy settings dialog, starting from the record (version 1 or 29) or, without one, from
    // the [proxy] section of settingsFile. On confirmation writes the section (when a file is given) and
    // copies the settings into the record (when one is given). 1 when confirmed, else 0.
    XW_LINK_API int32_t xw_tcp_config_proxy_settings(void* parentWindow, const char* settingsFile,
                                                     struct xw_proxy_settings* record);
    // A one-line description of the connection's proxy ("address:port, protocol \"...\""); 1, or 0 when the
    // connection uses no proxy.
    XW_LINK_API int32_t xw_tcp_get_proxy_settings_description(struct _vtcp_connection* connection, char* text,
                                                              int32_t textSize, void* ignored1,
                                                              int32_t ignored2, void* ignored3,
                                                              void* ignored4, char* errorText,
                                                              int32_t errorSize);
} // extern "C"

static_assert(sizeof(xw_proxy_settings) == 284, "xw_proxy_settings");
