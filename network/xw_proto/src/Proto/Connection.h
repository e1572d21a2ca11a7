#pragma once
// A protocol connection (xw_connection): its state and the small helpers every part of the library uses.
// The operations live in several files by subject: ConnectionList (the library state, the connection
// list and the handle checks), SendPath (framing and the sends), ReceivePath (decoding, the frames of the
// transport's thread and the queued ones), TransportEvents (the transport's event callback and the
// protocol negotiation), Open (opening a connection), Api (the other exported xw_ functions) and Unload
// (closing what is left when the library is unloaded).

#include "Proto/HeldSends.h"
#include "Texts/ErrorTexts.h"
#include "shlib/Language.h"
#include "xw_link/TransportProtocol.h"
#include "xw_proto/Marshal.h"
#include "xw_proto/XwProto.h"
#include "xw_shared/ErrorModel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace xw_proto::conn
{
inline constexpr int32_t MARKER_ALIVE = 1;
inline constexpr int32_t MARKER_CLOSING = 2; // event 4 is being delivered; the object goes right after it
inline constexpr size_t ERROR_SIZE = xw_shared::LAST_ERROR_TEXT_SIZE;

// Writes one terminated line cut to the caller's buffer; nothing for a null buffer or a size of 0 or less.
inline void WriteError(char* buffer, int32_t size, const char* text)
{
    if (buffer == nullptr || size <= 0)
        return;
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
}

inline size_t BufferSize(int32_t size)
{
    return size > 0 ? static_cast<size_t>(size) : 0;
}

inline void CopyCut(char* to, size_t toSize, const char* from)
{
    const size_t n = from != nullptr ? std::min(std::strlen(from), toSize - 1) : 0;
    if (n > 0)
        std::memcpy(to, from, n);
    to[n] = '\0';
}

} // namespace xw_proto::conn

struct xw_connection
{
    // Written under the list lock; read also without it by the holder of the sends (HeldSends.h).
    std::atomic<int32_t> marker{xw_proto::conn::MARKER_ALIVE};
    // References: one of the list while the connection is linked, one per call in progress, and one of
    // its transport from xw_tcp_connect until the transport reports itself destroyed (its threads use the
    // connection as their callback's user data and add to its statistics block). The object is freed by
    // whoever drops the last, so neither a call that passed the handle check nor a transport thread ever
    // reads freed memory, also after xw_fin has taken the connection out of the list.
    std::atomic<int32_t> refs{1};
    char name[128] = {};
    int32_t number = 0;
    int32_t transportNumber = 0;
    shlib::LanguageTriple language;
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
    // The thread that holds the connection's sends (xw_hold_sends), by its thread pointer, 0 when none; the
    // frames it holds, touched by the holder alone (made at the first hold, kept for the next).
    std::atomic<uintptr_t> sendHolder{0};
    std::unique_ptr<xw_proto::conn::HeldSends> heldSends;
    xw_statistics32 stats32 = {};
    xw_statistics64 stats64 = {};
    xw_shared::LastError lastError;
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
        lastError.Set(xw_proto::PROTO_ERRORS, category, 0, message, Lang(), buffer,
                      xw_proto::conn::BufferSize(size));
    }
};

namespace xw_proto::conn
{
inline int32_t Deliver(xw_connection* c, int32_t event, int32_t* code, void* aux, uint32_t id = 0,
                       void* data = nullptr, uint32_t length = 0)
{
    if (c->callback == nullptr)
        return 0;
    return c->callback(c->userData, event, code, aux, id, data, length);
}

} // namespace xw_proto::conn
