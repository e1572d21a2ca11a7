#pragma once
// The sends one thread holds on a connection (xw_hold_sends): the application frames that thread sends
// without flush are packed one after another into the connection's held block instead of going to the
// transport one call each, and go there together once the block holds HELD_SEND_BYTES, before any other
// frame of that thread, and at the outermost release. The holder keeps a reference to the connection
// for the length of the hold, so its sends need no handle check; only the holder touches the block.

#include "xw_link/TransportProtocol.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct xw_connection;

namespace xw_proto::conn
{
// The bytes held before they go to the transport together: about one batch of the transport's send
// thread, so that it is woken as often as for frames sent one by one.
inline constexpr size_t HELD_SEND_BYTES = 64 * 1024;

// The held frames are kept in the transport's wire form (HELD_PREFIX_WIDTH bytes of length, then the
// frame), so that they go to its queue in one copy; the protocol connects its transports in that width.
inline constexpr int HELD_PREFIX_WIDTH = xw_link::PREFIX_WIDTH_SHORT;

struct HeldSends
{
    // The frames one after another (room for HELD_SEND_BYTES and one whole frame past them) and their
    // number.
    std::vector<uint8_t> bytes;
    size_t used = 0;
    uint32_t count = 0;
    // Holds of the holder not yet released.
    uint32_t depth = 0;
};

// The connection whose sends the calling thread holds, or null. In the initial-exec model: one load off
// the thread pointer, where the shared library's default model is a call per send.
[[gnu::tls_model("initial-exec")]] inline thread_local xw_connection* t_heldConnection = nullptr;

// True when the calling thread holds the connection's sends; reads nothing through the pointer.
[[gnu::always_inline]] inline bool HeldHere(const xw_connection* c)
{
    return t_heldConnection == c && c != nullptr;
}

// Hands the held frames to the transport, counted as sent as they are taken, and empties the block: 1,
// or 0 with the transport's text in the buffer (and as the last error) when a frame was refused with one;
// the frames after it are dropped then. Called by the holder only (HeldSends.cpp).
int32_t HandOverHeld(xw_connection* c, char* buffer, int32_t size);
} // namespace xw_proto::conn
