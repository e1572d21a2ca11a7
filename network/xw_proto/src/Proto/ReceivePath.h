#pragma once
// The receive path: decoding a frame into its message, and the frames the transport's thread delivers
// (inlined into the transport's event callback, as each received frame runs it).

#include "Proto/Connection.h"
#include "xw_proto/ProtocolConstants.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace xw_proto::conn
{
inline void CountReceived(xw_connection* c, uint32_t bytes)
{
    std::atomic_ref<uint32_t>(c->stats32.messages_received).fetch_add(1, std::memory_order_relaxed);
    std::atomic_ref<uint32_t>(c->stats32.message_bytes_received).fetch_add(bytes, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.messages_received).fetch_add(1, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(c->stats64.message_bytes_received).fetch_add(bytes, std::memory_order_relaxed);
}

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

// The message of a frame (ReceivePath.cpp); the connection's last error says why one fails.
DecodeResult Decode(xw_connection* c, const void* data, uint32_t length, Decoded& out);

[[gnu::always_inline]] inline int32_t OnFrame(xw_connection* c, int32_t* code, void* aux, void* data,
                                              uint32_t length)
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
            c->Fail(xw_shared::XW_ERROR_APPLICATION, nullptr, 0, text);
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

} // namespace xw_proto::conn
