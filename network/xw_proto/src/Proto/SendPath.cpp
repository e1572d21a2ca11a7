// The send path: the exported sends and the gathering of several messages into one call of the
// transport.

#include "Proto/SendPath.h"
#include "Proto/ConnectionList.h"

#include <algorithm>
#include <cstdint>

using namespace xw_proto::conn;

namespace
{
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

} // namespace

namespace xw_proto::conn
{
// xw_sendmsgs_no_flush on a checked handle. Runs of application messages are packed together and handed
// to the transport in one call; every other message, and one that does not pack there, is sent alone as
// xw_sendmsg_no_flush sends it, which also gives its answer and text.
int32_t SendMessages(xw_connection* c, const xw_message* messages, uint32_t count, char* buffer, int32_t size)
{
    uint32_t done = 0;
    if (HeldHere(c))
    {
        for (; done < count; ++done)
        {
            const xw_message& m = messages[done];
            const int32_t sent = IsProtocolFrame(m.id) ? SendFrame(c, m.id, m.record, false, buffer, size)
                                                       : HoldFrame(c, m.id, m.record, buffer, size);
            if (sent == 0)
                break;
        }
        return static_cast<int32_t>(done);
    }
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
            c->Fail(xw_shared::XW_ERROR_APPLICATION, buffer, size, text);
            break;
        }
        ++done; // a failure without text counts as sent, as in SendFrame
    }
    return static_cast<int32_t>(done);
}

} // namespace xw_proto::conn

extern "C"
{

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
        // The holder of the sends has its reference for the length of the hold.
        if (HeldHere(connection) && !IsProtocolFrame(id))
            return HoldFrame(connection, id, record, errorText, errorSize);
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        return SendFrame(connection, id, record, false, errorText, errorSize);
    }

    XW_PROTO_API int32_t xw_sendmsgs_no_flush(struct xw_connection* connection,
                                              const struct xw_message* messages, uint32_t count,
                                              char* errorText, int32_t errorSize)
    {
        if (HeldHere(connection) && messages != nullptr)
            return SendMessages(connection, messages, std::min<uint32_t>(count, INT32_MAX), errorText,
                                errorSize);
        const Use use(connection, errorText, errorSize);
        if (!use)
            return 0;
        if (messages == nullptr)
            return 0;
        return SendMessages(connection, messages, std::min<uint32_t>(count, INT32_MAX), errorText, errorSize);
    }

} // extern "C"
