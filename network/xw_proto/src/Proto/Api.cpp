// The exported xw_ functions of the library and of a connection, except opening one (Open.cpp), sending
// (SendPath.cpp) and taking queued messages (ReceivePath.cpp).

#include "Proto/ConnectionList.h"
#include "Texts/ErrorTexts.h"
#include "Texts/MessageTexts.h"
#include "shlib/Module.h"
#include "xw_proto/ProtocolConstants.h"

#include <mutex>

using namespace xw_proto::conn;

namespace
{
// The library's texts are its own from the moment it is loaded.
__attribute__((constructor)) void AttachResources()
{
    shlib::ThisModule().Attach(xw_proto::XwProtoResources(), xw_proto::XW_PROTO_PROFILE);
}
} // namespace

// The calls below that take a connection build a Use first. It finds the handle in the list under
// the shared lock, writes the "4", "5" or "6" text when it fails, and otherwise holds a reference
// until the call returns, so the object outlives the call even if xw_fin unlinks it meanwhile.
extern "C"
{

    // Of layouts and handlers only the pointers are kept, not copies, so the tables have to stay
    // valid after this call returns.
    XW_PROTO_API int32_t xw_init(const char* settingsFile, X_MTABLE_TYPE* layouts, X_WTABLE_TYPE* handlers,
                                 uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                 void* parentWindow, void* reserved1, void* reserved2, void* reserved3,
                                 void* reserved4, char* errorText, int32_t errorSize)
    {
        Library& lib = Lib();
        // Makes the test of the flag and the setup one step: of two simultaneous callers the
        // second waits, then is refused if the first succeeded or makes its own attempt if it
        // failed.
        std::lock_guard lock(lib.initMutex);
        if (lib.initialized.load())
        {
            // xw_fin does not clear the flag, so an xw_init after it ends here as well.
            WriteError(errorText, errorSize, "Net library already was initialized");
            return 0;
        }
        // The transport is set up before anything is stored, so a failure leaves the library state
        // as it was, with the transport's text in the caller's buffer, and a later attempt is
        // possible.
        if (xw_tcp_init(settingsFile, languageId, subLanguageId, dialectId, parentWindow, reserved1,
                        reserved2, reserved3, reserved4, errorText, errorSize) == 0)
            return 0;
        // Keeps at most 1023 characters and the terminator; a null path is stored as an empty one.
        CopyCut(lib.settingsPath, sizeof lib.settingsPath, settingsFile);
        lib.parentWindow = parentWindow;
        lib.layouts = layouts;
        lib.handlers = handlers;
        // Set last, so that a thread reading true also sees the path, window and tables stored
        // above.
        lib.initialized.store(true);
        return 1;
    }

    XW_PROTO_API int32_t xw_is_initialized(void)
    {
        // Read without initMutex, so while xw_init is still running the answer is 0 rather than a
        // wait.
        return Lib().initialized.load() ? 1 : 0;
    }

    XW_PROTO_API int32_t xw_get_version(void)
    {
        return 1;
    }

    XW_PROTO_API void xw_fin(void*, void*)
    {
        // Each connection leaves the list at once, so that its transport's events find no connection and
        // reach no application callback; its transport, which would otherwise go on with nobody to call, is
        // closed afterwards (synchronously when the caller is not one of its threads). The list's reference
        // goes here; the object itself stays until the transport's last event, as its threads still use it.
        Library& lib = Lib();
        // One connection per pass. The head is read afresh each time because the lock is given up
        // between passes and other threads may have changed the list; an empty list ends the loop.
        for (;;)
        {
            xw_connection* c = nullptr;
            _vtcp_connection* transport = nullptr;
            {
                std::unique_lock lock(lib.listLock);
                c = lib.head;
                if (c == nullptr)
                    return;
                UnlinkLocked(c);
                // Neither MARKER_ALIVE nor MARKER_CLOSING: it tells the holder of the sends, who
                // reads the marker without the list lock, that the connection is gone.
                c->marker = 0;
                // Taken out by exchange, so that later loads in other calls get null. It is kept
                // in a local because the Release below may free the connection.
                transport = c->transport.exchange(nullptr);
            }
            Release(c);
            // Runs with the list lock released: a synchronous close delivers events on this
            // thread, and code reached from there may need that lock.
            if (transport != nullptr)
                xw_tcp_disconnect(transport, 1, nullptr, 0);
        }
    }

    XW_PROTO_API int32_t xw_disconnect(struct xw_connection* connection, int32_t synchronous, char* errorText,
                                       int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        // What the caller holds goes before the close, as the frames it sent before it.
        if (HeldHere(connection))
            HandOverHeld(connection, nullptr, 0);
        // A connection still being opened counts too, so an attempt can be broken off. With both
        // flags 0 there is nothing to close, and the answer is 0 without a text.
        if (connection->connecting.load() == 0 && connection->connected.load() == 0)
            return 0;
        // Loaded once into a local, as xw_fin may replace the pointer with null between the test
        // and the use.
        _vtcp_connection* t = connection->transport.load();
        if (t == nullptr)
            return 0;
        // A synchronous disconnect delivers events 3 or 21 and 4 on this thread; the reference keeps the
        // object until the call returns.
        char text[ERROR_SIZE] = {};
        if (xw_tcp_disconnect(t, synchronous, text, sizeof text) != 0)
            return 1;
        // The transport wrote into a local buffer, so its text can be stored as the last error in
        // full even when the caller's buffer is small or null.
        connection->Fail(xw_shared::XW_ERROR_TRANSPORT, errorText, errorSize, text);
        return 0;
    }

    XW_PROTO_API int32_t xw_get_last_error(struct xw_connection* connection, char* errorText,
                                           int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        // With no room for a text the answer is still 1: it says that the handle was valid, not
        // that an error exists.
        if (errorText == nullptr || errorSize <= 0)
            return 1;
        // The connection's own error comes first; the transport is asked only when none is
        // recorded.
        if (!connection->lastError.IsCleared())
        {
            connection->lastError.Copy(errorText, BufferSize(errorSize));
            return 1;
        }
        // Emptied beforehand, so that without a transport the caller reads an empty text and not
        // what the buffer held before.
        errorText[0] = '\0';
        _vtcp_connection* t = connection->transport.load();
        if (t != nullptr)
        {
            uint32_t code = 0;
            xw_tcp_get_last_error(t, &code, errorText, errorSize);
        }
        return 1;
    }

    XW_PROTO_API int32_t xw_set_connection_param(struct xw_connection* connection, int32_t id, int64_t value,
                                                 int64_t extra1, int64_t extra2, char* errorText,
                                                 int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        if (id == xw_proto::PARAM_TEXT_CONVERSION)
        {
            // Works on a copy of the current mode, stored only if the value is accepted; a refused
            // value leaves the connection's mode unchanged.
            xw_proto::TextMode mode = connection->textMode.load();
            if (!xw_proto::TextModeFromParam(value, mode))
                return 0;
            connection->textMode.store(mode);
            return 1;
        }
        // These ids belong to the transport and so need one to exist, unlike the text conversion
        // above. Any other id gives 0 without a text.
        if ((id >= XW_TCP_PARAM_RECV_QUEUE_SIZE && id <= XW_TCP_PARAM_AUTO_HEARTBEAT) ||
            id == XW_TCP_PARAM_FLUSH)
        {
            _vtcp_connection* t = connection->transport.load();
            if (t == nullptr)
                return 0;
            return xw_tcp_set_connection_param(t, id, value, extra1, extra2, errorText, errorSize);
        }
        return 0;
    }

    XW_PROTO_API int32_t xw_get_connection_param(struct xw_connection* connection, int32_t id, int64_t* value,
                                                 int64_t, int64_t, char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        if (id == xw_proto::PARAM_TEXT_CONVERSION)
        {
            // A null value pointer is allowed and still answers 1.
            if (value != nullptr)
                *value = xw_proto::ParamFromTextMode(connection->textMode.load());
            return 1;
        }
        // Ids that xw_set_connection_param passes to the transport cannot be read back here; the
        // value is zeroed so the caller never reads an unset variable.
        if (value != nullptr)
            *value = 0;
        return 0;
    }

    XW_PROTO_API int32_t xw_set_param(int32_t id, void* value)
    {
        // The transport gets every id first and its result is dropped; the answer depends on the
        // switch alone, so an unknown id returns 0 although it was passed on.
        xw_tcp_set_param(id, value);
        Library& lib = Lib();
        switch (id)
        {
        case 1:
            lib.parentWindow = value;
            return 1;
        case 2:
        {
            // xw_init writes the same buffer under this mutex. A null value empties the path.
            std::lock_guard lock(lib.initMutex);
            CopyCut(lib.settingsPath, sizeof lib.settingsPath, static_cast<const char*>(value));
            return 1;
        }
        // Nothing is kept here for these three; the transport call above has already received
        // them.
        case 3:
        case 4:
        case 5:
            return 1;
        default:
            return 0;
        }
    }

    XW_PROTO_API struct xw_statistics32* xw_getstataddr(struct xw_connection* connection, char* errorText,
                                                        int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return nullptr;
        // Points into the connection object, while the reference held by Use ends with this
        // return, so the address must not be used once the connection is freed.
        return &connection->stats32;
    }

    XW_PROTO_API struct xw_statistics64* xw_getstataddr64(struct xw_connection* connection, char* errorText,
                                                          int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return nullptr;
        // A block of its own beside stats32, with the same limit on how long the address is valid.
        return &connection->stats64;
    }

    XW_PROTO_API int32_t xw_get_buffered_send_msg_count(struct xw_connection* connection, int32_t* count,
                                                        char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        // The transport writes straight into the caller's buffer. Unlike in xw_disconnect, a
        // failure is not recorded in the connection's lastError; the same holds for the queries
        // below.
        return xw_tcp_get_buffered_send_msg_count(connection->transport.load(), count, errorText, errorSize);
    }

    XW_PROTO_API int32_t xw_get_local_address(struct xw_connection* connection, char* address,
                                              int32_t addressSize, int32_t* port, char* errorText,
                                              int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        return xw_tcp_get_local_address(connection->transport.load(), address, addressSize, port, errorText,
                                        errorSize);
    }

    XW_PROTO_API int32_t xw_get_remote_address(struct xw_connection* connection, char* address,
                                               int32_t addressSize, int32_t* port, char* errorText,
                                               int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        return xw_tcp_get_remote_address(connection->transport.load(), address, addressSize, port, errorText,
                                         errorSize);
    }

    XW_PROTO_API int32_t xw_get_connection_cipher_crypto_provider_info(
        struct xw_connection* connection, int32_t* providerId, char* name, uint32_t nameSize,
        char* settingsFile, uint32_t settingsFileSize, char* modulePath, uint32_t modulePathSize,
        int32_t* initialized, int32_t* configurable, void* ignored1, int32_t ignored2, void* ignored3,
        void* ignored4, char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        // The ignored arguments are passed on unchanged rather than replaced by null.
        return xw_tcp_get_connection_cipher_crypto_provider_info(
            connection->transport.load(), providerId, name, nameSize, settingsFile, settingsFileSize,
            modulePath, modulePathSize, initialized, configurable, ignored1, ignored2, ignored3, ignored4,
            errorText, errorSize);
    }

    XW_PROTO_API int32_t xw_get_proxy_settings_description(struct xw_connection* connection, char* text,
                                                           int32_t textSize, void* ignored1, int32_t ignored2,
                                                           void* ignored3, void* ignored4, char* errorText,
                                                           int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        return xw_tcp_get_proxy_settings_description(connection->transport.load(), text, textSize, ignored1,
                                                     ignored2, ignored3, ignored4, errorText, errorSize);
    }

    XW_PROTO_API void xw_free_mem(void* bytes)
    {
        // Goes to the transport library's own release function, so the block must be one which
        // that function accepts.
        xw_tcp_free_mem(bytes);
    }

} // extern "C"
