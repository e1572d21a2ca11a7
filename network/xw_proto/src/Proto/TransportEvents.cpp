// The transport's event callback: the transport's events made the connection's, and the protocol
// negotiation after the transport's.

#include "Proto/TransportEvents.h"
#include "Proto/ConnectionList.h"
#include "Proto/ReceivePath.h"
#include "Proto/SendPath.h"
#include "Proto/Unload.h"
#include "Texts/MessageTexts.h"
#include "shlib/Module.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

using namespace xw_proto::conn;

namespace
{
// The protocol negotiation after the transport negotiation (event 11); 0 when every step passed.
int32_t Negotiate(xw_connection* c)
{
    // Each step below runs only when the one before passed; a failed step records its error with
    // Fail and returns -1, so the steps after it never start.
    _vtcp_connection* t = c->transport.load();
    char text[ERROR_SIZE] = {};
    // High byte first: an interval of 300 (0x012C) goes out as the bytes 01 2C.
    const uint8_t interval[2] = {static_cast<uint8_t>(c->checkInterval >> 8),
                                 static_cast<uint8_t>(c->checkInterval)};
    if (xw_tcp_send(t, interval, sizeof interval, text, sizeof text) == 0)
    {
        c->Fail(xw_shared::XW_ERROR_TRANSPORT, nullptr, 0, text);
        return -1;
    }
    if (xw_tcp_handshake(t, nullptr, 0, nullptr, nullptr, text, sizeof text) == 0)
    {
        // Stays 0 if the query does not fill it in, and then the handshake's text is reported as
        // it is.
        int32_t provider = 0;
        xw_tcp_get_connection_cipher_crypto_provider_info(t, &provider, nullptr, 0, nullptr, 0, nullptr, 0,
                                                          nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                          nullptr, 0);
        if (provider != 1)
        {
            c->Fail(xw_shared::XW_ERROR_CRYPTO, nullptr, 0, text);
            return -1;
        }
        char format[ERROR_SIZE];
        char message[ERROR_SIZE];
        const auto& l = c->language;
        // Any result but 1 means that the table gave no text, so the built-in English one takes
        // its place.
        if (shlib::ThisModule().TextById(xw_proto::MSG_CONNECTION_NOT_ESTABLISHED, format, sizeof format,
                                         l.languageId, l.subLanguageId, l.dialectId) != 1)
            CopyCut(format, sizeof format,
                    "Crypto error:\n Connection not established. Error message: \"%s\"");
        // The table's text has one %s and nothing else to format.
        const char* at = std::strstr(format, "%s");
        // Cut and joined by hand, not used as a printf format, so percent signs in the provider's
        // text stay plain characters. With the table text `Error: "%s"` the cut is at 8 and the
        // closing quote follows from at + 2. A table text without %s is used alone.
        std::string composed = at == nullptr ? std::string(format)
                                             : std::string(format, static_cast<size_t>(at - format)) + text +
                                                   std::string(at + 2);
        CopyCut(message, sizeof message, composed.c_str());
        c->Fail(xw_shared::XW_ERROR_CRYPTO, nullptr, 0, message);
        return -1;
    }
    int32_t code = 0;
    int32_t aux = 0;
    // A negative answer from the application refuses the connection before the negotiation frame
    // is sent.
    if (Deliver(c, XW_HANDSHAKE_DONE, &code, &aux) < 0)
    {
        c->Fail(xw_shared::XW_ERROR_REFUSED, nullptr, 0, "");
        return -1;
    }
    // Sent as raw bytes, so the order and widths matter: 2 + 2 + 4 + 4 + 4 = 16 bytes, with no
    // padding between members.
    struct
    {
        uint16_t version;
        uint16_t level;
        uint32_t digest;
        uint32_t zero;
        uint32_t trailer;
    } negot{xw_proto::NET_NEGOT_VERSION, static_cast<uint16_t>(c->table->HighestLevel()),
            c->table->NegotiationDigest(), 0, xw_proto::NET_NEGOT_TRAILER};
    // Text left by an earlier step would make the test below take a good send for a failed one.
    text[0] = '\0';
    if (SendFrame(c, xw_proto::NET_NEGOT_ID, &negot, true, text, sizeof text) == 0 || text[0] != '\0')
    {
        c->Fail(xw_shared::XW_ERROR_TRANSPORT, nullptr, 0, text);
        return -1;
    }
    if (xw_tcp_set_crypto_provider_context_params(t, nullptr, 0, nullptr, nullptr, text, sizeof text) == 0)
    {
        c->Fail(xw_shared::XW_ERROR_CRYPTO, nullptr, 0, text);
        return -1;
    }
    return 0;
}

// Waits without a limit: whoever starts a transport must call Started, or its first event never
// returns. The flag is tested before sleeping, so a Started that came earlier is not missed.
void WaitStarted(xw_connection* c)
{
    std::unique_lock lock(c->startMutex);
    c->startCondition.wait(lock, [c] { return c->started; });
}

void TransportEnded()
{
    // Notified under the lock: the unloading thread may destroy the condition, with the rest of the
    // library state, as soon as it sees the count drop.
    Library& lib = Lib();
    std::lock_guard lock(lib.transportsMutex);
    --lib.liveTransports;
    lib.transportsChanged.notify_all();
}

} // namespace

namespace xw_proto::conn
{
// Needs exactly one call per transport, since XW_TCP_EVENT_DESTROYED takes one off again; a
// surplus would keep FinishAtUnload waiting for good.
void TransportStarted()
{
    MarkTransportStart();
    Library& lib = Lib();
    std::lock_guard lock(lib.transportsMutex);
    ++lib.liveTransports;
}

// Waits until no transport of this library is left, at most the given time; true when none is.
bool WaitForTransports(std::chrono::milliseconds limit)
{
    Library& lib = Lib();
    std::unique_lock lock(lib.transportsMutex);
    // Returns at once when the count is already down, otherwise the state found when the limit
    // runs out.
    return lib.transportsChanged.wait_for(lock, limit, [&lib] { return lib.liveTransports <= 0; });
}

void Started(xw_connection* c)
{
    {
        // Set under the mutex, so that a waiter between its test and its sleep cannot miss the
        // change.
        std::lock_guard lock(c->startMutex);
        c->started = true;
    }
    c->startCondition.notify_all();
}

// Returns the application's answer where an event is delivered and the call gets that far, -1 when
// the connection cannot be used or a step fails.
int32_t TransportCallback(void* userData, int32_t event, int32_t* code, void* aux, void* data,
                          uint32_t length)
{
    auto* c = static_cast<xw_connection*>(userData);
    // The transport's last event gives back the transport's reference and is counted, whatever becomes of
    // it, after everything else this call does: the transport no longer exists and never calls again.
    struct EndOfTransport
    {
        // Null for every event but the last, which turns the destructor into a no-op.
        xw_connection* connection;
        ~EndOfTransport()
        {
            if (connection == nullptr)
                return;
            // Release comes first: once the count drops, the unloading may go on and the library's
            // state may be gone.
            Release(connection);
            TransportEnded();
        }
    } end{event == XW_TCP_EVENT_DESTROYED ? c : nullptr};
    // Declared after end, so it is destroyed before end gives the reference back.
    const Use use(c, nullptr, 0);
    if (!use)
        return -1;
    WaitStarted(c);
    int32_t zero = 0;
    if (code == nullptr)
        code = &zero;
    switch (event)
    {
    case XW_TCP_EVENT_CONNECTED:
        // Set before connecting is cleared, so the two are not both 0 in between, and before the
        // delivery, so the handler finds the connection connected.
        c->connected.store(1);
        c->connecting.store(0);
        return Deliver(c, XW_CONNECTED, code, aux);
    case XW_TCP_EVENT_NEGOTIATED:
        return Negotiate(c);
    case XW_TCP_EVENT_FRAME:
        return OnFrame(c, code, aux, data, length);
    case XW_TCP_EVENT_HEARTBEAT_REQUEST:
    case XW_TCP_EVENT_AUTO_HEARTBEAT:
    {
        char text[ERROR_SIZE] = {};
        // The answer goes out first; if it cannot be sent, the application does not hear of the
        // heartbeat.
        if (SendFrame(c, XW_MSG_HEARTBEAT_ANSWER, nullptr, true, text, sizeof text) == 0)
            return -1;
        *code = 0;
        return Deliver(c, event, code, aux);
    }
    case XW_TCP_EVENT_LOST:
    case XW_TCP_EVENT_DISCONNECTED:
    {
        // The handler still sees the old state. Clearing both flags afterwards keeps
        // XW_TCP_EVENT_DESTROYED from reporting the disconnection a second time.
        const int32_t answer = Deliver(c, event, code, aux, 0, data, length);
        c->connected.store(0);
        c->connecting.store(0);
        return answer;
    }
    case XW_TCP_EVENT_DESTROYED:
    {
        // A flag still set means that no loss or disconnection has cleared it, so the application
        // is told now.
        if (c->connecting.load() != 0 || c->connected.load() != 0)
        {
            if (Deliver(c, XW_DISCONNECTED, code, aux) == -1)
            {
                // The application keeps the connection, without the transport that is gone.
                c->transport.store(nullptr);
                return -1;
            }
        }
        {
            std::unique_lock lock(Lib().listLock);
            c->marker = MARKER_CLOSING;
        }
        const int32_t answer = Deliver(c, XW_CLOSED, code, aux);
        c->connected.store(0);
        c->connecting.store(0);
        c->permitted.store(0);
        c->transport.store(nullptr);
        // The transport's reference is still held here; end gives it back on the way out.
        Destroy(c);
        return answer;
    }
    case XW_TCP_EVENT_SERVER_ERROR:
    {
        const int32_t answer = Deliver(c, event, code, aux, 0, data, length);
        // Stored after the delivery, so that errors from calls made inside the handler do not
        // replace it.
        c->lastError.Store(xw_shared::XW_ERROR_TRANSPORT, 0, "", 0);
        return answer;
    }
    case XW_TCP_EVENT_STORED:
    case XW_TCP_EVENT_SERVER_INFO:
    case XW_TCP_EVENT_HANDSHAKE_DATA:
        return Deliver(c, event, code, aux, 0, data, length);
    case XW_TCP_EVENT_CHECK:
    case XW_TCP_EVENT_KEEPALIVE_SENT:
    case XW_TCP_EVENT_KEEPALIVE_SKIPPED:
    case XW_TCP_EVENT_TIMEOUT:
        *code = 0;
        return Deliver(c, event, code, aux);
    // Accepted without telling the application; without this case it would fail as an unknown
    // event.
    case 7:
        return 0;
    default:
    {
        char text[96];
        // At most 34 characters of text, 11 of a 32-bit number and the final 0, 46 in all, so 96
        // bytes are enough.
        std::snprintf(text, sizeof text, "Unknown TCP callback event occur: %ld", static_cast<long>(event));
        c->Fail(xw_shared::XW_ERROR_APPLICATION, nullptr, 0, text);
        return -1;
    }
    }
}

} // namespace xw_proto::conn
