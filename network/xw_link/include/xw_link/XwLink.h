#pragma once
// The TCP transport of the network library (libxw_link.so): its exported C interface, the records a
// caller hands in and the events it reports.
//
// A transport connection owns one socket to the trading server and four threads: the connect thread
// (TCP connection, transport negotiation, then event 11, inside which the protocol layer runs the
// provider handshake), the send thread and the receive thread (both started by the handshake), and a
// disconnect thread for disconnects that are not synchronous. Everything that happens is reported to
// one event callback, always on one of these threads (or on the caller's, for a synchronous disconnect).
//
// Every function that can fail ends with an error buffer (text and its length): a failing call writes one
// terminated line cut to the buffer; nothing when the buffer is null or its length 0 or less. Every
// connection also keeps its last error (xw_tcp_get_last_error).

#include <stddef.h>
#include <stdint.h>

#define XW_LINK_API __attribute__((visibility("default")))

extern "C"
{

    // The handle of a transport connection.
    struct _vtcp_connection;

    // The proxy record of a server record (filled from [proxy]; its use is the proxy part of the transport).
    struct xw_proxy_settings;
    // Asks for the proxy user name and password: fills them into the record and returns non-zero, or 0.
    typedef int32_t (*xw_proxy_credentials_callback)(void* parentWindow, struct xw_proxy_settings* proxy);

    // The server record in the transport's own form (version 29). Versions 1, 26, 27 and 28 have the same
    // layout and fill fewer fields: 1 check_tmo, address, port; 26 adds host_name; 27 packets_size and
    // packets_tmo; 28 interface_ip, recv_queue_size, auto_heartbeat (and the proxy record); 29 the address
    // family and the credentials callback. Fields a version lacks keep their defaults.
    struct xw_server_params
    {
        int32_t version;   // 1, 26, 27, 28 or 29
        int32_t check_tmo; // supervision interval in seconds (16 bits used)
        uint32_t address;  // IPv4 address in network order; 0 uses host_name
        int32_t port;
        char host_name[128];                       // name or address; a ';' and what follows are ignored
        struct xw_proxy_settings* proxy;           // versions 28 and 29 only
        int32_t packets_size;                      // coalescing limit in bytes (default 8192)
        int32_t packets_tmo;                       // coalescing wait in milliseconds (default 0)
        char interface_ip[128];                    // local IPv4 address to bind to; empty: none
        int32_t recv_queue_size;                   // receive queue limit; 0 selects the receive store
        int32_t auto_heartbeat;                    // non-zero: event 22 every supervision step
        int32_t address_family;                    // 0 any, 2 IPv4, 23 IPv6
        xw_proxy_credentials_callback credentials; // version 29
    };

    // Supplies a server record (mode 5): stores a pointer to it and returns non-zero, or returns 0.
    typedef int32_t (*xw_server_params_supplier)(void* userData, struct xw_server_params** record);

    // How a connection finds its server.
    enum
    {
        XW_CONNECT_MODE_SETTINGS_FILE = 2, // section [connect] of settings_file
        XW_CONNECT_MODE_RECORD = 4,        // the record in server
        XW_CONNECT_MODE_SUPPLIER = 5,      // the record the supplier returns
    };

    struct xw_connection_params
    {
        int32_t reserved; // not checked
        uint32_t mode;
        char settings_file[512];
        xw_server_params_supplier supplier;
        void* supplier_user_data;
        struct xw_server_params* server;
    };

    // The crypto parameters record. The values marked pass-through go to the dispatcher unchanged.
    struct xw_crypto_params
    {
        int32_t version;         // must be 1
        int32_t create_context;  // 1: initialise the cipher provider and create its context at creation
        int32_t provider_choice; // 1 the dispatcher's default, 2 the name kept in a settings file, 3 the
                                 // user's pick
        char provider_settings_file[512]; // empty: the library's settings file
        void* init_value1;                // pass-through (10th argument of CPDAPI_InitCryptoProviderByName)
        int32_t init_value2;              // pass-through (11th)
        void* init_value3;                // pass-through (7th)
        void* init_value4;                // pass-through (8th)
        int32_t context_usage;            // 2nd argument of CPDAPI_NewCryptoContext
        int32_t credential_source;        // 7th
        void* context_callback;           // 8th (CryptoCredentialsCallback)
        void* callback_user_data;         // 9th
        char context_settings_file[512];  // empty: the provider settings file
        const void* credentials;          // 11th (CryptoCredentials record)
        int32_t context_value;            // 12th
    };

    // The event callback: (user data, event, code, aux, data, length). What code and aux point to, and what
    // the answer does, is said at each event.
    typedef int32_t (*xw_tcp_event_callback)(void* userData, int32_t event, int32_t* code, void* aux,
                                             void* data, uint32_t length);

    enum
    {
        XW_TCP_CODE_KEEP = 300, // preset code: leaving it keeps a frame (event 5) or an answer's text (9, 10)

        XW_TCP_EVENT_CONNECTED = 1,       // connect thread; negative answer drops the connection
        XW_TCP_EVENT_LOST = 3,            // disconnect thread: the connection was lost
        XW_TCP_EVENT_DESTROYED = 4,       // the connection object is gone
        XW_TCP_EVENT_FRAME = 5,           // receive thread: a frame (data, length); 300 queues it
        XW_TCP_EVENT_STORED = 6,          // receive thread: a kept frame entered the receive queue
        XW_TCP_EVENT_SERVER_ERROR = 9,    // an error answer: aux -> i32 code, data text, length text size + 1
        XW_TCP_EVENT_SERVER_INFO = 10,    // an information answer, or a handshake wait (aux -> 0, 1024 bytes)
        XW_TCP_EVENT_NEGOTIATED = 11,     // connect thread: the protocol layer's negotiation runs inside
        XW_TCP_EVENT_HANDSHAKE_DATA = 14, // code -> the 924-byte data record, aux carries 924
        XW_TCP_EVENT_CHECK = 15,          // receive thread: a receive check went unanswered
        XW_TCP_EVENT_KEEPALIVE_SENT = 16, // send thread: an empty frame goes out as keep-alive
        XW_TCP_EVENT_KEEPALIVE_SKIPPED = 17, // send thread: a keep-alive was due but frames were just sent
        XW_TCP_EVENT_HEARTBEAT_REQUEST = 18, // receive thread: a 0xF001 frame (not queued)
        XW_TCP_EVENT_TIMEOUT = 20,           // receive thread: three checks unanswered; the connection drops
        XW_TCP_EVENT_DISCONNECTED = 21,      // the connection was closed on request
        XW_TCP_EVENT_AUTO_HEARTBEAT = 22,    // receive thread: the automatic heartbeat interval passed
    };

    // Connection parameters (xw_tcp_set_connection_param).
    enum
    {
        XW_TCP_PARAM_RECV_QUEUE_SIZE = 8,
        XW_TCP_PARAM_TCP_NODELAY = 9,
        XW_TCP_PARAM_CRYPTO_MODE = 10, // only before the provider handshake
        XW_TCP_PARAM_AUTO_HEARTBEAT = 11,
        XW_TCP_PARAM_FLUSH = 16, // the frames queued so far leave now, as if the last was sent with flush
    };

    // The send queue's bound: the bytes of the frames waiting for the send thread never pass
    // XW_SEND_QUEUE_LIMIT. A frame that finds no room waits for the send thread to make room for up to
    // XW_SEND_QUEUE_WAIT_MS (a slow line slows the sender down), then fails with a text naming the limit
    // (a server that stopped reading ends the sender's work instead of growing the queue without end).
    enum
    {
        XW_SEND_QUEUE_LIMIT = 16 * 1024 * 1024,
        XW_SEND_QUEUE_WAIT_MS = 2000,
    };

    // Library parameters (xw_tcp_set_param).
    enum
    {
        XW_TCP_LIB_PARAM_PARENT_WINDOW = 1,
        XW_TCP_LIB_PARAM_SETTINGS_FILE = 2, // value is a text
    };

    // Starts the library: keeps the settings file (cut to 1023 characters), the language (English when not
    // accepted) and the parent window, and starts the crypto-provider dispatcher with that file. 1 or 0.
    XW_LINK_API int32_t xw_tcp_init(const char* settingsFile, uint16_t languageId, uint16_t subLanguageId,
                                    uint16_t dialectId, void* parentWindow, void* reserved1, void* reserved2,
                                    void* reserved3, void* reserved4, char* errorText, int32_t errorSize);
    // Stops and destroys every transport connection, without events.
    XW_LINK_API void xw_tcp_fin(void);
    // 1 parent window, 2 settings file (a text), 3 to 5 accepted without effect: 1; other ids 0.
    XW_LINK_API int32_t xw_tcp_set_param(int32_t id, void* value);
    XW_LINK_API int32_t xw_tcp_get_version(void);

    // Creates a connection and starts its connect thread. prefixWidth 0 or 2 (2-byte prefixes) or 4;
    // negotiationMode 0 none, 1 the transport negotiation. The first connection gets number 334.
    XW_LINK_API struct _vtcp_connection*
    xw_tcp_connect(const char* name, int32_t* number, uint16_t languageId, uint16_t subLanguageId,
                   uint16_t dialectId, const struct xw_crypto_params* crypto, void* parentWindow,
                   int32_t prefixWidth, int32_t negotiationMode, struct xw_connection_params* connection,
                   xw_tcp_event_callback callback, void* userData, void* reserved1, void* reserved2,
                   void* reserved3, void* reserved4, char* errorText, int32_t errorSize);
    // Starts the disconnect (on the calling thread when synchronous, unless it is one of the connection's own
    // threads); 1 when started or already under way.
    XW_LINK_API int32_t xw_tcp_disconnect(struct _vtcp_connection* connection, int32_t synchronous,
                                          char* errorText, int32_t errorSize);
    // Queues a frame (after the provider handshake) or writes the bytes as they are (before it). flush wakes
    // the send thread at once; alone encrypts the frame by itself even in block mode. 1 or 0.
    XW_LINK_API int32_t xw_do_tcp_send(struct _vtcp_connection* connection, const void* bytes,
                                       uint32_t length, int32_t flush, int32_t alone, char* errorText,
                                       int32_t errorSize);
    // One frame of xw_do_tcp_send_frames: its bytes and their length.
    struct xw_tcp_frame
    {
        const void* bytes;
        uint32_t length;
    };
    // Queues the frames one after another without flush (not alone), each as its own xw_do_tcp_send would,
    // under one check of the handle. Stops at the first frame answered 0 (its text, if any, in the
    // buffer): the number of frames answered 1 before it (count when all were).
    XW_LINK_API int32_t xw_do_tcp_send_frames(struct _vtcp_connection* connection,
                                              const struct xw_tcp_frame* frames, uint32_t count,
                                              char* errorText, int32_t errorSize);
    // xw_do_tcp_send_frames for count frames already in wire form one after another (size bytes): each a
    // big-endian length in the prefix width given to xw_tcp_connect, then its bytes. A run that does not
    // end with its last frame stops at the first frame that does not fit, with a text.
    XW_LINK_API int32_t xw_do_tcp_send_wire(struct _vtcp_connection* connection, const void* bytes,
                                            size_t size, uint32_t count, char* errorText, int32_t errorSize);
    // xw_do_tcp_send with flush and alone.
    XW_LINK_API int32_t xw_tcp_send(struct _vtcp_connection* connection, const void* bytes, uint32_t length,
                                    char* errorText, int32_t errorSize);
    // Takes the oldest queued frame (free it with xw_tcp_free_mem): 1 with a frame, 1 with null and 0 when
    // the queue is empty, 0 on failure.
    XW_LINK_API int32_t xw_tcp_recv(struct _vtcp_connection* connection, void** bytes, uint32_t* length,
                                    char* errorText, int32_t errorSize);
    XW_LINK_API void xw_tcp_free_mem(void* bytes);
    XW_LINK_API int32_t xw_tcp_get_buffered_send_msg_count(struct _vtcp_connection* connection,
                                                           int32_t* count, char* errorText,
                                                           int32_t errorSize);
    // The bytes of the frames in the send queue (at most XW_SEND_QUEUE_LIMIT) and the most it held; 1 or 0.
    XW_LINK_API int32_t xw_tcp_get_buffered_send_bytes(struct _vtcp_connection* connection, uint64_t* bytes,
                                                       uint64_t* peak, char* errorText, int32_t errorSize);
    // Copies the last error's text (and its system code); 1.
    XW_LINK_API int32_t xw_tcp_get_last_error(struct _vtcp_connection* connection, uint32_t* systemCode,
                                              char* errorText, int32_t errorSize);
    // The socket's own or peer address as text (IPv6 without brackets) and its port; 0 without a socket.
    XW_LINK_API int32_t xw_tcp_get_local_address(struct _vtcp_connection* connection, char* address,
                                                 int32_t addressSize, int32_t* port, char* errorText,
                                                 int32_t errorSize);
    XW_LINK_API int32_t xw_tcp_get_remote_address(struct _vtcp_connection* connection, char* address,
                                                  int32_t addressSize, int32_t* port, char* errorText,
                                                  int32_t errorSize);
    // 8 RecvQueueSize, 9 TCP_NODELAY, 10 crypto-mode (before the handshake), 11 AutoHeartbeat: 1; others 0.
    XW_LINK_API int32_t xw_tcp_set_connection_param(struct _vtcp_connection* connection, int32_t id,
                                                    int64_t value, int64_t ignored1, int64_t ignored2,
                                                    char* errorText, int32_t errorSize);
    // Installs the byte counters (any may be null); every byte sent or received is added to them.
    XW_LINK_API int32_t xw_tcp_set_statistics_params(struct _vtcp_connection* connection,
                                                     uint32_t* bytesSent32, uint32_t* bytesReceived32,
                                                     uint64_t* bytesSent64, uint64_t* bytesReceived64,
                                                     char* errorText, int32_t errorSize);

    // Runs the provider handshake; on success starts the send and receive threads. 1 or 0. The extra values
    // are handed to every handshake step (the protocol layer passes zeros).
    XW_LINK_API int32_t xw_tcp_handshake(struct _vtcp_connection* connection, const void* extraData,
                                         int32_t extraLength, void* extra1, void* extra2, char* errorText,
                                         int32_t errorSize);
    // 1 when the server accepted compression.
    XW_LINK_API int32_t xw_tcp_is_compression_enabled(struct _vtcp_connection* connection);
    // After the protocol negotiation: the crypto-library provider's context gets its stream protection flags.
    XW_LINK_API int32_t xw_tcp_set_crypto_provider_context_params(struct _vtcp_connection* connection,
                                                                  void* ignored1, int32_t ignored2,
                                                                  void* ignored3, void* ignored4,
                                                                  char* errorText, int32_t errorSize);
    // The connection's provider id and name, and what the dispatcher knows of the provider.
    XW_LINK_API int32_t xw_tcp_get_connection_cipher_crypto_provider_info(
        struct _vtcp_connection* connection, int32_t* providerId, char* name, uint32_t nameSize,
        char* settingsFile, uint32_t settingsFileSize, char* modulePath, uint32_t modulePathSize,
        int32_t* initialized, int32_t* configurable, void* ignored1, int32_t ignored2, void* ignored3,
        void* ignored4, char* errorText, int32_t errorSize);

} // extern "C"

static_assert(sizeof(xw_server_params) == 312, "xw_server_params version 29");
static_assert(sizeof(xw_connection_params) == 544, "xw_connection_params");
static_assert(sizeof(xw_crypto_params) == 1112, "xw_crypto_params");
