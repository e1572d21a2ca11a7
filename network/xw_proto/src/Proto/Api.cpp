// Protocol connections of the network library: the connection list, the exported xw_ functions, the
// transport's event callback, framing, negotiation and the receive paths.

#include "xw_proto/XwProto.h"

#include "Proto/ListLock.h"
#include "Texts/ErrorTexts.h"
#include "Texts/MessageTexts.h"
#include "crypto_ui/CaughtText.h"
#include "crypto_ui/Cp1251Literal.h"
#include "crypto_ui/Module.h"
#include "crypto_ui/Profile.h"
#include "xw_common/CompressedRecord.h"
#include "xw_common/ErrorModel.h"
#include "xw_link/TransportProtocol.h"
#include "xw_proto/Marshal.h"
#include "xw_proto/ProtocolConstants.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <vector>

using xw_common::LastError;

namespace
{
// The library's texts are its own from the moment it is loaded.
__attribute__((constructor)) void AttachResources()
{
    crypto_ui::ThisModule().Attach(xw_proto::XwProtoResources(), xw_proto::XW_PROTO_PROFILE);
}

constexpr int32_t MARKER_ALIVE = 1;
constexpr int32_t MARKER_CLOSING = 2; // event 4 is being delivered; the object goes right after it
constexpr size_t ERROR_SIZE = xw_common::LAST_ERROR_TEXT_SIZE;

// Writes one terminated line cut to the caller's buffer; nothing for a null buffer or a size of 0 or less.
void WriteError(char* buffer, int32_t size, const char* text)
{
    if (buffer == nullptr || size <= 0)
        return;
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

size_t BufferSize(int32_t size)
{
    return size > 0 ? static_cast<size_t>(size) : 0;
}

void CopyCut(char* to, size_t toSize, const char* from)
{
    const size_t n = from != nullptr ? std::min(std::strlen(from), toSize - 1) : 0;
    if (n > 0)
        std::memcpy(to, from, n);
    to[n] = '\0';
}

} // namespace

struct xw_connection
{
    int32_t marker = MARKER_ALIVE;
    // References: one of the list while the connection is linked, one per call in progress, and one of
    // its transport from xw_tcp_connect until the transport reports itself destroyed (its threads use the
    // connection as their callback's user data and add to its statistics block). The object is freed by
    // whoever drops the last, so neither a call that passed the handle check nor a transport thread ever
    // reads freed memory, also after xw_fin has taken the connection out of the list.
    std::atomic<int32_t> refs{1};
    char name[128] = {};
    int32_t number = 0;
    int32_t transportNumber = 0;
    crypto_ui::LanguageTriple language;
    void* parentWindow = nullptr;
    xw_event_callback callback = nullptr;
    void* userData = nullptr;
    bool hasHandlers = false;
    std::vector<X_WTABLE_TYPE> handlers; // sorted by id
    std::unique_ptr<xw_proto::MarshalTable> table;
    std::atomic<xw_proto::TextMode> textMode{xw_proto::TextMode::CONVERT};
    uint16_t checkInterval = 0;
    uint32_t permissions = 0;
    std::atomic<uint8_t> connecting{0};
    std::atomic<uint8_t> connected{0};
    std::atomic<uint8_t> permitted{0};
    std::atomic<_vtcp_connection*> transport{nullptr};
    xw_statistics32 stats32 = {};
    xw_statistics64 stats64 = {};
    LastError lastError;
    // The transport record handed to xw_tcp_connect (a private copy: the caller's record is left as it is).
    xw_connection_params params = {};
    xw_server_params server = {};
    // Transport events wait here until xw_tcp_connect has returned and the handle is known.
    std::mutex startMutex;
    std::condition_variable startCondition;
    bool started = false;
    xw_connection* previous = nullptr;
    xw_connection* next = nullptr;

    uint16_t Lang() const { return language.languageId; }
    void Fail(xw_error_category category, char* buffer, int32_t size, const char* message)
    {
        lastError.Set(xw_proto::PROTO_ERRORS, category, 0, message, Lang(), buffer, BufferSize(size));
    }
};

namespace
{
// --- library state -----------------------------------------------------------------------------------

struct Library
{
    std::mutex initMutex;
    std::atomic<bool> initialized{false};
    char settingsPath[1024] = {};
    void* parentWindow = nullptr;
    X_MTABLE_TYPE* layouts = nullptr;
    X_WTABLE_TYPE* handlers = nullptr;

    xw_proto::ListLock listLock; // shared for the handle checks, exclusive for changes
    xw_connection* head = nullptr;
    xw_connection* tail = nullptr;
    std::atomic<int32_t> counter{333};

    // Transports started for connections and not yet reported destroyed (event 4): while there are any,
    // a transport thread may still call into this library.
    std::mutex transportsMutex;
    std::condition_variable transportsChanged;
    int liveTransports = 0;
};

// Inlined: every call of the library looks the state up, most of them once per frame.
[[gnu::always_inline]] inline Library& Lib()
{
    static Library library;
    return library;
}

// Set once the static objects that a close at unloading needs may be gone (see FinishAtUnload).
constinit std::atomic<bool> g_exitBegun{false};

struct ExitMarker
{
    ExitMarker() = default;
    ~ExitMarker() { g_exitBegun.store(true); }
    ExitMarker(const ExitMarker&) = delete;
    ExitMarker& operator=(const ExitMarker&) = delete;
};

// Made after the library state, so that it is destroyed before it.
struct LoadMarker : ExitMarker
{
    LoadMarker() { Lib(); }
} g_loadMarker;

// Makes the second marker; called before a transport starts.
void MarkTransportStart()
{
    static ExitMarker marker;
}

void Link(xw_connection* c)
{
    Library& lib = Lib();
    std::unique_lock lock(lib.listLock);
    c->previous = lib.tail;
    c->next = nullptr;
    (lib.tail != nullptr ? lib.tail->next : lib.head) = c;
    lib.tail = c;
}

void UnlinkLocked(xw_connection* c)
{
    Library& lib = Lib();
    (c->previous != nullptr ? c->previous->next : lib.head) = c->next;
    (c->next != nullptr ? c->next->previous : lib.tail) = c->previous;
    c->previous = c->next = nullptr;
}

bool LinkedLocked(const xw_connection* c)
{
    for (const xw_connection* p = Lib().head; p != nullptr; p = p->next)
        if (p == c)
            return true;
    return false;
}

void Release(xw_connection* c)
{
    if (c->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete c;
}

// Unlinks the connection and drops the list's reference; the caller holds a reference of its own (or
// owns the connection alone), so the object is still there when this is called.
void Destroy(xw_connection* c)
{
    bool linked = false;
    {
        std::unique_lock lock(Lib().listLock);
        linked = LinkedLocked(c);
        if (linked)
        {
            UnlinkLocked(c);
            c->marker = 0;
        }
    }
    if (linked)
        Release(c);
}

// A handle is looked up in the list before anything is read through it, so a stale or foreign pointer is
// never dereferenced. Texts: null "4...", a connection that is closing "5...", one not in the list "6...".
[[gnu::always_inline]] inline bool CheckHandleLocked(const Library& lib, const xw_connection* c, char* buffer,
                                                     int32_t size)
{
    if (c == nullptr)
    {
        WriteError(buffer, size, "4Wrong connection handle info was set.");
        return false;
    }
    for (const xw_connection* p = lib.head; p != nullptr; p = p->next)
    {
        if (p != c)
            continue;
        if (p->marker != MARKER_ALIVE)
        {
            WriteError(buffer, size, "5Wrong connection handle info was set.");
            return false;
        }
        return true;
    }
    WriteError(buffer, size, "6Wrong connection handle info was set.");
    return false;
}

// A checked handle with a reference held for the length of a call.
class Use
{
public:
    // Inlined: every exported call takes one, the sends one per frame.
    [[gnu::always_inline]] Use(xw_connection* c, char* buffer, int32_t size)
    {
        Library& lib = Lib();
        std::shared_lock lock(lib.listLock);
        if (CheckHandleLocked(lib, c, buffer, size))
        {
            c->refs.fetch_add(1, std::memory_order_relaxed);
            m_c = c;
        }
    }
    ~Use()
    {
        if (m_c != nullptr)
            Release(m_c);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return m_c != nullptr; }

private:
    xw_connection* m_c = nullptr;
};

// --- statistics (relaxed atomic increments: senders run on the caller's and the transport's threads) --

void CountSent(xw_connection* c, uint32_t messages, uint32_t bytes)
{
    std::atomic_ref<uint32_t>(c->stats32.messages_sent).fetch_add(messages, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(c->stats32.message_bytes_sent).fetch_add(bytes, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.messages_sent).fetch_add(messages, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.message_bytes_sent).fetch_add(bytes, std::memory_order_relaxed);
}

void CountSent(xw_connection* c, uint32_t bytes)
{
    CountSent(c, 1, bytes);
}

void CountReceived(xw_connection* c, uint32_t bytes)
{
    std::atomic_ref<uint32_t>(c->stats32.messages_received).fetch_add(1, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(c->stats32.message_bytes_received).fetch_add(bytes, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.messages_received).fetch_add(1, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.message_bytes_received).fetch_add(bytes, std::memory_order_relaxed);
}

// --- sending --------------------------------------------------------------------------------------------

// Protocol frames (the negotiation, the heartbeat answer) go out before the permissions and are not
// counted in the statistics.
[[gnu::always_inline]] inline bool IsProtocolFrame(uint16_t id)
{
    return id == xw_proto::NET_NEGOT_ID || id == XW_MSG_HEARTBEAT_ANSWER;
}

// The frame of a message: its id, its packed body (room for outSize bytes) and, except for the
// negotiation, the guard. Its length, or the marshalling's failure (below 0).
[[gnu::always_inline]] inline int PackFrame(const xw_connection* c, uint16_t id, const void* record,
                                            uint8_t* frame, size_t outSize)
{
    frame[0] = static_cast<uint8_t>(id >> 8);
    frame[1] = static_cast<uint8_t>(id);
    const int body = c->table->Pack(id, record, record != nullptr ? xw_proto::LAYOUT_IMAGE : 0, frame + 2,
                                    outSize, c->textMode.load());
    if (body < 0)
        return body;
    int length = 2 + body;
    if (id != xw_proto::NET_NEGOT_ID)
    {
        frame[length++] = static_cast<uint8_t>(xw_proto::FRAME_GUARD & 0xFF);
        frame[length++] = static_cast<uint8_t>(xw_proto::FRAME_GUARD >> 8);
    }
    return length;
}

// Inlined into the exported sends: one call fewer per frame.
[[gnu::always_inline]] inline int32_t SendFrame(xw_connection* c, uint16_t id, const void* record, bool flush,
                                                char* buffer, int32_t size)
{
    // Not connected: the message is dropped. Application messages also wait for the permissions: before
    // them the transport is still negotiating, and a frame would break the server's negotiation.
    if (c->connected.load() == 0 || (!IsProtocolFrame(id) && c->permitted.load() == 0))
        return 1;
    uint8_t frame[xw_proto::FRAME_BUFFER_SIZE];
    const bool negot = id == xw_proto::NET_NEGOT_ID;
    // The body leaves room for the guard.
    const int packed = PackFrame(c, id, record, frame, xw_proto::MAX_BODY_SIZE);
    if (packed < 0)
    {
        char text[96];
        std::snprintf(text, sizeof text, "Can't encode network message with id %d", static_cast<int>(id));
        c->Fail(xw_common::XW_ERROR_APPLICATION, buffer, size, text);
        return 0;
    }
    const auto length = static_cast<uint32_t>(packed);
    _vtcp_connection* t = c->transport.load();
    if (t == nullptr)
        return 1;
    // The transport writes its text only when the send fails: no zero-fill per frame.
    char text[ERROR_SIZE];
    text[0] = '\0';
    if (xw_do_tcp_send(t, frame, length, flush ? 1 : 0, negot ? 1 : 0, text, sizeof text) == 0)
    {
        text[sizeof text - 1] = '\0';
        if (text[0] == '\0')
            return 1; // a failure without text counts as sent; the connection's loss follows as events
        c->Fail(xw_common::XW_ERROR_APPLICATION, buffer, size, text);
        return 0;
    }
    if (!IsProtocolFrame(id))
        CountSent(c, length);
    return 1;
}

// SendFrame without flush for the messages that xw_sendmsgs_no_flush does not gather.
[[gnu::noinline]] int32_t SendOneUnflushed(xw_connection* c, const xw_message& message, char* buffer,
                                           int32_t size)
{
    return SendFrame(c, message.id, message.record, false, buffer, size);
}

// The messages xw_sendmsgs_no_flush packs before it hands them to the transport in one call: at most this
// many, into one frame buffer's room.
constexpr uint32_t GATHERED_FRAMES = 16;

// Packs application messages from messages on into frames while they fit the buffer: the number packed.
// None while the connection would drop them (not connected or not permitted; asked once for the run, as
// for messages sent one right after the other). A message that cannot be gathered (a protocol frame, one
// that does not pack into the room left) ends the run.
uint32_t GatherFrames(const xw_connection* c, const xw_message* messages, uint32_t count, uint8_t* buffer,
                      size_t room, xw_tcp_frame* frames)
{
    if (c->connected.load() == 0 || c->permitted.load() == 0)
        return 0;
    uint32_t gathered = 0;
    size_t used = 0;
    for (; gathered < count && gathered < GATHERED_FRAMES; ++gathered)
    {
        const xw_message& m = messages[gathered];
        if (IsProtocolFrame(m.id))
            break;
        // The body leaves room for the id and the guard.
        if (room - used <= 4)
            break;
        const int length =
            PackFrame(c, m.id, m.record, buffer + used, std::min(room - used - 4, xw_proto::MAX_BODY_SIZE));
        if (length < 0)
            break;
        frames[gathered] = {buffer + used, static_cast<uint32_t>(length)};
        used += static_cast<size_t>(length);
    }
    return gathered;
}

// xw_sendmsgs_no_flush on a checked handle. Runs of application messages are packed together and handed
// to the transport in one call; every other message, and one that does not pack there, is sent alone as
// xw_sendmsg_no_flush sends it, which also gives its answer and text.
int32_t SendMessages(xw_connection* c, const xw_message* messages, uint32_t count, char* buffer, int32_t size)
{
    uint32_t done = 0;
    while (done < count)
    {
        uint8_t bytes[xw_proto::FRAME_BUFFER_SIZE];
        xw_tcp_frame frames[GATHERED_FRAMES];
        const uint32_t gathered = GatherFrames(c, messages + done, count - done, bytes, sizeof bytes, frames);
        if (gathered == 0)
        {
            if (SendOneUnflushed(c, messages[done], buffer, size) == 0)
                break;
            ++done;
            continue;
        }
        _vtcp_connection* t = c->transport.load();
        if (t == nullptr)
        {
            done += gathered;
            continue;
        }
        // As in SendFrame: the transport writes its text only when a frame fails.
        char text[ERROR_SIZE];
        text[0] = '\0';
        const auto sent =
            static_cast<uint32_t>(xw_do_tcp_send_frames(t, frames, gathered, text, sizeof text));
        uint32_t bytesSent = 0;
        for (uint32_t i = 0; i < sent; ++i)
            bytesSent += frames[i].length;
        if (sent != 0)
            CountSent(c, sent, bytesSent);
        done += sent;
        if (sent == gathered)
            continue;
        text[sizeof text - 1] = '\0';
        if (text[0] != '\0')
        {
            c->Fail(xw_common::XW_ERROR_APPLICATION, buffer, size, text);
            break;
        }
        ++done; // a failure without text counts as sent, as in SendFrame
    }
    return static_cast<int32_t>(done);
}

// --- decoding -------------------------------------------------------------------------------------------

struct Decoded
{
    uint32_t id = 0;
    uint32_t length = 0;
    std::unique_ptr<uint8_t[]> record;
};

enum class DecodeResult
{
    NO_MESSAGE,
    OK,
    FAILED, // the connection's last error says why
};

void FailDecode(xw_connection* c, uint32_t id)
{
    char text[ERROR_SIZE];
    if (id == XW_MSG_ACCESS_SERVER_REFUSAL)
    {
        const auto& l = c->language;
        if (crypto_ui::ThisModule().TextById(xw_proto::MSG_ACCESS_SERVER_OPTION, text, sizeof text,
                                             l.languageId, l.subLanguageId, l.dialectId) != 1)
            CopyCut(text, sizeof text,
                    "Connection not established because the user description at server contain option "
                    "<Access server>.");
    }
    else
    {
        std::snprintf(text, sizeof text, "Can't decode network message with id %u",
                      static_cast<unsigned>(id));
    }
    c->Fail(xw_common::XW_ERROR_APPLICATION, nullptr, 0, text);
}

DecodeResult Decode(xw_connection* c, const void* data, uint32_t length, Decoded& out)
{
    if (length == 0 || data == nullptr)
        return DecodeResult::NO_MESSAGE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A frame holds at least the id and the guard, and ends with the guard.
    if (length < 4 || bytes[length - 2] != (xw_proto::FRAME_GUARD & 0xFF) ||
        bytes[length - 1] != (xw_proto::FRAME_GUARD >> 8))
    {
        c->Fail(xw_common::XW_ERROR_APPLICATION, nullptr, 0, "Security check asserted");
        return DecodeResult::FAILED;
    }
    const uint32_t id = (uint32_t{bytes[0]} << 8) | bytes[1];
    const uint8_t* body = bytes + 2;
    const size_t bodyLength = length - 4;
    alignas(8) uint8_t record[xw_proto::RECORD_BUFFER_SIZE];
    std::memset(record, 0, sizeof record);
    size_t decoded = 0;
    bool layout = true;
    _vtcp_connection* t = c->transport.load();
    if (t != nullptr && xw_tcp_is_compression_enabled(t) != 0)
    {
        size_t written = 0;
        const int r =
            xw_common::DecodeCompressedRecord(id, body, bodyLength, record, sizeof record, &written);
        if (r == xw_common::COMPRESSED_OK)
        {
            decoded = xw_common::COMPRESSED_RECORD_SIZE + 4; // the record and four zero bytes
            layout = false;
        }
        else if (r != xw_common::COMPRESSED_NOT_COMPRESSED)
        {
            out.id = id;
            out.length = 0; // a compressed body that does not decode: a message without record
            out.record.reset();
            return DecodeResult::OK;
        }
    }
    if (layout)
    {
        const int r = c->table->Unpack(id, body, bodyLength, record, sizeof record, c->textMode.load());
        if (r < 0)
        {
            FailDecode(c, id);
            return DecodeResult::FAILED;
        }
        decoded = static_cast<size_t>(r);
    }
    out.id = id;
    out.length = static_cast<uint32_t>(decoded);
    out.record.reset(new (std::nothrow) uint8_t[decoded > 0 ? decoded : 1]);
    if (out.record == nullptr)
    {
        FailDecode(c, id);
        return DecodeResult::FAILED;
    }
    std::memcpy(out.record.get(), record, decoded);
    return DecodeResult::OK;
}

// --- the transport's event callback -------------------------------------------------------------------

int32_t Deliver(xw_connection* c, int32_t event, int32_t* code, void* aux, uint32_t id = 0,
                void* data = nullptr, uint32_t length = 0)
{
    if (c->callback == nullptr)
        return 0;
    return c->callback(c->userData, event, code, aux, id, data, length);
}

// The protocol negotiation after the transport negotiation (event 11); 0 when every step passed.
int32_t Negotiate(xw_connection* c)
{
    _vtcp_connection* t = c->transport.load();
    char text[ERROR_SIZE] = {};
    const uint8_t interval[2] = {static_cast<uint8_t>(c->checkInterval >> 8),
                                 static_cast<uint8_t>(c->checkInterval)};
    if (xw_tcp_send(t, interval, sizeof interval, text, sizeof text) == 0)
    {
        c->Fail(xw_common::XW_ERROR_TRANSPORT, nullptr, 0, text);
        return -1;
    }
    if (xw_tcp_handshake(t, nullptr, 0, nullptr, nullptr, text, sizeof text) == 0)
    {
        int32_t provider = 0;
        xw_tcp_get_connection_cipher_crypto_provider_info(t, &provider, nullptr, 0, nullptr, 0, nullptr, 0,
                                                          nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                          nullptr, 0);
        if (provider != 1)
        {
            c->Fail(xw_common::XW_ERROR_CRYPTO, nullptr, 0, text);
            return -1;
        }
        char format[ERROR_SIZE];
        char message[ERROR_SIZE];
        const auto& l = c->language;
        if (crypto_ui::ThisModule().TextById(xw_proto::MSG_CONNECTION_NOT_ESTABLISHED, format, sizeof format,
                                             l.languageId, l.subLanguageId, l.dialectId) != 1)
            CopyCut(format, sizeof format,
                    "Crypto error:\n Connection not established. Error message: \"%s\"");
        // The table's text has one %s and nothing else to format.
        const char* at = std::strstr(format, "%s");
        std::string composed = at == nullptr ? std::string(format)
                                             : std::string(format, static_cast<size_t>(at - format)) + text +
                                                   std::string(at + 2);
        CopyCut(message, sizeof message, composed.c_str());
        c->Fail(xw_common::XW_ERROR_CRYPTO, nullptr, 0, message);
        return -1;
    }
    int32_t code = 0;
    int32_t aux = 0;
    if (Deliver(c, XW_HANDSHAKE_DONE, &code, &aux) < 0)
    {
        c->Fail(xw_common::XW_ERROR_REFUSED, nullptr, 0, "");
        return -1;
    }
    struct
    {
        uint16_t version;
        uint16_t level;
        uint32_t digest;
        uint32_t zero;
        uint32_t trailer;
    } negot{xw_proto::NET_NEGOT_VERSION, static_cast<uint16_t>(c->table->HighestLevel()),
            c->table->NegotiationDigest(), 0, xw_proto::NET_NEGOT_TRAILER};
    text[0] = '\0';
    if (SendFrame(c, xw_proto::NET_NEGOT_ID, &negot, true, text, sizeof text) == 0 || text[0] != '\0')
    {
        c->Fail(xw_common::XW_ERROR_TRANSPORT, nullptr, 0, text);
        return -1;
    }
    if (xw_tcp_set_crypto_provider_context_params(t, nullptr, 0, nullptr, nullptr, text, sizeof text) == 0)
    {
        c->Fail(xw_common::XW_ERROR_CRYPTO, nullptr, 0, text);
        return -1;
    }
    return 0;
}

int32_t OnFrame(xw_connection* c, int32_t* code, void* aux, void* data, uint32_t length)
{
    if (c->permitted.load() == 0)
    {
        Decoded m;
        const DecodeResult r = Decode(c, data, length, m);
        if (r == DecodeResult::NO_MESSAGE)
            return 0;
        if (r == DecodeResult::FAILED)
            return -1;
        if (m.id != XW_MSG_NET_USER_PERMS || m.length < sizeof(uint32_t))
        {
            char text[96];
            std::snprintf(text, sizeof text,
                          "Wait for SN_PERMS message, but receive network message with id %d",
                          static_cast<int>(m.id));
            c->Fail(xw_common::XW_ERROR_APPLICATION, nullptr, 0, text);
            return -1;
        }
        std::memcpy(&c->permissions, m.record.get(), sizeof c->permissions);
        if (code != nullptr)
            *code = XW_CODE_CONSUMED;
        // Permitted before event 8 is delivered, so that messages the application sends from it go out.
        uint32_t permissions = c->permissions;
        c->permitted.store(1);
        if (Deliver(c, XW_CONNECTION_ESTABLISHED, reinterpret_cast<int32_t*>(&permissions), nullptr) == -1)
        {
            c->permitted.store(0);
            return -1;
        }
        return 0;
    }
    if (length >= 2)
        CountReceived(c, length - 2);
    Decoded m;
    const DecodeResult r = Decode(c, data, length, m);
    if (r == DecodeResult::NO_MESSAGE)
        return 0;
    if (r == DecodeResult::FAILED)
        return -1;
    int32_t local = XW_CODE_KEEP;
    int32_t* codeRef = code != nullptr ? code : &local;
    *codeRef = XW_CODE_KEEP;
    return Deliver(c, XW_WAS_RECEIVED, codeRef, aux, m.id, m.record.get(), m.length);
}

void WaitStarted(xw_connection* c)
{
    std::unique_lock lock(c->startMutex);
    c->startCondition.wait(lock, [c] { return c->started; });
}

void TransportStarted()
{
    MarkTransportStart();
    Library& lib = Lib();
    std::lock_guard lock(lib.transportsMutex);
    ++lib.liveTransports;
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

// Waits until no transport of this library is left, at most the given time; true when none is.
bool WaitForTransports(std::chrono::milliseconds limit)
{
    Library& lib = Lib();
    std::unique_lock lock(lib.transportsMutex);
    return lib.transportsChanged.wait_for(lock, limit, [&lib] { return lib.liveTransports <= 0; });
}

int32_t TransportCallback(void* userData, int32_t event, int32_t* code, void* aux, void* data,
                          uint32_t length)
{
    auto* c = static_cast<xw_connection*>(userData);
    // The transport's last event gives back the transport's reference and is counted, whatever becomes of
    // it, after everything else this call does: the transport no longer exists and never calls again.
    struct EndOfTransport
    {
        xw_connection* connection;
        ~EndOfTransport()
        {
            if (connection == nullptr)
                return;
            Release(connection);
            TransportEnded();
        }
    } end{event == XW_TCP_EVENT_DESTROYED ? c : nullptr};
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
        if (SendFrame(c, XW_MSG_HEARTBEAT_ANSWER, nullptr, true, text, sizeof text) == 0)
            return -1;
        *code = 0;
        return Deliver(c, event, code, aux);
    }
    case XW_TCP_EVENT_LOST:
    case XW_TCP_EVENT_DISCONNECTED:
    {
        const int32_t answer = Deliver(c, event, code, aux, 0, data, length);
        c->connected.store(0);
        c->connecting.store(0);
        return answer;
    }
    case XW_TCP_EVENT_DESTROYED:
    {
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
        Destroy(c);
        return answer;
    }
    case XW_TCP_EVENT_SERVER_ERROR:
    {
        const int32_t answer = Deliver(c, event, code, aux, 0, data, length);
        c->lastError.Store(xw_common::XW_ERROR_TRANSPORT, 0, "", 0);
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
    case 7:
        return 0;
    default:
    {
        char text[96];
        std::snprintf(text, sizeof text, "Unknown TCP callback event occur: %ld", static_cast<long>(event));
        c->Fail(xw_common::XW_ERROR_APPLICATION, nullptr, 0, text);
        return -1;
    }
    }
}

// --- opening a connection --------------------------------------------------------------------------------

// Reads the caller's server record (versions 1, 2, 3, 5) into the transport's version 29.
bool ConvertServerRecord(const xw_server_params* given, xw_server_params& out)
{
    if (given == nullptr)
        return false;
    xw_caller_server_params in{};
    std::memcpy(&in.version, given, sizeof in.version);
    size_t size = 0;
    switch (in.version)
    {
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
    default:
        return false;
    }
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
        in.host_name[sizeof in.host_name - 1] = '\0';
        CopyCut(out.host_name, sizeof out.host_name, in.host_name);
        out.credentials = in.credentials;
    }
    return true;
}

bool ReadConnectionSettings(xw_connection* c, const xw_connection_params* given, char* buffer, int32_t size)
{
    if (given == nullptr)
    {
        c->Fail(xw_common::XW_ERROR_APPLICATION, buffer, size, "Wrong connection parameters was set");
        return false;
    }
    c->params = *given;
    switch (given->mode)
    {
    case XW_CONNECT_MODE_SETTINGS_FILE:
    {
        char path[sizeof given->settings_file];
        CopyCut(path, sizeof path, given->settings_file);
        c->checkInterval = static_cast<uint16_t>(crypto_ui::ProfileGetInt("connect", "check-tmo", 150, path));
        return true;
    }
    case XW_CONNECT_MODE_RECORD:
    case XW_CONNECT_MODE_SUPPLIER:
    {
        xw_server_params* record = given->server;
        if (given->mode == XW_CONNECT_MODE_SUPPLIER &&
            (given->supplier == nullptr || given->supplier(given->supplier_user_data, &record) == 0))
            record = nullptr;
        if (!ConvertServerRecord(record, c->server))
        {
            c->Fail(xw_common::XW_ERROR_APPLICATION, buffer, size, "Wrong connection parameters was set");
            return false;
        }
        c->checkInterval = static_cast<uint16_t>(c->server.check_tmo);
        c->params.server = &c->server;
        return true;
    }
    default:
    {
        char text[96];
        std::snprintf(text, sizeof text, "Not support connection establishing mode %ld",
                      static_cast<long>(given->mode));
        c->Fail(xw_common::XW_ERROR_APPLICATION, buffer, size, text);
        return false;
    }
    }
}

void Started(xw_connection* c)
{
    {
        std::lock_guard lock(c->startMutex);
        c->started = true;
    }
    c->startCondition.notify_all();
}

} // namespace

extern "C"
{

    XW_PROTO_API int32_t xw_init(const char* settingsFile, X_MTABLE_TYPE* layouts, X_WTABLE_TYPE* handlers,
                                 uint16_t languageId, uint16_t subLanguageId, uint16_t dialectId,
                                 void* parentWindow, void* reserved1, void* reserved2, void* reserved3,
                                 void* reserved4, char* errorText, int32_t errorSize)
    {
        Library& lib = Lib();
        std::lock_guard lock(lib.initMutex);
        if (lib.initialized.load())
        {
            WriteError(errorText, errorSize, "Net library already was initialized");
            return 0;
        }
        if (xw_tcp_init(settingsFile, languageId, subLanguageId, dialectId, parentWindow, reserved1,
                        reserved2, reserved3, reserved4, errorText, errorSize) == 0)
            return 0;
        CopyCut(lib.settingsPath, sizeof lib.settingsPath, settingsFile);
        lib.parentWindow = parentWindow;
        lib.layouts = layouts;
        lib.handlers = handlers;
        lib.initialized.store(true);
        return 1;
    }

    XW_PROTO_API int32_t xw_is_initialized(void)
    {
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
                c->marker = 0;
                transport = c->transport.exchange(nullptr);
            }
            Release(c);
            if (transport != nullptr)
                xw_tcp_disconnect(transport, 1, nullptr, 0);
        }
    }

    XW_PROTO_API struct xw_connection*
    xw_connect_ex(X_WTABLE_TYPE* handlers, X_MTABLE_TYPE* layouts, const char* name, int32_t* number,
                  const struct xw_crypto_params* crypto, uint16_t languageId, uint16_t subLanguageId,
                  uint16_t dialectId, void* parentWindow, struct xw_connection_params* connection,
                  xw_event_callback callback, void* userData, void*, void*, void*, void*, char* errorText,
                  int32_t errorSize)
    {
        // Linked connections are the list's: one that fails after linking is destroyed through it.
        xw_connection* linked = nullptr;
        try
        {
            if (crypto == nullptr || crypto->version != 1)
            {
                WriteError(errorText, errorSize,
                           crypto_ui::Cp1251<"Неверно указаны параметры инициализации соединения">);
                return nullptr;
            }
            auto owned = std::make_unique<xw_connection>();
            xw_connection* c = owned.get();
            if (crypto_ui::ThisModule().CheckLanguage(languageId, subLanguageId, dialectId) == 1)
                c->language = crypto_ui::LanguageTriple{languageId, subLanguageId, dialectId};
            c->callback = callback;
            c->userData = userData;
            c->parentWindow = parentWindow;
            CopyCut(c->name, sizeof c->name, name);
            c->number = ++Lib().counter;
            if (number != nullptr)
                *number = c->number;

            X_WTABLE_TYPE* h = handlers != nullptr ? handlers : Lib().handlers;
            if (h != nullptr)
            {
                c->hasHandlers = true;
                try
                {
                    for (const X_WTABLE_TYPE* e = h; e->id != 0; ++e)
                        c->handlers.push_back(*e);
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

            Link(owned.release());
            linked = c;
            if (!ReadConnectionSettings(c, connection, errorText, errorSize))
            {
                Destroy(c);
                return nullptr;
            }
            // The transport's reference, taken before its connect thread can call back; given back with its
            // last event, or here when no transport was made.
            c->refs.fetch_add(1, std::memory_order_relaxed);
            _vtcp_connection* t = xw_tcp_connect(
                c->name, &c->transportNumber, c->language.languageId, c->language.subLanguageId,
                c->language.dialectId, crypto, parentWindow, xw_link::PREFIX_WIDTH_SHORT, 1, &c->params,
                TransportCallback, c, nullptr, nullptr, nullptr, nullptr, errorText, errorSize);
            if (t == nullptr)
            {
                Started(c);
                Destroy(c);
                Release(c);
                return nullptr;
            }
            TransportStarted();
            c->transport.store(t);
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
            WriteError(errorText, errorSize, crypto_ui::CaughtText());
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
        return xw_connect_ex(nullptr, nullptr, name, number, crypto, languageId, subLanguageId, dialectId,
                             parentWindow, connection, callback, userData, reserved1, reserved2, reserved3,
                             reserved4, errorText, errorSize);
    }

    XW_PROTO_API int32_t xw_disconnect(struct xw_connection* connection, int32_t synchronous, char* errorText,
                                       int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        if (connection->connecting.load() == 0 && connection->connected.load() == 0)
            return 0;
        _vtcp_connection* t = connection->transport.load();
        if (t == nullptr)
            return 0;
        // A synchronous disconnect delivers events 3 or 21 and 4 on this thread; the reference keeps the
        // object until the call returns.
        char text[ERROR_SIZE] = {};
        if (xw_tcp_disconnect(t, synchronous, text, sizeof text) != 0)
            return 1;
        connection->Fail(xw_common::XW_ERROR_TRANSPORT, errorText, errorSize, text);
        return 0;
    }

    XW_PROTO_API int32_t xw_sendmsg(struct xw_connection* connection, uint16_t id, const void* record,
                                    char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        return SendFrame(connection, id, record, true, errorText, errorSize);
    }

    XW_PROTO_API int32_t xw_sendmsg_no_flush(struct xw_connection* connection, uint16_t id,
                                             const void* record, char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        return SendFrame(connection, id, record, false, errorText, errorSize);
    }

    XW_PROTO_API int32_t xw_sendmsgs_no_flush(struct xw_connection* connection,
                                              const struct xw_message* messages, uint32_t count,
                                              char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        if (messages == nullptr)
            return 0;
        return SendMessages(connection, messages, std::min<uint32_t>(count, INT32_MAX), errorText, errorSize);
    }

    XW_PROTO_API int32_t xw_recvmsg(struct xw_connection* connection, char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        xw_connection* c = connection;
        _vtcp_connection* t = c->transport.load();
        if (t == nullptr)
            return 1;
        void* bytes = nullptr;
        uint32_t length = 0;
        char text[ERROR_SIZE] = {};
        if (xw_tcp_recv(t, &bytes, &length, text, sizeof text) == 0)
        {
            if (text[0] == '\0')
                return 1;
            c->Fail(xw_common::XW_ERROR_APPLICATION, errorText, errorSize, text);
            return 0;
        }
        if (bytes == nullptr)
            return 1;
        std::unique_ptr<void, void (*)(void*)> frame(bytes, xw_tcp_free_mem);
        Decoded m;
        const DecodeResult r = Decode(c, bytes, length, m);
        if (r == DecodeResult::NO_MESSAGE)
            return 1;
        if (r == DecodeResult::FAILED)
        {
            c->lastError.Copy(errorText, BufferSize(errorSize));
            return 0;
        }
        int32_t code = XW_CODE_DISPATCH;
        if (Deliver(c, XW_QUEUED_MESSAGE, &code, nullptr, m.id, m.record.get(), m.length) == -1)
            return -1;
        if (code == XW_CODE_CONSUMED)
            return 1;
        if (code != XW_CODE_DISPATCH)
            return 0;
        if (!c->hasHandlers)
        {
            char message[256];
            std::snprintf(message, sizeof message, "Not set messages handler table for connection \"%s\"",
                          c->name);
            c->Fail(xw_common::XW_ERROR_APPLICATION, errorText, errorSize, message);
            return 0;
        }
        const auto it = std::lower_bound(c->handlers.begin(), c->handlers.end(), m.id,
                                         [](const X_WTABLE_TYPE& e, uint32_t id) { return e.id < id; });
        if (it == c->handlers.end() || it->id != m.id || it->handler == nullptr)
        {
            char message[160];
            std::snprintf(message, sizeof message,
                          "Unknown message %ld. May be program version expired. Contact technical support.",
                          static_cast<long>(m.id));
            c->Fail(xw_common::XW_ERROR_APPLICATION, errorText, errorSize, message);
            return 0;
        }
        it->handler(static_cast<uint16_t>(m.id), m.record.get());
        return 1;
    }

    XW_PROTO_API int32_t xw_get_last_error(struct xw_connection* connection, char* errorText,
                                           int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        if (errorText == nullptr || errorSize <= 0)
            return 1;
        if (!connection->lastError.IsCleared())
        {
            connection->lastError.Copy(errorText, BufferSize(errorSize));
            return 1;
        }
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
            xw_proto::TextMode mode = connection->textMode.load();
            if (!xw_proto::TextModeFromParam(value, mode))
                return 0;
            connection->textMode.store(mode);
            return 1;
        }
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
            if (value != nullptr)
                *value = xw_proto::ParamFromTextMode(connection->textMode.load());
            return 1;
        }
        if (value != nullptr)
            *value = 0;
        return 0;
    }

    XW_PROTO_API int32_t xw_set_param(int32_t id, void* value)
    {
        xw_tcp_set_param(id, value);
        Library& lib = Lib();
        switch (id)
        {
        case 1:
            lib.parentWindow = value;
            return 1;
        case 2:
        {
            std::lock_guard lock(lib.initMutex);
            CopyCut(lib.settingsPath, sizeof lib.settingsPath, static_cast<const char*>(value));
            return 1;
        }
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
        return &connection->stats32;
    }

    XW_PROTO_API struct xw_statistics64* xw_getstataddr64(struct xw_connection* connection, char* errorText,
                                                          int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return nullptr;
        return &connection->stats64;
    }

    XW_PROTO_API int32_t xw_get_buffered_send_msg_count(struct xw_connection* connection, int32_t* count,
                                                        char* errorText, int32_t errorSize)
    {
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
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
        xw_tcp_free_mem(bytes);
    }

} // extern "C"

namespace
{
// xw_fin also runs when the library is unloaded. At dlclose the destructor function below runs before
// any static object of this library (or of the transport, which is unloaded after it) is destroyed, so
// it can close every connection and then wait for the last transport event: no transport thread may be
// inside this library, nor use one of its connections, once its code is gone. The wait has no limit
// (going on would let those threads run into unmapped code and freed memory); a wait that lasts is
// reported once.
//
// At process exit nothing is done: the code stays mapped and every thread ends with the process. A close
// could not finish there anyway: exit() first destroys the static objects made since the program
// started, the transport's own state among them (made at its first use), and only then runs the
// libraries' destructor functions, so the transport would never deliver its last event. Static objects
// made while the libraries were loaded, before the program started, go after their destructor functions
// instead. Two markers (above) tell the moments apart: one made at load (for a library opened with dlopen,
// whose objects all come after the program's start) and one made when the first transport starts (for a
// library the program was linked with). At process exit one of them is destroyed before the destructor
// function runs; at dlclose both go after it, with the rest of this library's static objects.
constexpr std::chrono::seconds UNLOAD_REPORT_AFTER{10};

__attribute__((destructor)) void FinishAtUnload()
{
    if (g_exitBegun.load())
        return;
    xw_fin(nullptr, nullptr);
    if (WaitForTransports(UNLOAD_REPORT_AFTER))
        return;
    std::fprintf(stderr, "xw_proto: unloading waits for transport connections that still run\n");
    while (!WaitForTransports(UNLOAD_REPORT_AFTER))
    {
    }
}
} // namespace
