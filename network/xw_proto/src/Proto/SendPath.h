#pragma once
// The send path: the frame of a message and its way to the transport. Inlined into the exported sends
// and the protocol frames of the transport's events.

#include "Proto/Connection.h"
#include "xw_proto/ProtocolConstants.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace xw_proto::conn
{
// --- statistics (relaxed atomic increments: senders run on the caller's and the transport's threads) --

inline void CountSent(xw_connection* c, uint32_t messages, uint32_t bytes)
{
    std::atomic_ref<uint32_t>(c->stats32.messages_sent).fetch_add(messages, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(c->stats32.message_bytes_sent).fetch_add(bytes, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.messages_sent).fetch_add(messages, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.message_bytes_sent).fetch_add(bytes, std::memory_order_relaxed);
}

inline void CountSent(xw_connection* c, uint32_t bytes)
{
    CountSent(c, 1, bytes);
}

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

// A message that does not pack: its text in the buffer and as the last error.
[[gnu::noinline]] inline void FailEncoding(xw_connection* c, uint16_t id, char* buffer, int32_t size)
{
    char text[96];
    std::snprintf(text, sizeof text, "Can't encode network message with id %d", static_cast<int>(id));
    c->Fail(xw_shared::XW_ERROR_APPLICATION, buffer, size, text);
}

// An application frame without flush of the thread that holds the connection's sends (HeldSends.h),
// packed into the held block, which goes to the transport once it is full. Answers as SendFrame would: a
// connection closed since the hold is refused with the handle check's text, and one that would drop the
// frame (not connected, not yet permitted) drops it.
[[gnu::always_inline]] inline int32_t HoldFrame(xw_connection* c, uint16_t id, const void* record,
                                                char* buffer, int32_t size)
{
    const int32_t marker = c->marker.load(std::memory_order_relaxed);
    if (marker != MARKER_ALIVE) [[unlikely]]
    {
        WriteError(buffer, size,
                   marker == MARKER_CLOSING ? "5Wrong connection handle info was set."
                                            : "6Wrong connection handle info was set.");
        return 0;
    }
    if (c->connected.load() == 0 || c->permitted.load() == 0)
        return 1;
    HeldSends& held = *c->heldSends;
    // The block keeps a whole frame's room past HELD_SEND_BYTES, and is handed over once it passed them.
    uint8_t* const at = held.bytes.data() + held.used;
    const int packed = PackFrame(c, id, record, at + HELD_PREFIX_WIDTH, xw_proto::MAX_BODY_SIZE);
    if (packed < 0) [[unlikely]]
    {
        FailEncoding(c, id, buffer, size);
        return 0;
    }
    xw_link::PutPrefix(at, HELD_PREFIX_WIDTH, static_cast<uint32_t>(packed));
    held.used += HELD_PREFIX_WIDTH + static_cast<size_t>(packed);
    ++held.count;
    if (held.used >= HELD_SEND_BYTES)
        return HandOverHeld(c, buffer, size);
    return 1;
}

// Inlined into the exported sends: one call fewer per frame.
[[gnu::always_inline]] inline int32_t SendFrame(xw_connection* c, uint16_t id, const void* record, bool flush,
                                                char* buffer, int32_t size)
{
    // The holder of the sends: its application frames without flush wait in the held block; any other
    // frame of it goes after the frames held before it.
    if (HeldHere(c)) [[unlikely]]
    {
        if (!flush && !IsProtocolFrame(id))
            return HoldFrame(c, id, record, buffer, size);
        if (HandOverHeld(c, buffer, size) == 0)
            return 0;
    }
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
        FailEncoding(c, id, buffer, size);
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
        c->Fail(xw_shared::XW_ERROR_APPLICATION, buffer, size, text);
        return 0;
    }
    if (!IsProtocolFrame(id))
        CountSent(c, length);
    return 1;
}

// xw_sendmsgs_no_flush on a checked handle (SendPath.cpp).
int32_t SendMessages(xw_connection* c, const xw_message* messages, uint32_t count, char* buffer,
                     int32_t size);

} // namespace xw_proto::conn
