// The sends one thread holds on a connection: the hold, the release, and the held frames' way to the
// transport.

#include "Proto/HeldSends.h"
#include "Proto/ConnectionList.h"
#include "Proto/SendPath.h"

#include "platform/RecursiveLock.h"

#include <algorithm>
#include <memory>
#include <shared_mutex>

using namespace xw_proto::conn;

namespace
{
// A reference to a checked handle, as Use takes one, kept by the caller: false with the check's text.
bool TakeReference(xw_connection* c, char* buffer, int32_t size)
{
    Library& lib = Lib();
    std::shared_lock lock(lib.listLock);
    if (!CheckHandleLocked(lib, c, buffer, size))
        return false;
    c->refs.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// The connection's held block, made at its first hold and kept: room for HELD_SEND_BYTES and one whole
// frame with its prefix past them (throws std::bad_alloc).
void MakeBlock(xw_connection* c)
{
    if (c->heldSends)
        return;
    auto held = std::make_unique<HeldSends>();
    held->bytes.resize(HELD_SEND_BYTES + HELD_PREFIX_WIDTH + xw_proto::FRAME_BUFFER_SIZE);
    c->heldSends = std::move(held);
}
} // namespace

namespace xw_proto::conn
{
int32_t HandOverHeld(xw_connection* c, char* buffer, int32_t size)
{
    HeldSends& held = *c->heldSends;
    int32_t answer = 1;
    _vtcp_connection* t = held.count != 0 ? c->transport.load() : nullptr;
    const uint8_t* at = held.bytes.data();
    const uint8_t* const end = at + held.used;
    uint32_t left = held.count;
    while (t != nullptr && left != 0)
    {
        // As in SendFrame: the transport writes its text only when a frame fails.
        char text[ERROR_SIZE];
        text[0] = '\0';
        const auto sent = static_cast<uint32_t>(
            xw_do_tcp_send_wire(t, at, static_cast<size_t>(end - at), left, text, sizeof text));
        if (sent == held.count)
        {
            // The frames' own bytes: the block less a prefix each.
            CountSent(c, sent, static_cast<uint32_t>(held.used - size_t{HELD_PREFIX_WIDTH} * sent));
            break;
        }
        // Past the frames taken, and past the one refused.
        uint32_t bytesSent = 0;
        for (uint32_t i = 0; i < sent; ++i)
        {
            const uint32_t length = xw_link::GetPrefix(at, HELD_PREFIX_WIDTH);
            bytesSent += length;
            at += HELD_PREFIX_WIDTH + length;
        }
        if (sent != 0)
            CountSent(c, sent, bytesSent);
        left -= sent;
        if (left == 0)
            break;
        text[sizeof text - 1] = '\0';
        if (text[0] != '\0')
        {
            c->Fail(xw_shared::XW_ERROR_APPLICATION, buffer, size, text);
            answer = 0;
            break;
        }
        // A failure without text counts as sent, as in SendFrame; the connection's loss follows as events.
        at += HELD_PREFIX_WIDTH + xw_link::GetPrefix(at, HELD_PREFIX_WIDTH);
        --left;
    }
    held.used = 0;
    held.count = 0;
    return answer;
}
} // namespace xw_proto::conn

extern "C"
{

    XW_PROTO_API int32_t xw_hold_sends(struct xw_connection* connection, char* errorText, int32_t errorSize)
    {
        if (HeldHere(connection))
        {
            ++connection->heldSends->depth;
            return 1;
        }
        if (t_heldConnection != nullptr)
        {
            WriteError(errorText, errorSize, "This thread holds the sends of another connection.");
            return 0;
        }
        if (!TakeReference(connection, errorText, errorSize))
            return 0;
        uintptr_t free = 0;
        if (!connection->sendHolder.compare_exchange_strong(free, Platform::RecursiveLock::ThisThread(),
                                                            std::memory_order_acq_rel))
        {
            Release(connection);
            WriteError(errorText, errorSize, "Another thread holds the sends of the connection.");
            return 0;
        }
        try
        {
            MakeBlock(connection);
        }
        catch (const std::bad_alloc&)
        {
            connection->sendHolder.store(0, std::memory_order_release);
            Release(connection);
            WriteError(errorText, errorSize, "No memory for the held sends.");
            return 0;
        }
        connection->heldSends->depth = 1;
        t_heldConnection = connection;
        return 1;
    }

    XW_PROTO_API int32_t xw_release_sends(struct xw_connection* connection, char* errorText,
                                          int32_t errorSize)
    {
        if (!HeldHere(connection))
        {
            WriteError(errorText, errorSize, "This thread does not hold the sends of the connection.");
            return 0;
        }
        if (--connection->heldSends->depth != 0)
            return 1;
        const int32_t answer = HandOverHeld(connection, errorText, errorSize);
        t_heldConnection = nullptr;
        connection->sendHolder.store(0, std::memory_order_release);
        Release(connection);
        return answer;
    }

} // extern "C"
