// The receive path: decoding frames, and the frames the application takes from the queue (xw_recvmsg).

#include "Proto/ReceivePath.h"
#include "Proto/ConnectionList.h"
#include "Texts/MessageTexts.h"
#include "shlib/Module.h"
#include "xw_shared/CompressedRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

using namespace xw_proto::conn;

namespace
{
// Sets only the connection's last error, with no caller buffer: Decode also runs on the
// transport's thread, where there is none. xw_recvmsg copies the text out afterwards.
void FailDecode(xw_connection* c, uint32_t id)
{
    char text[ERROR_SIZE];
    if (id == XW_MSG_ACCESS_SERVER_REFUSAL)
    {
        const auto& l = c->language;
        // The text is looked up in the connection's language; the English one stands in when the
        // lookup does not answer 1.
        if (shlib::ThisModule().TextById(xw_proto::MSG_ACCESS_SERVER_OPTION, text, sizeof text, l.languageId,
                                         l.subLanguageId, l.dialectId) != 1)
            CopyCut(text, sizeof text,
                    "Connection not established because the user description at server contain option "
                    "<Access server>.");
    }
    else
    {
        std::snprintf(text, sizeof text, "Can't decode network message with id %u",
                      static_cast<unsigned>(id));
    }
    c->Fail(xw_shared::XW_ERROR_APPLICATION, nullptr, 0, text);
}

} // namespace

namespace xw_proto::conn
{
// Tries the compressed form first when the transport has compression on, then the layout table.
// out is meaningful only with OK, and its record is a copy independent of the frame.
DecodeResult Decode(xw_connection* c, const void* data, uint32_t length, Decoded& out)
{
    if (length == 0 || data == nullptr)
        return DecodeResult::NO_MESSAGE;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A frame holds at least the id and the guard, and ends with the guard.
    if (length < 4 || bytes[length - 2] != (xw_proto::FRAME_GUARD & 0xFF) ||
        bytes[length - 1] != (xw_proto::FRAME_GUARD >> 8))
    {
        c->Fail(xw_shared::XW_ERROR_APPLICATION, nullptr, 0, "Security check asserted");
        return DecodeResult::FAILED;
    }
    // The id is sent high byte first, as PackFrame writes it, while the guard is low byte first:
    // bytes 01 2C give id 300. A 10-byte frame leaves 6 bytes of body.
    const uint32_t id = (uint32_t{bytes[0]} << 8) | bytes[1];
    const uint8_t* body = bytes + 2;
    const size_t bodyLength = length - 4;
    // Zeroed so that bytes the decoding leaves unwritten read as 0; the four bytes counted after a
    // compressed record rely on this.
    alignas(8) uint8_t record[xw_proto::RECORD_BUFFER_SIZE];
    std::memset(record, 0, sizeof record);
    size_t decoded = 0;
    bool layout = true;
    _vtcp_connection* t = c->transport.load();
    if (t != nullptr && xw_tcp_is_compression_enabled(t) != 0)
    {
        size_t written = 0;
        const int r =
            xw_shared::DecodeCompressedRecord(id, body, bodyLength, record, sizeof record, &written);
        if (r == xw_shared::COMPRESSED_OK)
        {
            decoded = xw_shared::COMPRESSED_RECORD_SIZE + 4; // the record and four zero bytes
            layout = false;
        }
        else if (r != xw_shared::COMPRESSED_NOT_COMPRESSED)
        {
            // This still answers OK, with a null record and length 0. OnFrame refuses such a
            // message while it waits for the permissions, since the length is below 4, and
            // delivers it afterwards.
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
    // At least one byte is allocated, so a message with an empty body has a non-null record,
    // unlike the undecodable compressed one above.
    out.record.reset(new (std::nothrow) uint8_t[decoded > 0 ? decoded : 1]);
    if (out.record == nullptr)
    {
        FailDecode(c, id);
        return DecodeResult::FAILED;
    }
    std::memcpy(out.record.get(), record, decoded);
    return DecodeResult::OK;
}

} // namespace xw_proto::conn

extern "C"
{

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
        // Must start empty: after a 0 from xw_tcp_recv, only the text tells a failure from a queue
        // with nothing in it.
        char text[ERROR_SIZE] = {};
        if (xw_tcp_recv(t, &bytes, &length, text, sizeof text) == 0)
        {
            if (text[0] == '\0')
                return 1;
            c->Fail(xw_shared::XW_ERROR_APPLICATION, errorText, errorSize, text);
            return 0;
        }
        if (bytes == nullptr)
            return 1;
        // The frame came from the transport and has to go back through its own free function, on
        // every return below.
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
        // The callback sees the message before any handler. If it leaves the code alone, the
        // message goes on to the handler table; CONSUMED ends the call with 1, any other code with
        // 0, and a -1 from Deliver is passed on.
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
            c->Fail(xw_shared::XW_ERROR_APPLICATION, errorText, errorSize, message);
            return 0;
        }
        const auto it = std::lower_bound(c->handlers.begin(), c->handlers.end(), m.id,
                                         [](const X_WTABLE_TYPE& e, uint32_t id) { return e.id < id; });
        // lower_bound gives the first id not below the one sought, so the id is compared again:
        // with ids 5 and 9, a search for 7 stops at 9. An entry with a null handler counts as
        // unknown.
        if (it == c->handlers.end() || it->id != m.id || it->handler == nullptr)
        {
            char message[160];
            std::snprintf(message, sizeof message,
                          "Unknown message %ld. May be program version expired. Contact technical support.",
                          static_cast<long>(m.id));
            c->Fail(xw_shared::XW_ERROR_APPLICATION, errorText, errorSize, message);
            return 0;
        }
        // The cast loses nothing, as Decode builds the id from two bytes. The record is freed when
        // this function returns, so a handler must copy what it wants to keep.
        it->handler(static_cast<uint16_t>(m.id), m.record.get());
        return 1;
    }

} // extern "C"
