#pragma once
// Connections of libzel.so to the trading server: the exported C interface of the connection table.
//
// A connection is held by its handle, the index of one of 1024 slots. zel_connect reads the connection's
// settings, opens it through the network library and waits until the server has accepted it; the
// library then answers the server's keep-alive requests, hands complete transactions to the caller's
// transaction callback and sends the replies, all on the network library's threads. zel_disconnect
// closes the connection; once it has returned no callback of that connection reaches the caller again.
//
// Results: 0 success; 1 connection failed (text in the caller's 2048-byte error buffer); 2 the handle
// names no open slot (also for a handle of 1024 or more); 3 the network send or disconnect failed (the
// error handler is called); 7 no free slot; 8 the connection has no transport; 9 the connect ended on the
// caller's stop (zel_connect_until_stop).

#include <stddef.h>
#include <stdint.h>

#include "zel/Transactions.h"

#ifndef ZEL_API
#define ZEL_API __attribute__((visibility("default")))
#endif

extern "C"
{

    enum
    {
        ZEL_OK = 0,
        ZEL_CONNECT_FAILED = 1,
        ZEL_NOT_OPEN = 2,
        ZEL_NETWORK_FAILED = 3,
        ZEL_NO_FREE_SLOT = 7,
        ZEL_NO_TRANSPORT = 8,
        ZEL_CONNECT_STOPPED = 9,
    };

    enum
    {
        ZEL_CONNECTION_COUNT = 1024,  // slots of the connection table
        ZEL_ERROR_BUFFER_SIZE = 2048, // the caller's error buffer of zel_connect
        ZEL_ERROR_TEXT_SIZE = 1025,   // the text of an error record: at most 1024 characters and a NUL
        ZEL_CONNECTION_DATA = 0,      // connection types of zel_connect
        ZEL_CONNECTION_TRANSACTIONS = 1,
    };

    // One failure reported to the caller's error handler; it lives for the duration of the call only.
    struct sErrDesc
    {
        uint32_t connection_id; // the slot index of the connection
        uint32_t code;          // 0 for every report the library makes
        char text[ZEL_ERROR_TEXT_SIZE];
    };

    typedef uint32_t (*ZEL_ERROR_HANDLER)(sErrDesc* error);
    typedef uint32_t (*ZEL_NOP_CALLBACK)(void* tag);

    // The host's reporter of what the library tells no caller by a result: a setting of a connection
    // that was out of range and took another value ("<file>: [<section>] <key>=<value> is outside
    // <min>..<max>; <used> used"). Called on the connecting thread with one line, also when the
    // connection keeps a log of its own.
    typedef void (*ZEL_WARNING_HANDLER)(const char* text);
    // Sets the reporter for the whole process; null stops the reports.
    ZEL_API void zel_set_warning_handler(ZEL_WARNING_HANDLER handler);

    // A stop that the caller of zel_connect_until_stop raises from another thread: the connects given it
    // end at once (before the server is reached, or by closing what was opened) with result 9.
    typedef struct zel_connect_stop zel_connect_stop;
    // A new stop, not raised; null when no memory is left.
    ZEL_API zel_connect_stop* zel_new_connect_stop(void);
    // Raises the stop for good: the connects given it now and later end with result 9.
    ZEL_API void zel_raise_connect_stop(zel_connect_stop* stop);
    // Frees the stop; no connect may still have it.
    ZEL_API void zel_delete_connect_stop(zel_connect_stop* stop);

    // Opens a connection from section `section` of settings file `iniPath`; type 0 data, 1 transactions.
    // 0 and the handle; 1 with the reason in error (2048 bytes, may be null); 7 when every slot is taken.
    ZEL_API uint32_t zel_connect(const char* section, const char* iniPath, uint32_t* handle, uint32_t type,
                                 char* error);
    // zel_connect that also ends, with 9 and "Connect stopped" in error, when `stop` (may be null) is
    // raised before or while it connects.
    ZEL_API uint32_t zel_connect_until_stop(const char* section, const char* iniPath, uint32_t* handle,
                                            uint32_t type, char* error, zel_connect_stop* stop);
    // Closes the connection and frees its slot; 0, or 2 when the slot is not open.
    ZEL_API uint32_t zel_disconnect(uint32_t handle);
    // 0 when the slot is open and both the transport and the caller still hold the connection; else 1.
    ZEL_API uint32_t is_connected(uint32_t handle);
    // The local (source) or peer (destination) address text and port of the connection's socket; 0, or 1
    // when the slot is free or the network library has no address.
    ZEL_API uint32_t zel_get_source_ip(uint32_t handle, char* address, uint32_t size, int* port);
    ZEL_API uint32_t zel_get_dest_ip(uint32_t handle, char* address, uint32_t size, int* port);

    // Callback setters and the transaction tag handed back to every callback; 0, or 2 when not open.
    ZEL_API uint32_t set_error_handler_callback(uint32_t handle, ZEL_ERROR_HANDLER handler);
    ZEL_API uint32_t set_NOP_MAGIC_callback(uint32_t handle, ZEL_NOP_CALLBACK callback);
    ZEL_API uint32_t set_unified_transaction_callback(uint32_t handle, ZEL_TRANS_CALLBACK callback);
    ZEL_API uint32_t set_unified_transaction_ex_callback(uint32_t handle, ZEL_TRANS_CALLBACK_EX callback);
    ZEL_API uint32_t set_transaction_tag(uint32_t handle, void* tag);
    ZEL_API uint32_t get_transaction_tag(uint32_t handle, void** tag);
    // Marks the connection as a transaction connection; 0, or 2 when not open.
    ZEL_API uint32_t set_transaction_flag(uint32_t handle);
    // Kept for callers of older versions: 0 (2 when not open) without starting anything.
    ZEL_API uint32_t start_transaction_thread(uint32_t handle);
    // Always a null handle.
    ZEL_API void* get_transaction_thread_handle(uint32_t handle);
    // Stores the value; nothing reads it and no send is split by it. 0.
    ZEL_API uint32_t set_max_zel_mtu(uint32_t handle, uint32_t value);
    // Takes / releases the slot lock (recursive), keeping several sends together; 0, or 2 for a handle of
    // 1024 or more.
    ZEL_API uint32_t zel_lock_connection(uint32_t handle);
    ZEL_API uint32_t zel_unlock_connection(uint32_t handle);
    // Holds / releases the flush of the calling thread's sends on the connection (holds nest): between the
    // two its records leave unflushed, packed together by the network library (about 64 KiB at a time, in
    // the order sent; a failure meanwhile is answered by a later send or reported at the release), and the
    // outermost release flushes them all at once. 0, or 2 when the slot is not open.
    ZEL_API uint32_t zel_hold_flush(uint32_t handle);
    ZEL_API uint32_t zel_release_flush(uint32_t handle);
    // Kept for callers of older versions: 2 when the slot is free, else the length, touching nothing.
    ZEL_API uint32_t zel_read(uint32_t handle, void* buffer, uint32_t length);
    ZEL_API uint32_t zel_write(uint32_t handle, const void* buffer, uint32_t length);

    // Terminates a 512-byte text field at position 511.
    ZEL_API void chop(char* field);
    // Copies at most 511 characters of text into a 512-byte field and terminates it.
    ZEL_API void strncpy2(char* field, const char* text);

} // extern "C"

static_assert(sizeof(sErrDesc) == 1036, "sErrDesc");
