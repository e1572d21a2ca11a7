#pragma once
// The application-protocol layer of the network library (libxw_proto.so): its exported C interface.
//
// A protocol connection owns one transport connection (xw_link) and is that connection's event callback.
// It turns application records into frames (message id, body packed by the layout table, frame guard)
// and back, runs the protocol negotiation after the transport handshake (check interval, NET_NEGOT, then
// the wait for NET_USER_PERMS), answers heartbeats, counts traffic and reports everything to one
// application callback, always on the transport's threads.
//
// Every function that can fail ends with an error buffer (text and its length): a failing call writes one
// terminated line cut to the buffer; nothing when the buffer is null or its length 0 or less.

#include <stddef.h>
#include <stdint.h>

// The transport's records and ids this interface hands down unchanged (the crypto, connection, server
// and proxy records, the sign context, the connection parameter ids): a caller of this layer takes them
// from here, through xw_proto_headers, and never includes the transport's headers itself.
#include "xw_link/ProxySettings.h"
#include "xw_link/SignContexts.h"
#include "xw_link/XwLink.h"
#include "xw_proto/MessageTable.h"

#define XW_PROTO_API __attribute__((visibility("default")))

extern "C"
{

    // The handle of a protocol connection.
    struct xw_connection;

    // The application's event callback: (user data, event, code, aux, message id, data, length).
    typedef int32_t (*xw_event_callback)(void* userData, int32_t event, int32_t* code, void* aux, uint32_t id,
                                         void* data, uint32_t length);

    enum
    {
        XW_CODE_KEEP = 300,     // event 5: leave it to keep the frame for xw_recvmsg
        XW_CODE_CONSUMED = 301, // events 5 and 13: the message was handled
        XW_CODE_DISPATCH = 303, // event 13: dispatch by the handler table

        XW_CONNECTED = 1,
        XW_HANDSHAKE_DONE = 2,
        XW_DISCONNECTED = 3,
        XW_CLOSED = 4,
        XW_WAS_RECEIVED = 5,
        XW_STORED = 6,
        XW_CONNECTION_ESTABLISHED = 8,
        XW_SERVER_ERROR = 9,
        XW_SERVER_INFO = 10,
        XW_QUEUED_MESSAGE = 13,
        XW_HANDSHAKE_DATA = 14,
        XW_RECEIVE_CHECK = 15,
        XW_KEEPALIVE_SENT = 16,
        XW_KEEPALIVE_SKIPPED = 17,
        XW_HEARTBEAT_REQUEST = 18,
        XW_RECEIVE_TIMEOUT = 20,
        XW_DISCONNECTED_ON_REQUEST = 21,
        XW_AUTO_HEARTBEAT = 22,
    };

    // Protocol message ids this layer handles itself.
    enum
    {
        XW_MSG_HEARTBEAT_REQUEST = 0xF001,
        XW_MSG_HEARTBEAT_ANSWER = 0xF002,
        XW_MSG_NET_NEGOT = 0xF003,
        XW_MSG_NET_USER_PERMS = 0xF006,
        XW_MSG_ACCESS_SERVER_REFUSAL = 0x4166,
        XW_MSG_COMPRESSED_RECORD = 0x8061,
    };

    // The server record a caller hands in (the record field of xw_connection_params in modes 4 and 5), in
    // versions 1, 2, 3 and 5. A record of a version holds the fields up to that version's last one; this
    // layer converts it into the transport's version 29 before the transport is started.
    struct xw_caller_server_params
    {
        int32_t version;    // 1, 2, 3 or 5
        uint16_t check_tmo; // seconds
        uint32_t address;   // IPv4 address in network order; 0 uses the host name
        int32_t port;
        struct xw_proxy_settings* proxy;
        // version 2
        int32_t packets_size;
        int32_t packets_tmo;
        // version 3
        char interface_ip[128];
        int32_t recv_queue_size;
        int32_t auto_heartbeat;
        // version 5
        char host_name[128];
        xw_proxy_credentials_callback credentials;
    };

    // Traffic counters the caller reads in place: messages sent, socket bytes sent, message bytes sent,
    // messages received, socket bytes received, message bytes received.
    struct xw_statistics32
    {
        uint32_t messages_sent;
        uint32_t socket_bytes_sent;
        uint32_t message_bytes_sent;
        uint32_t messages_received;
        uint32_t socket_bytes_received;
        uint32_t message_bytes_received;
    };
    struct xw_statistics64
    {
        uint64_t messages_sent;
        uint64_t socket_bytes_sent;
        uint64_t message_bytes_sent;
        uint64_t messages_received;
        uint64_t socket_bytes_received;
        uint64_t message_bytes_received;
    };

    XW_PROTO_API int32_t xw_init(const char* settingsFile, X_MTABLE_TYPE* layouts, X_WTABLE_TYPE* handlers,
                                 uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                 void* parentWindow, void* reserved1, void* reserved2, void* reserved3,
                                 void* reserved4, char* errorText, int32_t errorSize);
    XW_PROTO_API int32_t xw_is_initialized(void);
    XW_PROTO_API int32_t xw_get_version(void);
    XW_PROTO_API void xw_fin(void* ignored1, void* ignored2);

    XW_PROTO_API struct xw_connection*
    xw_connect_ex(X_WTABLE_TYPE* handlers, X_MTABLE_TYPE* layouts, const char* name, int32_t* number,
                  const struct xw_crypto_params* crypto, uint16_t languageId, uint16_t subLanguageId,
                  uint16_t dialectId, void* parentWindow, struct xw_connection_params* connection,
                  xw_event_callback callback, void* userData, void* reserved1, void* reserved2,
                  void* reserved3, void* reserved4, char* errorText, int32_t errorSize);
    XW_PROTO_API struct xw_connection* xw_connect(const char* name, int32_t* number,
                                                  const struct xw_crypto_params* crypto, uint16_t languageId,
                                                  uint16_t subLanguageId, uint16_t dialectId,
                                                  void* parentWindow, struct xw_connection_params* connection,
                                                  xw_event_callback callback, void* userData, void* reserved1,
                                                  void* reserved2, void* reserved3, void* reserved4,
                                                  char* errorText, int32_t errorSize);
    XW_PROTO_API int32_t xw_disconnect(struct xw_connection* connection, int32_t synchronous, char* errorText,
                                       int32_t errorSize);

    XW_PROTO_API int32_t xw_sendmsg(struct xw_connection* connection, uint16_t id, const void* record,
                                    char* errorText, int32_t errorSize);
    XW_PROTO_API int32_t xw_sendmsg_no_flush(struct xw_connection* connection, uint16_t id,
                                             const void* record, char* errorText, int32_t errorSize);
    // One message of xw_sendmsgs_no_flush: its id and its record (null for a message without fields).
    struct xw_message
    {
        uint16_t id;
        const void* record;
    };
    // Sends the messages one after another as count calls of xw_sendmsg_no_flush would, under one check of
    // the handle. Stops at the first message answered 0 (its text in the buffer): the number of messages
    // answered 1 before it (count when all were).
    XW_PROTO_API int32_t xw_sendmsgs_no_flush(struct xw_connection* connection,
                                              const struct xw_message* messages, uint32_t count,
                                              char* errorText, int32_t errorSize);
    // Holds the connection's sends for the calling thread: its application messages without flush wait,
    // packed, and go to the transport together (about 64 KiB at a time), before any other message of this
    // thread and at the outermost xw_release_sends, in the order sent; a failure of the transport meanwhile
    // is answered by the send that hands them over. Holds nest. 1, or 0 with the text when the handle is
    // not valid or another thread, or this one on another connection, holds sends.
    XW_PROTO_API int32_t xw_hold_sends(struct xw_connection* connection, char* errorText, int32_t errorSize);
    // Ends one hold of xw_hold_sends; the outermost hands the held messages to the transport: 1, or 0 with
    // the text when they could not go or this thread did not hold the connection's sends.
    XW_PROTO_API int32_t xw_release_sends(struct xw_connection* connection, char* errorText,
                                          int32_t errorSize);
    XW_PROTO_API int32_t xw_recvmsg(struct xw_connection* connection, char* errorText, int32_t errorSize);

    XW_PROTO_API int32_t xw_get_last_error(struct xw_connection* connection, char* errorText,
                                           int32_t errorSize);
    XW_PROTO_API int32_t xw_set_connection_param(struct xw_connection* connection, int32_t id, int64_t value,
                                                 int64_t extra1, int64_t extra2, char* errorText,
                                                 int32_t errorSize);
    XW_PROTO_API int32_t xw_get_connection_param(struct xw_connection* connection, int32_t id, int64_t* value,
                                                 int64_t ignored1, int64_t ignored2, char* errorText,
                                                 int32_t errorSize);
    XW_PROTO_API int32_t xw_set_param(int32_t id, void* value);

    XW_PROTO_API struct xw_statistics32* xw_getstataddr(struct xw_connection* connection, char* errorText,
                                                        int32_t errorSize);
    XW_PROTO_API struct xw_statistics64* xw_getstataddr64(struct xw_connection* connection, char* errorText,
                                                          int32_t errorSize);

    XW_PROTO_API int32_t xw_get_buffered_send_msg_count(struct xw_connection* connection, int32_t* count,
                                                        char* errorText, int32_t errorSize);
    XW_PROTO_API int32_t xw_get_local_address(struct xw_connection* connection, char* address,
                                              int32_t addressSize, int32_t* port, char* errorText,
                                              int32_t errorSize);
    XW_PROTO_API int32_t xw_get_remote_address(struct xw_connection* connection, char* address,
                                               int32_t addressSize, int32_t* port, char* errorText,
                                               int32_t errorSize);
    XW_PROTO_API int32_t xw_get_connection_cipher_crypto_provider_info(
        struct xw_connection* connection, int32_t* providerId, char* name, uint32_t nameSize,
        char* settingsFile, uint32_t settingsFileSize, char* modulePath, uint32_t modulePathSize,
        int32_t* initialized, int32_t* configurable, void* ignored1, int32_t ignored2, void* ignored3,
        void* ignored4, char* errorText, int32_t errorSize);
    // A one-line description of the connection's proxy (xw_tcp_get_proxy_settings_description over the
    // connection's transport): 1, or 0 when the connection uses no proxy or the handle is refused.
    XW_PROTO_API int32_t xw_get_proxy_settings_description(struct xw_connection* connection, char* text,
                                                           int32_t textSize, void* ignored1, int32_t ignored2,
                                                           void* ignored3, void* ignored4, char* errorText,
                                                           int32_t errorSize);
    XW_PROTO_API void xw_free_mem(void* bytes);

    // The transport's sign contexts, provider choice and proxy dialog under this library's names: each is the
    // xw_tcp_ function of the same name (xw_link/SignContexts.h, xw_link/ProxySettings.h), same arguments and
    // result.
    XW_PROTO_API int32_t xw_check_data(struct xw_sign_context* context, const void* data, uint32_t length,
                                       void** buffer, uint32_t* resultLength, void* passThrough1,
                                       int32_t passThrough2, void* passThrough3, void* passThrough4,
                                       char* errorText, int32_t errorSize);
    XW_PROTO_API int32_t xw_config_crypto_provider(const char* providerName, const char* settingsFile,
                                                   void* parentWindow, void* ignored1, int32_t ignored2,
                                                   void* ignored3, void* ignored4, char* errorText,
                                                   uint32_t errorSize);
    XW_PROTO_API int32_t xw_config_proxy_settings(void* parentWindow, const char* settingsFile,
                                                  struct xw_proxy_settings* record);
    XW_PROTO_API int32_t xw_delete_crypto_sign_context(struct xw_sign_context* context, void* ignored1,
                                                       int32_t ignored2, void* ignored3, char* errorText,
                                                       int32_t errorSize);
    XW_PROTO_API int32_t xw_get_cipher_crypto_provider(char* name, uint32_t size, const char* settingsFile);
    XW_PROTO_API int32_t xw_get_crypto_provider_info(const char* providerName, char* settingsFile,
                                                     uint32_t settingsFileSize, char* modulePath,
                                                     uint32_t modulePathSize, int32_t* initialized,
                                                     int32_t* configurable, void* ignored1, int32_t ignored2,
                                                     void* ignored3, void* ignored4, char* errorText,
                                                     uint32_t errorSize);
    XW_PROTO_API int32_t xw_get_default_cipher_crypto_provider(char* name, uint32_t size, void* passThrough1,
                                                               void* passThrough2);
    XW_PROTO_API int32_t xw_get_default_sign_crypto_provider(char* name, uint32_t size, void* passThrough1,
                                                             void* passThrough2);
    XW_PROTO_API int32_t xw_get_sign_crypto_provider(char* name, uint32_t size, const char* settingsFile);
    XW_PROTO_API struct xw_sign_context*
    xw_init_crypto_sign_context(uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                const struct xw_crypto_params* crypto, void* parentWindow, void* ignored1,
                                int32_t ignored2, void* ignored3, void* ignored4, char* errorText,
                                int32_t errorSize);
    XW_PROTO_API int32_t xw_is_crypto_provider_supported(const char* providerName, int32_t* initialized,
                                                         char* errorText, uint32_t errorSize);
    XW_PROTO_API int32_t xw_is_data_signed(struct xw_sign_context* context, const void* data, uint32_t length,
                                           void* passThrough1, int32_t passThrough2, void* passThrough3,
                                           void* passThrough4, char* errorText, int32_t errorSize);
    XW_PROTO_API int32_t xw_select_cipher_crypto_provider(const char* settingsFile, void* parentWindow,
                                                          char* name, uint32_t size, void* ignored);
    XW_PROTO_API int32_t xw_select_sign_crypto_provider(const char* settingsFile, void* parentWindow,
                                                        char* name, uint32_t size, void* ignored);
    XW_PROTO_API int32_t xw_set_cipher_crypto_provider(const char* name, const char* settingsFile);
    XW_PROTO_API int32_t xw_set_sign_crypto_provider(const char* name, const char* settingsFile);
    XW_PROTO_API int32_t xw_sign_data(struct xw_sign_context* context, const void* data, uint32_t length,
                                      void** buffer, uint32_t* resultLength, void* passThrough1,
                                      int32_t passThrough2, void* passThrough3, void* passThrough4,
                                      char* errorText, int32_t errorSize);

} // extern "C"

static_assert(sizeof(xw_statistics32) == 24 && sizeof(xw_statistics64) == 48);
static_assert(offsetof(xw_caller_server_params, packets_size) == 24 &&
                  offsetof(xw_caller_server_params, interface_ip) == 32 &&
                  offsetof(xw_caller_server_params, host_name) == 168 &&
                  sizeof(xw_caller_server_params) == 304,
              "caller server record: version 1 ends at 24, 2 at 32, 3 at 168, 5 at 304");
