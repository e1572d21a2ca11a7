// Opening a connection: the caller's settings and server record, the message tables, and the start of
// its transport (xw_connect, xw_connect_ex).

#include "Proto/ConnectionList.h"
#include "Proto/TransportEvents.h"
#include "shlib/CaughtText.h"
#include "shlib/Cp1251Literal.h"
#include "shlib/Module.h"
#include "shlib/Profile.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using namespace xw_proto::conn;

namespace
{
// Reads the caller's server record (versions 1, 2, 3, 5) into the transport's version 29.
bool ConvertServerRecord(const xw_server_params* given, xw_server_params& out)
{
    if (given == nullptr)
        return false;
    xw_caller_server_params in{};
    // The version is read alone first, because an older caller's record is shorter than the local
    // struct and copying the full size would read past its end.
    std::memcpy(&in.version, given, sizeof in.version);
    size_t size = 0;
    switch (in.version)
    {
    // Each version's record ends where the first field it lacks begins, so that field's offset is
    // the number of bytes to copy: a version 1 record stops just before packets_size.
    case 1:
        size = offsetof(xw_caller_server_params, packets_size);
        break;
    case 2:
        size = offsetof(xw_caller_server_params, interface_ip);
        break;
    case 3:
        size = offsetof(xw_caller_server_params, host_name);
        break;
    case 5:
        size = sizeof(xw_caller_server_params);
        break;
    // Version 4 lands here too: without a known length nothing more of the record may be read.
    default:
        return false;
    }
    // Defaults go in before the copy, which then overwrites those the caller's version carries. A
    // version 1 record ends before packets_size, so 8192 stays; a version 5 record replaces all
    // four.
    in.packets_size = 8192;
    in.packets_tmo = 0;
    in.recv_queue_size = 250;
    in.auto_heartbeat = 0;
    std::memcpy(&in, given, size);
    out = xw_server_params{};
    out.version = 29;
    out.check_tmo = in.check_tmo;
    out.address = in.address;
    out.port = in.port;
    out.proxy = in.proxy;
    out.packets_size = in.packets_size;
    out.packets_tmo = in.packets_tmo;
    CopyCut(out.interface_ip, sizeof out.interface_ip, in.version >= 3 ? in.interface_ip : "");
    out.recv_queue_size = in.recv_queue_size;
    out.auto_heartbeat = in.auto_heartbeat;
    if (in.version >= 5)
    {
        // The caller's host name may fill its array without a terminator. The end is forced in the
        // local copy, so the caller's record stays untouched.
        in.host_name[sizeof in.host_name - 1] = '\0';
        CopyCut(out.host_name, sizeof out.host_name, in.host_name);
        out.credentials = in.credentials;
    }
    return true;
}

// Fills the connection's params and check interval and, in the two record modes, its own server
// record. On false the reason is already in the caller's buffer and the last error, so the caller
// only has to clean up.
bool ReadConnectionSettings(xw_connection* c, const xw_connection_params* given, char* buffer, int32_t size)
{
    if (given == nullptr)
    {
        c->Fail(xw_shared::XW_ERROR_APPLICATION, buffer, size, "Wrong connection parameters was set");
        return false;
    }
    c->params = *given;
    switch (given->mode)
    {
    case XW_CONNECT_MODE_SETTINGS_FILE:
    {
        char path[sizeof given->settings_file];
        CopyCut(path, sizeof path, given->settings_file);
        // 150 is the default handed to the lookup. The interval is kept in 16 bits, so a setting
        // of 70000 would be stored as 4464.
        c->checkInterval = static_cast<uint16_t>(shlib::ProfileGetInt("connect", "check-tmo", 150, path));
        return true;
    }
    case XW_CONNECT_MODE_RECORD:
    case XW_CONNECT_MODE_SUPPLIER:
    {
        // Starts as the caller's own record; in supplier mode the supplier may point it elsewhere.
        // A missing supplier, or one that answers 0, leaves null, which ConvertServerRecord
        // refuses like any unusable record.
        xw_server_params* record = given->server;
        if (given->mode == XW_CONNECT_MODE_SUPPLIER &&
            (given->supplier == nullptr || given->supplier(given->supplier_user_data, &record) == 0))
            record = nullptr;
        if (!ConvertServerRecord(record, c->server))
        {
            c->Fail(xw_shared::XW_ERROR_APPLICATION, buffer, size, "Wrong connection parameters was set");
            return false;
        }
        c->checkInterval = static_cast<uint16_t>(c->server.check_tmo);
        // The copied params still point at the caller's record. The transport is given these
        // params, so they must lead to the converted version 29 record, which lives in the
        // connection.
        c->params.server = &c->server;
        return true;
    }
    default:
    {
        char text[96];
        std::snprintf(text, sizeof text, "Not support connection establishing mode %ld",
                      static_cast<long>(given->mode));
        c->Fail(xw_shared::XW_ERROR_APPLICATION, buffer, size, text);
        return false;
    }
    }
}

} // namespace

extern "C"
{

    XW_PROTO_API struct xw_connection*
    xw_connect_ex(X_WTABLE_TYPE* handlers, X_MTABLE_TYPE* layouts, const char* name, int32_t* number,
                  const struct xw_crypto_params* crypto, uint16_t languageId, uint16_t subLanguageId,
                  uint16_t dialectId, void* parentWindow, struct xw_connection_params* connection,
                  xw_event_callback callback, void* userData, void*, void*, void*, void*, char* errorText,
                  int32_t errorSize)
    {
        // Linked connections are the list's: one that fails after linking is destroyed through it.
        xw_connection* linked = nullptr;
        // No exception may cross the C interface: whatever is thrown inside ends as error text and
        // a null result.
        try
        {
            if (crypto == nullptr || crypto->version != 1)
            {
                WriteError(errorText, errorSize,
                           shlib::Cp1251<"Неверно указаны параметры инициализации соединения">);
                return nullptr;
            }
            // Until Link takes it over, the unique_ptr owns the connection, so the early returns
            // below free it without Destroy.
            auto owned = std::make_unique<xw_connection>();
            xw_connection* c = owned.get();
            if (shlib::ThisModule().CheckLanguage(languageId, subLanguageId, dialectId) == 1)
                c->language = shlib::LanguageTriple{languageId, subLanguageId, dialectId};
            c->callback = callback;
            c->userData = userData;
            c->parentWindow = parentWindow;
            CopyCut(c->name, sizeof c->name, name);
            // The number is used up and reported even when a later step fails, so failed opens
            // leave gaps in the numbering.
            c->number = ++Lib().counter;
            if (number != nullptr)
                *number = c->number;

            // The table given with the call goes before the library-wide one. Having neither is
            // allowed here: xw_recvmsg reports it only once a message has to be dispatched to a
            // handler.
            X_WTABLE_TYPE* h = handlers != nullptr ? handlers : Lib().handlers;
            if (h != nullptr)
            {
                // Kept apart from the vector's size: a table holding only its end entry still
                // counts as set, and its messages are then reported as unknown, not as lacking a
                // table.
                c->hasHandlers = true;
                try
                {
                    // An entry with id 0 ends the table; without it the loop would run past the
                    // array.
                    for (const X_WTABLE_TYPE* e = h; e->id != 0; ++e)
                        c->handlers.push_back(*e);
                    // xw_recvmsg finds handlers by binary search, which needs this order. Being
                    // stable, the sort lets the first of several entries for one id win: ids 7, 5,
                    // 7 become 5, 7, 7 with the earlier 7 still in front.
                    std::stable_sort(c->handlers.begin(), c->handlers.end(),
                                     [](const X_WTABLE_TYPE& a, const X_WTABLE_TYPE& b)
                                     { return a.id < b.id; });
                }
                catch (const std::bad_alloc&)
                {
                    char text[256];
                    std::snprintf(text, sizeof text,
                                  "Memory allocation error for connection message handlers \"%s\"", c->name);
                    WriteError(errorText, errorSize, text);
                    return nullptr;
                }
            }
            // Unlike the handlers, layouts are required, since packing and unpacking both go
            // through the table prepared from them.
            X_MTABLE_TYPE* m = layouts != nullptr ? layouts : Lib().layouts;
            if (m == nullptr)
            {
                char text[256];
                std::snprintf(text, sizeof text, "Not set messages table for connection \"%s\"", c->name);
                WriteError(errorText, errorSize, text);
                return nullptr;
            }
            c->table = xw_proto::MarshalTable::Prepare(m);
            if (c->table == nullptr)
            {
                char text[256];
                std::snprintf(text, sizeof text,
                              "Memory allocation error for connection message structs table \"%s\"", c->name);
                WriteError(errorText, errorSize, text);
                return nullptr;
            }
            c->textMode.store(xw_proto::TextMode::CONVERT);

            // Ownership passes to the list here. From now on a failure must go through Destroy,
            // and linked tells the catch block so.
            Link(owned.release());
            linked = c;
            if (!ReadConnectionSettings(c, connection, errorText, errorSize))
            {
                // The transport's reference is not taken yet, so there is nothing to Release on
                // this path.
                Destroy(c);
                return nullptr;
            }
            // The transport's reference, taken before its connect thread can call back; given back with its
            // last event, or here when no transport was made.
            c->refs.fetch_add(1, std::memory_order_relaxed);
            // TransportCallback gets c as its user data and may run on the connect thread before
            // this call returns. The message table, handlers, callback and settings therefore have
            // to be complete by now.
            _vtcp_connection* t = xw_tcp_connect(
                c->name, &c->transportNumber, c->language.languageId, c->language.subLanguageId,
                c->language.dialectId, crypto, parentWindow, HELD_PREFIX_WIDTH, 1, &c->params,
                TransportCallback, c, nullptr, nullptr, nullptr, nullptr, errorText, errorSize);
            if (t == nullptr)
            {
                // The extra reference keeps c valid through Started and Destroy. Release comes
                // last, as c must not be touched after it.
                Started(c);
                Destroy(c);
                Release(c);
                return nullptr;
            }
            TransportStarted();
            // Until this store other threads see a null transport: xw_recvmsg then answers 1 as
            // for an empty queue, and Decode skips the compressed form.
            c->transport.store(t);
            // The transport gets the addresses of the socket byte counters inside c; the message
            // counters beside them are kept by CountSent and CountReceived.
            xw_tcp_set_statistics_params(t, &c->stats32.socket_bytes_sent, &c->stats32.socket_bytes_received,
                                         &c->stats64.socket_bytes_sent, &c->stats64.socket_bytes_received,
                                         nullptr, 0);
            c->connecting.store(1);
            c->lastError.Clear();
            errno = 0;
            Started(c);
            return c;
        }
        catch (...)
        {
            // When linked is still null, unwinding has already freed the connection through its
            // unique_ptr, and only the text is left to write.
            WriteError(errorText, errorSize, shlib::CaughtText());
            if (linked != nullptr)
            {
                Started(linked);
                Destroy(linked);
            }
            return nullptr;
        }
    }

    XW_PROTO_API struct xw_connection* xw_connect(const char* name, int32_t* number,
                                                  const struct xw_crypto_params* crypto, uint16_t languageId,
                                                  uint16_t subLanguageId, uint16_t dialectId,
                                                  void* parentWindow, struct xw_connection_params* connection,
                                                  xw_event_callback callback, void* userData, void* reserved1,
                                                  void* reserved2, void* reserved3, void* reserved4,
                                                  char* errorText, int32_t errorSize)
    {
        // Null for both tables selects the library-wide handlers and layouts.
        return xw_connect_ex(nullptr, nullptr, name, number, crypto, languageId, subLanguageId, dialectId,
                             parentWindow, connection, callback, userData, reserved1, reserved2, reserved3,
                             reserved4, errorText, errorSize);
    }

} // extern "C"
